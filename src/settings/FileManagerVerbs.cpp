// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/FileManagerVerbs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Translate.h"
#include "settings/FileManagerVerbsFiles.h"
#include "settings/FileManagerVerbsManifest.h"
#include "settings/FileManagerVerbsQuoting.h"
#include "settings/FileManagerVerbsTexts.h"
#include "settings/FileManagerVerbsThunar.h"

namespace vz {

using namespace verbs;

namespace {

// Whether the file at path may be replaced: nothing there, or a regular file
// that we recorded or that carries our marker line.
bool MayReplace(const std::string& path, const Manifest& recorded)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return true;  // nothing to lose there; writing tells why it fails, if it does
    if (!S_ISREG(st.st_mode))
        return false;
    if (FindRecord(recorded, path))
        return true;
    int error = 0;
    const std::optional<std::string> content = ReadWholeFile(path, &error);
    return content && content->find(kMarker) != std::string::npos;
}

enum class RemoveOutcome { Removed, Changed, Failed };

// Deletes a recorded file only while its content is what we wrote; a file the
// user changed since is theirs now and stays.
RemoveOutcome RemoveRecordedFile(const RecordedFile& file, std::vector<std::string>& messages)
{
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return RemoveOutcome::Removed;
        messages.push_back(
            Format(_("Could not remove the context-menu entry \"%1\": %2"), {file.path, SystemErrorText(errno)}));
        return RemoveOutcome::Failed;
    }
    int error = 0;
    const std::optional<std::string> content =
        S_ISREG(st.st_mode) ? ReadWholeFile(file.path, &error) : std::nullopt;
    if (S_ISREG(st.st_mode) && !content) {
        messages.push_back(
            Format(_("Could not remove the context-menu entry \"%1\": %2"), {file.path, SystemErrorText(error)}));
        return RemoveOutcome::Failed;
    }
    if (!content || Sha256(*content) != file.sha) {
        messages.push_back(Format(_("The context-menu entry \"%1\" was changed after it was installed, so it was left "
                                    "in place."),
                                  {file.path}));
        return RemoveOutcome::Changed;
    }
    if (::unlink(file.path.c_str()) != 0) {
        messages.push_back(
            Format(_("Could not remove the context-menu entry \"%1\": %2"), {file.path, SystemErrorText(errno)}));
        return RemoveOutcome::Failed;
    }
    return RemoveOutcome::Removed;
}

struct PlannedFile {
    std::string path;
    std::string content;  // empty when the entry cannot be written (see problem)
    mode_t mode = 0644;
    bool needsLauncher = false;
    std::string problem;
};

} // namespace

