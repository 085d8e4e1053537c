// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The context-menu entries installed into temporary XDG folders, for a
// stand-in "VeviZarivoz" that records the folder it runs in and the arguments
// it was given.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FileManagerReaders.h"
#include "support/TempDir.h"
#include "support/TestHelpers.h"

namespace vz::test {

struct Layout {
    std::string data;
    std::string config;
    std::string Dolphin(bool folder) const
    {
        return data + "/kio/servicemenus/vevizarivoz-brask-" + (folder ? "folder" : "file") + ".desktop";
    }
    std::string Nemo(bool folder) const
    {
        return data + "/nemo/actions/vevizarivoz-brask-" + (folder ? "folder" : "file") + ".nemo_action";
    }
    std::string Nautilus(bool folder) const { return data + "/nautilus/scripts/Brask " + (folder ? "Folder" : "File"); }
    std::string Caja(bool folder) const { return config + "/caja/scripts/Brask " + (folder ? "Folder" : "File"); }
    std::string Uca() const { return config + "/Thunar/uca.xml"; }
    std::string Manifest() const { return data + "/VeviZarivoz/verbs-manifest"; }
    std::string Launcher() const { return data + "/VeviZarivoz/brask-launcher"; }
    Strings EntryFiles() const
    {
        Strings files;
        for (const bool folder : {false, true}) {
            files.push_back(Dolphin(folder));
            files.push_back(Nemo(folder));
            files.push_back(Nautilus(folder));
            files.push_back(Caja(folder));
        }
        return files;
    }
};

class FileManagerVerbs : public ::testing::Test {
protected:
    FileManagerVerbs()
        : home_("HOME", root_.Path() + "/home"),
          data_("XDG_DATA_HOME", root_.Path() + "/home/data"),
          config_("XDG_CONFIG_HOME", root_.Path() + "/home/config"),
          configDirs_("XDG_CONFIG_DIRS", root_.Path() + "/etc-xdg")
    {
        layout_.data = root_.Path() + "/home/data";
        layout_.config = root_.Path() + "/home/config";
        root_.MakeDir("home");
        root_.MakeDir("work");
    }

    // A stand-in for the program in a folder named `folder` (raw bytes) that
    // appends the folder it runs in, its $0 and its arguments, NUL-separated,
    // to the record file.
    std::string MakeProgram(const std::string& folder)
    {
        const std::string dir = root_.MakeDir(folder) + "/";
        const std::string program = root_.WriteFile(
            folder + "/VeviZarivoz",
            "#!/bin/sh\nprintf '%s\\0' \"$(pwd -P)\" \"$0\" \"$@\" >> '" + Record() + "'\n"
            "[ -z \"${VEVIZARIVOZ_SELECTION_REFUSED+set}\" ] || printf '%s' \"$VEVIZARIVOZ_SELECTION_REFUSED\" > '" +
                Refused() + "'\n");
        MakeExecutable(program);
        return dir;
    }

    std::string Record() const { return root_ / "record"; }
    // What the stand-in was told about a refused selection; missing when nothing.
    std::string Refused() const { return root_ / "refused"; }

    // What the stand-in in dir records when started with `clicked`: the
    // install folder (as the kernel resolves it) as its working folder.
    static Strings Started(const std::string& dir, const std::string& clicked)
    {
        char* real = ::realpath(dir.c_str(), nullptr);
        EXPECT_NE(real, nullptr) << dir;
        const std::string folder = real ? real : "";
        std::free(real);
        return {folder, dir + "VeviZarivoz", clicked};
    }

    // Starts argv in `folder` (the work folder unless given) and returns what
    // the program recorded.
    Strings Launch(const Strings& argv, const std::string& folder = {})
    {
        ::unlink(Record().c_str());
        EXPECT_EQ(RunIn(argv, folder.empty() ? root_ / "work" : folder), 0) << argv[0];
        return SplitNul(ReadFileBytes(Record()));
    }

    // KIO starts a service-menu action in its Path, or else in the folder of
    // the clicked item.
    std::string DolphinStartFolder(bool folder, const std::string& clicked)
    {
        const KeyFile file = ReadKeyFile(Read(layout_.Dolphin(folder)));
        const auto& entry = file.at("Desktop Entry");
        if (const auto path = entry.find("Path"); path != entry.end())
            return UnescapeKeyFileString(path->second);
        return ParentOf(clicked);
    }

    static std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

    std::string Read(const std::string& path) const { return ReadFileBytes(path); }

    KeyFile::mapped_type DolphinAction(bool folder)
    {
        const KeyFile file = ReadKeyFile(Read(layout_.Dolphin(folder)));
        const std::string action = folder ? "braskFolder" : "braskFile";
        EXPECT_EQ(file.at("Desktop Entry").at("Actions"), action + ";");
        return file.at("Desktop Action " + action);
    }

    TempDir root_;
    ScopedEnv home_;
    ScopedEnv data_;
    ScopedEnv config_;
    ScopedEnv configDirs_;
    Layout layout_;
};

} // namespace vz::test
