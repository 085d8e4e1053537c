// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test doubles of the dialogs and the desktop: a queue of scripted answers
// and a record of every question asked. A question that was not scripted
// fails the running test (and is answered with IDCANCEL / nothing).

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dialogs.h"

namespace vz::test {

struct AskedBox {
    AskedBox() = default;
    AskedBox(std::string kind_, std::string text_, std::string caption_, unsigned flags_, std::string details_ = {},
             std::string checkBox_ = {})
        : kind(std::move(kind_)), text(std::move(text_)), caption(std::move(caption_)), flags(flags_),
          details(std::move(details_)), checkBox(std::move(checkBox_))
    {
    }

    std::string kind;     // "MessageBox", "MessageDlg", "ErrorBox", "OpenFiles", "BrowseFolder", "SaveFile"
    std::string text;     // message text; for pickers the initial folder or title (SaveFile: the suggested path)
    std::string caption;  // caption or error-box title ("" for pickers but SaveFile)
    unsigned flags = 0;   // MessageBoxA flags (0 for the others)
    std::string details;  // MessageBoxDetailed: the details behind the box ("" for none)
    std::string checkBox; // MessageBoxWithCheckBox: the check box's text ("" for none)

    bool operator==(const AskedBox&) const = default;
};

// Readable test failures: AskedBox{"MessageBox", "text", "caption", 0x2024}.
void PrintTo(const AskedBox& box, std::ostream* os);
std::ostream& operator<<(std::ostream& os, const AskedBox& box);

// Shorthands for the expected records.
AskedBox Box(std::string text, std::string caption, unsigned flags);
AskedBox ErrorBox(std::string title, std::string message);
AskedBox Notice(std::string text);  // MessageDlgInformation
AskedBox DetailedBox(std::string text, std::string caption, unsigned flags, std::string details);
AskedBox CheckedBox(std::string text, std::string caption, unsigned flags, std::string checkBox);

class ScriptedDialogs : public Dialogs {
public:
    ~ScriptedDialogs() override;  // fails the test when scripted answers were left unused

    // Script the next answers, in order of the questions.
    void AnswerBox(int id);                                  // next MessageBoxA returns id
    // The next box with a check box returns id, its check box left ticked
    // or clear as given (a plain AnswerBox leaves the tick as it was).
    void AnswerBox(int id, bool ticked);
    void AnswerOpenFiles(std::vector<std::string> files);    // empty: cancelled
    void AnswerBrowseFolder(std::string folder);             // empty: cancelled
    void AnswerSaveFile(std::string path);                   // empty: cancelled
    // MessageDlgInformation and ShowErrorBox need no answer.

    // A callback run inside the next MessageBoxA before it answers (for example
    // to act like a handler that runs while a box is shown). Optional.
    void OnNextBox(std::function<void()> action);

    const std::vector<AskedBox>& Asked() const { return asked_; }
    void ClearAsked() { asked_.clear(); }

    int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) override;
    int MessageBoxDetailed(const std::string& text, const std::string& caption, unsigned flags,
                           const std::string& details) override;
    int MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                               const std::string& checkText, bool& checked) override;
    void MessageDlgInformation(const std::string& text) override;
    void ShowErrorBox(const std::string& title, const std::string& message) override;
    std::vector<std::string> OpenFiles(const std::string& initialDir) override;
    std::string BrowseFolder(const std::string& title) override;
    std::string SaveFile(const std::string& caption, const std::string& suggested) override;

private:
    struct Answer {
        std::string kind;
        int id = 0;
        std::vector<std::string> files;
        std::optional<bool> ticked;
    };
    Answer Next(const std::string& kind);
    // Records box and answers it: the box actions, then the next answer.
    Answer AskBox(AskedBox box);

    std::deque<Answer> answers_;
    std::deque<std::function<void()>> boxActions_;
    std::vector<AskedBox> asked_;
};

class ScriptedDesktop : public Desktop {
public:
    bool showItemResult = true;   // what ShowItem answers
    bool openUrlResult = true;
    std::vector<std::string> openedUrls;
    std::vector<std::string> shownItems;

    bool OpenUrl(const std::string& pathOrUrl, std::function<void()> notOpened = {}) override;
    bool ShowItem(const std::string& path) override;
};

// A fixture in which every test accounts for every box it caused: through
// ExpectAsked, or, when it checks none, by causing none.
class BoxCheckedTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (!boxesChecked_)
            EXPECT_EQ(dialogs.Asked(), std::vector<AskedBox>{});
    }
    void ExpectAsked(const std::vector<AskedBox>& expected)
    {
        boxesChecked_ = true;
        EXPECT_EQ(dialogs.Asked(), expected);
    }

    ScriptedDialogs dialogs;

private:
    bool boxesChecked_ = false;
};

} // namespace vz::test
