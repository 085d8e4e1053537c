// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FileManagerVerbsThunar.h"

#include <QString>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Translate.h"
#include "settings/FileManagerVerbsFiles.h"
#include "settings/FileManagerVerbsTexts.h"

namespace vz::verbs {

namespace {

// Older Thunar releases save the declaration as <?xml encoding=... version=...?>,
// which strict XML readers refuse. The declaration carries nothing we need, so
// the reader gets a copy with it blanked out; offsets stay the same.
QString WithoutDeclaration(QString text)
{
    // A leading byte-order mark is skipped, so the check below still sees the declaration.
    qsizetype start = 0;
    if (text.startsWith(QChar(0xFEFF)))
        start = 1;
    if (!text.mid(start).startsWith(QLatin1String("<?xml")))
        return text;
    const qsizetype end = text.indexOf(QLatin1String("?>"), start);
    if (end < 0)
        return text;
    // Each character is replaced by exactly one blank, and newlines are kept. Character offsets
    // and the line numbers in error messages therefore still match the original text.
    for (qsizetype i = start; i < end + 2; ++i) {
        if (text[i] != QLatin1Char('\n'))
            text[i] = QLatin1Char(' ');
    }
    return text;
}

// An edited file keeps the permissions it had.
mode_t ModeOf(const std::string& path, mode_t fallback)
{
    // stat follows links, so a linked uca.xml keeps its target's mode. The 07777 mask keeps the
    // permission and set-id bits.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return fallback;
}

// The unique ids of our two actions.
const std::vector<std::string>& ThunarIds()
{
    // Built once, on the first call.
    static const std::vector<std::string> ids = {kThunarFileId, kThunarFolderId};
    return ids;
}

// The file the actions go into when there is none yet.
const char* const kUcaSkeleton = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";

} // namespace

UcaEdit EditUcaXml(const std::string& original, const std::vector<std::string>& ids,
                   const std::string& additions)
{
    // EditUcaXml removes every <action> directly under <actions> whose trimmed unique-id is in
    // ids. It then inserts additions just before the closing </actions>. On failure, ok stays
    // false and only error is set.
    UcaEdit result;
    const QByteArray bytes(original.data(), static_cast<qsizetype>(original.size()));
    const QString text = QString::fromUtf8(bytes);
    // The same round trip as IsUtf8: invalid bytes would not survive it.
    if (text.toUtf8() != bytes) {
        result.error = _("it is not UTF-8 text");
        return result;
    }

    // Offsets from the reader count UTF-16 units of `text`. After a token the
    // reader may already have taken the '<' of the next one, so a tag's start
    // is found as the last '<' before the end of its token.
    QXmlStreamReader reader(WithoutDeclaration(text));
    // Half-open ranges [start, end) of `text` to drop. They come in ascending order because the
    // reader only moves forward.
    std::vector<std::pair<qsizetype, qsizetype>> cuts;
    qsizetype insertAt = -1;
    int depth = 0;
    bool rootSeen = false;
    qsizetype actionStart = -1;
    bool inUniqueId = false;
    QString uniqueId;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const qsizetype after = reader.characterOffset();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1) {
                if (reader.name() != QLatin1String("actions")) {
                    result.error = _("its root element is not <actions>");
                    return result;
                }
                rootSeen = true;
            } else if (depth == 2 && reader.name() == QLatin1String("action")) {
                // Searching back from after - 1 finds the '<' of this start tag, even when the
                // reader has already read past the tag.
                actionStart = text.lastIndexOf(QLatin1Char('<'), after - 1);
                uniqueId.clear();
            } else if (depth == 3 && actionStart >= 0 && reader.name() == QLatin1String("unique-id")) {
                inUniqueId = true;
            }
        } else if (token == QXmlStreamReader::Characters) {
            // The reader may split character data into several tokens, so the pieces are joined.
            if (inUniqueId)
                uniqueId += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 3)
                inUniqueId = false;
            if (depth == 2 && actionStart >= 0) {
                const std::string id = uniqueId.trimmed().toStdString();
                if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
                    // One newline after </action> goes too, so that removing an action leaves no
                    // blank line behind (ThunarAction ends each action with one).
                    qsizetype end = after;
                    if (end < text.size() && text[end] == QLatin1Char('\n'))
                        ++end;
                    cuts.emplace_back(actionStart, end);
                }
                actionStart = -1;
            }
            if (depth == 1)
                insertAt = text.lastIndexOf(QLatin1Char('<'), after - 1);
            --depth;
        }
    }
    if (reader.hasError()) {
        result.error = Format(_("it is not well-formed XML (line %1: %2)"),
                              {std::to_string(reader.lineNumber()), reader.errorString().toStdString()});
        return result;
    }
    if (!rootSeen || insertAt < 0) {
        result.error = _("it holds no <actions> element");
        return result;
    }

    QString edited;
    qsizetype position = 0;
    // For example, for "<actions>\n<action>A</action>\n</actions>\n" with A's id listed, the
    // single cut leaves "<actions>\n", then additions, then "</actions>\n".
    for (const auto& [start, end] : cuts) {
        edited += QStringView(text).mid(position, start - position);
        position = end;
    }
    // insertAt lies after every cut, since </actions> closes the file's root.
    edited += QStringView(text).mid(position, insertAt - position);
    edited += QString::fromUtf8(additions.data(), static_cast<qsizetype>(additions.size()));
    edited += QStringView(text).mid(insertAt);

    const QByteArray out = edited.toUtf8();
    result.text.assign(out.constData(), static_cast<std::size_t>(out.size()));
    result.ok = true;
    return result;
}

