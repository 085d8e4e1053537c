// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings key under HKEY_CURRENT_USER, in the two spellings its callers
// use: with a leading backslash (from the root) and without (from the open
// key, which is the root for a fresh accessor). Key names ignore case.
namespace vz {
inline constexpr const char* kSettingsKeyFromRoot = "\\software\\Harrowmede\\dovizovi";
inline constexpr const char* kSettingsKey = "Software\\Harrowmede\\dovizovi";

// A value of the program's own beside those of the settings key's table:
// whether a run warns about entries where overwriting may not reach old
// copies (REG_DWORD, 1 or absent: warn; 0: the user ticked "Do not show this
// again"). The Settings dialog does not show it.
inline constexpr const char* kStorageWarningValue = "Storagewarning";

// Another: whether the last pass of each file is read back from the disk and
// compared (REG_DWORD, 1 or absent: read back; 0: not). A value that cannot
// be read keeps the read-back on. The window and vzshred read it for each run.
inline constexpr const char* kVerifyValue = "Verify";
} // namespace vz
