// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The questions and pickers that the program shows. The Qt implementation
// shows real boxes; tests script the answers and record every question.

#include <functional>
#include <string>
#include <vector>

namespace vz {

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_TASKMODAL = 0x2000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box without owner, application modal; icon, buttons and the
    // default button from flags. Returns IDOK, IDCANCEL, IDYES or IDNO.
    virtual int MessageBoxA(const std::string& text, const std::string& caption, unsigned flags) = 0;

    // MessageBoxA with details beside the text (Qt's detailed text), such as
    // the reason behind a failure. Text, caption and flags are those of MessageBoxA.
    virtual int MessageBoxDetailed(const std::string& text, const std::string& caption, unsigned flags,
                                   const std::string& details)
    {
        static_cast<void>(details);
        return MessageBoxA(text, caption, flags);
    }

    // MessageBoxA with a check box below the text, such as "Do not show this
    // again". checked gives the box's first tick and takes the user's last;
    // it is read whatever button ends the box.
    virtual int MessageBoxWithCheckBox(const std::string& text, const std::string& caption, unsigned flags,
                                       const std::string& checkText, bool& checked)
    {
        static_cast<void>(checkText);
        static_cast<void>(checked);
        return MessageBoxA(text, caption, flags);
    }

    // The information notice: caption "Information", information icon, one "OK".
    virtual void MessageDlgInformation(const std::string& text) = 0;

    // The application's error box: critical icon, OK, the given title.
    // The message is shown as given (the caller applies the full-stop rule).
    virtual void ShowErrorBox(const std::string& title, const std::string& message) = 0;

    // The file-open dialog: several files, hidden files shown, the one filter
    // "All files(*.*)" showing every name. initialDir empty keeps the folder
    // of the previous use. Returns the chosen full paths in order; empty when
    // cancelled.
    virtual std::vector<std::string> OpenFiles(const std::string& initialDir) = 0;

    // The folder picker with title as its caption; empty when cancelled.
    virtual std::string BrowseFolder(const std::string& title) = 0;

    // The save-file dialog with caption, offering suggested (a full path)
    // and asking before it replaces a file; the chosen full path, empty when
    // cancelled.
    virtual std::string SaveFile(const std::string& caption, const std::string& suggested) = 0;
};

// What the program asks of the desktop: opening help and showing files.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens a local file (absolute path) or a web address with the desktop's
    // viewer. False when it could not be handed to the desktop at all; when it
    // was, and the desktop's opener ends in failure later, notOpened (when
    // given) is called then, on the window's thread.
    virtual bool OpenUrl(const std::string& pathOrUrl, std::function<void()> notOpened = {}) = 0;
    // Shows path selected in the file manager (org.freedesktop.FileManager1.ShowItems).
    // False when it could not, and the caller is to open the folder itself; an
    // implementation that does not wait for the file manager's answer falls
    // back, and reports a failure, on its own and answers true.
    virtual bool ShowItem(const std::string& path) = 0;
};

} // namespace vz