// InstallThunarActions writes our actions into the user's uca.xml. It returns the record to keep,
// or nullopt with a message added.
std::optional<RecordedThunar> InstallThunarActions(const std::string& path, const std::string& additions,
                                                   const Manifest& recorded, std::vector<std::string>& messages)
{
    const auto failure = [&path](const std::string& why) {
        return Format(_("Could not add the context-menu entries to \"%1\": %2"), {path, why});
    };
    RecordedThunar record;
    record.path = path;
    // Carrying over created and seedSha matters when the file exists on a second install.
    // Otherwise a later removal would forget that the file was ours to delete.
    if (recorded.thunar && recorded.thunar->path == path) {
        record.created = recorded.thunar->created;
        record.seedSha = recorded.thunar->seedSha;
    }

    int error = 0;
    std::optional<std::string> base = ReadWholeFile(path, &error);
    if (!base) {
        if (error != ENOENT) {
            messages.push_back(failure(SystemErrorText(error)));
            return std::nullopt;
        }
        // The user's file is missing, so it is seeded from the first system uca.xml that parses,
        // else from the skeleton. The seed's hash, taken with any of our ids removed, is what
        // removal compares against before deleting the file.
        base = kUcaSkeleton;
        for (const std::string& dir : XdgConfigDirs()) {
            int systemError = 0;
            const std::optional<std::string> system = ReadWholeFile(dir + "/Thunar/uca.xml", &systemError);
            if (system && EditUcaXml(*system, ThunarIds(), "").ok) {
                base = system;
                break;
            }
        }
        record.created = true;
        record.seedSha = Sha256(EditUcaXml(*base, ThunarIds(), "").text);
    } else if (base->find_first_not_of(" \t\r\n") == std::string::npos) {
        // An empty or whitespace-only file is treated as the skeleton. The created flag is left as
        // recorded.
        base = kUcaSkeleton;
    }

    // Old copies of our two actions are cut before the new ones go in, so a second install
    // replaces them.
    const UcaEdit edit = EditUcaXml(*base, ThunarIds(), additions);
    if (!edit.ok) {
        messages.push_back(failure(Format(_("%1; it was left unchanged."), {edit.error})));
        return std::nullopt;
    }
    // The user's uca.xml may be a link to a file kept elsewhere (in a dotfiles
    // repository, say); that file is edited and the link stays.
    if (const int writeError = WriteAtomically(path, edit.text, ModeOf(path, 0644), /*throughLink=*/true);
        writeError != 0) {
        messages.push_back(failure(SystemErrorText(writeError)));
        return std::nullopt;
    }
    return record;
}

bool RemoveThunarActions(const RecordedThunar& record, std::vector<std::string>& messages)
{
    const auto failure = [&record](const std::string& why) {
        return Format(_("Could not remove the context-menu entries from \"%1\": %2"), {record.path, why});
    };
    int error = 0;
    // RemoveThunarActions returns true when our actions are no longer in the file, and false with
    // a message added.
    const std::optional<std::string> current = ReadWholeFile(record.path, &error);
    if (!current) {
        // A file that is already gone has nothing left to remove.
        if (error == ENOENT)
            return true;
        messages.push_back(failure(SystemErrorText(error)));
        return false;
    }
    const UcaEdit edit = EditUcaXml(*current, ThunarIds(), "");
    if (!edit.ok) {
        messages.push_back(failure(edit.error + "."));
        return false;
    }
    // If we created the file and it now matches its seed, the user added nothing, so the whole
    // file is deleted. Otherwise only our actions are taken out.
    if (record.created && Sha256(edit.text) == record.seedSha) {
        if (::unlink(record.path.c_str()) != 0 && errno != ENOENT) {
            messages.push_back(failure(SystemErrorText(errno)));
            return false;
        }
        return true;
    }
    // No write is needed when our actions are already absent.
    if (edit.text == *current)
        return true;
    if (const int writeError = WriteAtomically(record.path, edit.text, ModeOf(record.path, 0644), /*throughLink=*/true);
        writeError != 0) {
        messages.push_back(failure(SystemErrorText(writeError)));
        return false;
    }
    return true;
}

} // namespace vz::verbs
