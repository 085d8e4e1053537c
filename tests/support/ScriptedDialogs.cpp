// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <utility>

namespace vz::test {

namespace {

// Quotes a text the way a C++ literal would be written, so that blanks,
// line breaks and stray bytes are visible in a failure message.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Other control bytes and DEL are written as \xNN, so byte 0x1B shows as \x1B; bytes
            // from 0x80 up are copied unchanged.
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Flags print in hex (0x2024 shows as "0x2024"); details and check box text are added only when
// non-empty, so a plain box shows four fields.
std::string Describe(const AskedBox& box)
{
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%X", box.flags);
    std::string out = "{" + Quoted(box.kind) + ", " + Quoted(box.text) + ", " + Quoted(box.caption) + ", " + flags;
    if (!box.details.empty())
        out += ", details " + Quoted(box.details);
    if (!box.checkBox.empty())
        out += ", check box " + Quoted(box.checkBox);
    return out + "}";
}

} // namespace

// gtest calls PrintTo when an EXPECT_EQ on AskedBox values fails, so the mismatch shows the quoted
// fields.
void PrintTo(const AskedBox& box, std::ostream* os) { *os << Describe(box); }

std::ostream& operator<<(std::ostream& os, const AskedBox& box) { return os << Describe(box); }

AskedBox Box(std::string text, std::string caption, unsigned flags)
{
    return AskedBox{"MessageBox", std::move(text), std::move(caption), flags};
}

// The title comes first here, but it is stored as the caption and the message as the text, the
// same way ShowErrorBox records them.
AskedBox ErrorBox(std::string title, std::string message)
{
    return AskedBox{"ErrorBox", std::move(message), std::move(title), 0};
}

// The caption is always "Information", which is what MessageDlgInformation records.
AskedBox Notice(std::string text) { return AskedBox{"MessageDlg", std::move(text), "Information", 0}; }

AskedBox DetailedBox(std::string text, std::string caption, unsigned flags, std::string details)
{
    AskedBox box = Box(std::move(text), std::move(caption), flags);
    box.details = std::move(details);
    return box;
}

AskedBox CheckedBox(std::string text, std::string caption, unsigned flags, std::string checkBox)
{
    AskedBox box = Box(std::move(text), std::move(caption), flags);
    box.checkBox = std::move(checkBox);
    return box;
}

// Leftover answers are listed by kind in queue order, e.g. "2 scripted answer(s) never asked for:
// MessageBox, SaveFile".
ScriptedDialogs::~ScriptedDialogs()
{
    if (!answers_.empty()) {
        std::string left;
        for (const Answer& answer : answers_)
            left += (left.empty() ? "" : ", ") + answer.kind;
        ADD_FAILURE() << answers_.size() << " scripted answer(s) never asked for: " << left;
    }
    if (!boxActions_.empty())
        ADD_FAILURE() << boxActions_.size() << " scripted box action(s) never run";
}

// No tick value is stored, so MessageBoxWithCheckBox leaves the caller's checked flag as it was.
void ScriptedDialogs::AnswerBox(int id) { answers_.push_back(Answer{"MessageBox", id, {}, std::nullopt}); }

void ScriptedDialogs::AnswerBox(int id, bool ticked) { answers_.push_back(Answer{"MessageBox", id, {}, ticked}); }

void ScriptedDialogs::AnswerOpenFiles(std::vector<std::string> files)
{
    answers_.push_back(Answer{"OpenFiles", 0, std::move(files), std::nullopt});
}

void ScriptedDialogs::AnswerBrowseFolder(std::string folder)
{
    std::vector<std::string> files;
    files.push_back(std::move(folder));
    answers_.push_back(Answer{"BrowseFolder", 0, std::move(files), std::nullopt});
}

void ScriptedDialogs::AnswerSaveFile(std::string path)
{
    std::vector<std::string> files;
    files.push_back(std::move(path));
    answers_.push_back(Answer{"SaveFile", 0, std::move(files), std::nullopt});
}

void ScriptedDialogs::OnNextBox(std::function<void()> action) { boxActions_.push_back(std::move(action)); }

// Every caller pushes its question onto asked_ first, so back() is the question being answered and
// the failure names it; on an empty queue or a kind mismatch the test fails and the answer is a
// cancel with no files, so pickers return nothing, and a mismatched answer is still taken off the
// queue.
ScriptedDialogs::Answer ScriptedDialogs::Next(const std::string& kind)
{
    const AskedBox& asked = asked_.back();
    if (answers_.empty()) {
        ADD_FAILURE() << "Unscripted " << kind << " asked: " << Describe(asked);
        return Answer{kind, IDCANCEL, {}, std::nullopt};
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    if (answer.kind != kind) {
        ADD_FAILURE() << "Scripted answer is for " << answer.kind << " but " << kind
                      << " was asked: " << Describe(asked);
        return Answer{kind, IDCANCEL, {}, std::nullopt};
    }
    return answer;
}

// The box is recorded before its action runs; an action that asks a box itself records that box
// second, yet that nested box takes the next answer first. Each box uses at most one action, and
// an empty function still uses up its place.
ScriptedDialogs::Answer ScriptedDialogs::AskBox(AskedBox box)
{
    asked_.push_back(std::move(box));
    if (!boxActions_.empty()) {
        std::function<void()> action = std::move(boxActions_.front());
        boxActions_.pop_front();
        if (action)
            action();
    }
    return Next("MessageBox");
}

int ScriptedDialogs::MessageBoxA(const std::string& text, const std::string& caption, unsigned flags)
{
    return AskBox(Box(text, caption, flags)).id;
}

int ScriptedDialogs::MessageBoxDetailed(const std::string& text, const std::string& caption, unsigned flags,
                                        const std::string& details)
{
    return AskBox(DetailedBox(text, caption, flags, details)).id;
}

int ScriptedDialogs::MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                                            const std::string& checkText, bool& checked)
{
    // answer.ticked is set only by AnswerBox(id, ticked); otherwise the caller's flag stays
    // untouched.
    const Answer answer = AskBox(CheckedBox(text, caption, flags, checkText));
    if (answer.ticked)
        checked = *answer.ticked;
    return answer.id;
}

// Information and error boxes are only recorded: they take no answer and run no box action.
void ScriptedDialogs::MessageDlgInformation(const std::string& text) { asked_.push_back(Notice(text)); }

void ScriptedDialogs::ShowErrorBox(const std::string& title, const std::string& message)
{
    asked_.push_back(ErrorBox(title, message));
}

std::vector<std::string> ScriptedDialogs::OpenFiles(const std::string& initialDir)
{
    // The initial folder is recorded as the text, with an empty caption.
    asked_.push_back(AskedBox{"OpenFiles", initialDir, "", 0});
    return Next("OpenFiles").files;
}

std::string ScriptedDialogs::BrowseFolder(const std::string& title)
{
    asked_.push_back(AskedBox{"BrowseFolder", title, "", 0});
    Answer answer = Next("BrowseFolder");
    // No files, as from a cancelled or mismatched answer, gives "".
    return answer.files.empty() ? std::string() : answer.files.front();
}

std::string ScriptedDialogs::SaveFile(const std::string& caption, const std::string& suggested)
{
    // The suggested path is recorded as the text and the caption as the caption, unlike the other
    // pickers.
    asked_.push_back(AskedBox{"SaveFile", suggested, caption, 0});
    Answer answer = Next("SaveFile");
    return answer.files.empty() ? std::string() : answer.files.front();
}

// The notOpened callback is never called; the call is recorded and the configured result returned.
bool ScriptedDesktop::OpenUrl(const std::string& pathOrUrl, std::function<void()>)
{
    openedUrls.push_back(pathOrUrl);
    return openUrlResult;
}

bool ScriptedDesktop::ShowItem(const std::string& path)
{
    shownItems.push_back(path);
    return showItemResult;
}

} // namespace vz::test