std::vector<std::string> InstallFileManagerVerbs(const std::string& installDir)
{
    std::vector<std::string> messages;
    if (installDir.empty() || installDir[0] != '/') {
        messages.push_back(
            Format(_("The context-menu entries were not written: the program folder \"%1\" is not an absolute path."),
                   {installDir}));
        return messages;
    }

    const std::string program = installDir + "VeviZarivoz";
    const std::string dataHome = XdgDir("XDG_DATA_HOME", ".local/share");
    const std::string configHome = XdgDir("XDG_CONFIG_HOME", ".config");
    const std::string launcher = LauncherPath();
    const Manifest recorded = LoadManifest(messages);

    // Each entry starts the program itself, in the program's folder, where its
    // format can say both; otherwise our launcher, which moves there, where
    // the format can hold the launcher's path; otherwise it cannot be written.
    struct EntryStart {
        std::optional<std::string> target;  // what the entry runs
        bool viaLauncher = false;
        std::string problem;                // when there is no target
    };
    const auto startFor = [&](bool programFits, bool launcherFits) {
        EntryStart start;
        start.viaLauncher = !programFits;
        if (programFits)
            start.target = program;
        else if (launcherFits)
            start.target = launcher;
        else
            start.problem = Format(_("the program's path \"%1\" cannot be written in this file"), {program});
        return start;
    };
    // A Dolphin entry that can hold the program's path can hold its folder
    // as the entry's Path too.
    const EntryStart dolphin = startFor(FitsDesktopExec(program), FitsDesktopExec(launcher));
    const EntryStart thunar = startFor(FitsXml(program), FitsXml(launcher));
    // Nemo actions have no way to name the folder to start in.
    EntryStart nemo = startFor(false, FitsDesktopExec(launcher));
    if (!nemo.target)
        nemo.problem = Format(_("the launcher's path \"%1\" cannot be written in this file"), {launcher});

    std::vector<PlannedFile> plan;
    const auto planFile = [&](std::string path, const EntryStart& start, auto makeContent, mode_t mode) {
        PlannedFile file;
        file.path = std::move(path);
        file.mode = mode;
        file.needsLauncher = start.viaLauncher;
        if (start.target)
            file.content = makeContent(*start.target, start.viaLauncher ? std::string() : installDir);
        else
            file.problem = start.problem;
        plan.push_back(std::move(file));
    };
    const EntryStart scriptStart{program, false, {}};
    const std::string dolphinDir = dataHome + "/kio/servicemenus/";
    const std::string nemoDir = dataHome + "/nemo/actions/";
    const std::string nautilusDir = dataHome + "/nautilus/scripts/";
    const std::string cajaDir = configHome + "/caja/scripts/";
    // The names the menus show, in the user's language. A Nautilus or Caja
    // entry is a script whose file name is its name, so a '/' there is none.
    const std::string fileName = _(kFileVerb);
    const std::string folderName = _(kFolderVerb);
    std::string fileScript = fileName;
    std::string folderScript = folderName;
    std::replace(fileScript.begin(), fileScript.end(), '/', '-');
    std::replace(folderScript.begin(), folderScript.end(), '/', '-');
    // Dolphin only offers service menus outside the system folders when they
    // are executable.
    planFile(dolphinDir + "vevizarivoz-brask-file.desktop", dolphin,
        [&](const std::string& p, const std::string& f) {
            return DolphinServiceMenu(fileName.c_str(), "all/allfiles", "braskFile", p, f);
        }, 0755);
    planFile(dolphinDir + "vevizarivoz-brask-folder.desktop", dolphin,
        [&](const std::string& p, const std::string& f) {
            return DolphinServiceMenu(folderName.c_str(), "inode/directory", "braskFolder", p, f);
        }, 0755);
    planFile(nemoDir + "vevizarivoz-brask-file.nemo_action", nemo,
        [&](const std::string& p, const std::string&) { return NemoAction(fileName.c_str(), "nodirs", p); }, 0644);
    planFile(nemoDir + "vevizarivoz-brask-folder.nemo_action", nemo,
        [&](const std::string& p, const std::string&) { return NemoAction(folderName.c_str(), "dir", p); }, 0644);
    struct ScriptFolder {
        std::string dir;
        const char* variable;  // where the file manager lists the selection
    };
    for (const ScriptFolder& folder : {ScriptFolder{nautilusDir, "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"},
                                       ScriptFolder{cajaDir, "CAJA_SCRIPT_SELECTED_FILE_PATHS"}}) {
        const std::string& dir = folder.dir;
        const char* variable = folder.variable;
        planFile(dir + fileScript, scriptStart,
            [variable](const std::string& p, const std::string& f) { return NautilusCajaScript(kFileVerb, variable, p, f); },
            0755);
        planFile(dir + folderScript, scriptStart,
            [variable](const std::string& p, const std::string& f) { return NautilusCajaScript(kFolderVerb, variable, p, f); },
            0755);
    }

    Manifest written;

    // The launcher first: the entries that start it are only written once it is there.
    const bool launcherNeeded = (dolphin.viaLauncher && dolphin.target) || (nemo.viaLauncher && nemo.target) ||
                                (thunar.viaLauncher && thunar.target);
    bool launcherReady = false;
    std::vector<std::string> failedTargets;
    if (launcherNeeded) {
        const std::string content = LauncherScript(program, installDir);
        if (!MayReplace(launcher, recorded)) {
            messages.push_back(Format(_("The context-menu entry \"%1\" was not written: %2."),
                                      {launcher, _("a file that this program did not make is already there")}));
        } else if (const int error = WriteAtomically(launcher, content, 0755); error != 0) {
            messages.push_back(
                Format(_("Could not write the context-menu entry \"%1\": %2"), {launcher, SystemErrorText(error)}));
        } else {
            written.files.push_back({launcher, Sha256(content)});
            launcherReady = true;
        }
        if (!launcherReady)
            failedTargets.push_back(launcher);
    }

    for (const PlannedFile& file : plan) {
        std::string problem = file.problem;
        if (problem.empty() && file.needsLauncher && !launcherReady)
            problem = Format(_("it needs the launcher \"%1\", which could not be written"), {launcher});
        if (problem.empty() && !MayReplace(file.path, recorded))
            problem = _("a file that this program did not make is already there");
        if (!problem.empty()) {
            messages.push_back(Format(_("The context-menu entry \"%1\" was not written: %2."), {file.path, problem}));
            failedTargets.push_back(file.path);
            continue;
        }
        if (const int error = WriteAtomically(file.path, file.content, file.mode); error != 0) {
            messages.push_back(
                Format(_("Could not write the context-menu entry \"%1\": %2"), {file.path, SystemErrorText(error)}));
            failedTargets.push_back(file.path);
            continue;
        }
        written.files.push_back({file.path, Sha256(file.content)});
    }

    const std::string ucaPath = configHome + "/Thunar/uca.xml";
    if (thunar.target && (!thunar.viaLauncher || launcherReady)) {
        const std::string command = ThunarCommand(*thunar.target, thunar.viaLauncher ? std::string() : installDir);
        const std::string additions =
            ThunarAction(fileName.c_str(), kThunarFileId, command, kThunarFileTypes) +
            ThunarAction(folderName.c_str(), kThunarFolderId, command, kThunarFolderTypes);
        written.thunar = InstallThunarActions(ucaPath, additions, recorded, messages);
    } else {
        messages.push_back(Format(_("The context-menu entries were not added to \"%1\": %2."),
                                  {ucaPath, thunar.target ? Format(_("they need the launcher \"%1\", which could not be "
                                                                     "written"),
                                                                   {launcher})
                                                          : Format(_("the program's path \"%1\" cannot be written in "
                                                                     "this file"),
                                                                   {program})}));
    }
    if (!written.thunar && recorded.thunar && recorded.thunar->path == ucaPath)
        written.thunar = recorded.thunar;  // what an earlier install added may still be there

    // Entries of an earlier install that this one did not replace (the folders
    // moved, or the launcher is no longer needed) go, so nothing is left twice.
    for (const RecordedFile& old : recorded.files) {
        if (FindRecord(written, old.path))
            continue;
        // An entry that could not be replaced this time is still the old one.
        const bool failedHere = std::find(failedTargets.begin(), failedTargets.end(), old.path) != failedTargets.end();
        if (failedHere || RemoveRecordedFile(old, messages) == RemoveOutcome::Failed)
            written.files.push_back(old);
    }
    if (recorded.thunar && recorded.thunar->path != ucaPath) {
        if (!RemoveThunarActions(*recorded.thunar, messages)) {
            if (!written.thunar)
                written.thunar = recorded.thunar;
            else
                messages.push_back(Format(_("The context-menu entries in \"%1\" are no longer recorded; remove them "
                                            "in Thunar if they are still shown."),
                                          {recorded.thunar->path}));
        }
    }

    StoreManifest(written, messages);
    return messages;
}

std::vector<std::string> RemoveFileManagerVerbs()
{
    std::vector<std::string> messages;
    const Manifest recorded = LoadManifest(messages);
    if (!messages.empty())
        return messages;

    Manifest left;
    for (const RecordedFile& file : recorded.files) {
        if (RemoveRecordedFile(file, messages) == RemoveOutcome::Failed)
            left.files.push_back(file);
    }
    if (recorded.thunar && !RemoveThunarActions(*recorded.thunar, messages))
        left.thunar = recorded.thunar;
    StoreManifest(left, messages);
    return messages;
}

} // namespace vz
