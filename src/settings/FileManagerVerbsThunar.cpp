#include "settings/FileManagerVerbsThunar.h"

#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>

namespace vz::verbs {

namespace {

// Older Thunar releases save the declaration as <?xml encoding=... version=...?>,
// which strict XML readers refuse. The declaration carries nothing we need, so
// the reader gets a copy with it blanked out; offsets stay the same.
QString WithoutDeclaration(QString text)
{
    qsizetype start = 0;
    if (text.startsWith(QChar(0xFEFF)))
        start = 1;
    if (!text.mid(start).startsWith(QLatin1String("<?xml")))
        return text;
    const qsizetype end = text.indexOf(QLatin1String("?>"), start);
    if (end < 0)
        return text;
    for (qsizetype i = start; i < end + 2; ++i) {
        if (text[i] != QLatin1Char('\n'))
            text[i] = QLatin1Char(' ');
    }
    return text;
}

} // namespace

UcaEdit EditUcaXml(const std::string& original, const std::vector<std::string>& ids,
                   const std::string& additions)
{
    UcaEdit result;
    const QByteArray bytes(original.data(), static_cast<qsizetype>(original.size()));
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) {
        result.error = "it is not UTF-8 text";
        return result;
    }

    // Offsets from the reader count UTF-16 units of `text`. After a token the
    // reader may already have taken the '<' of the next one, so a tag's start
    // is found as the last '<' before the end of its token.
    QXmlStreamReader reader(WithoutDeclaration(text));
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
                    result.error = "its root element is not <actions>";
                    return result;
                }
                rootSeen = true;
            } else if (depth == 2 && reader.name() == QLatin1String("action")) {
                actionStart = text.lastIndexOf(QLatin1Char('<'), after - 1);
                uniqueId.clear();
            } else if (depth == 3 && actionStart >= 0 && reader.name() == QLatin1String("unique-id")) {
                inUniqueId = true;
            }
        } else if (token == QXmlStreamReader::Characters) {
            if (inUniqueId)
                uniqueId += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 3)
                inUniqueId = false;
            if (depth == 2 && actionStart >= 0) {
                const std::string id = uniqueId.trimmed().toStdString();
                if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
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
        result.error = "it is not well-formed XML (line " + std::to_string(reader.lineNumber()) +
                       ": " + reader.errorString().toStdString() + ")";
        return result;
    }
    if (!rootSeen || insertAt < 0) {
        result.error = "it holds no <actions> element";
        return result;
    }

    QString edited;
    qsizetype position = 0;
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

} // namespace vz::verbs
