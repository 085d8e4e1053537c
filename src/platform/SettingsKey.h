#pragma once

// The settings key under HKEY_CURRENT_USER, in the two spellings its callers
// use: with a leading backslash (from the root) and without (from the open
// key, which is the root for a fresh accessor). Key names ignore case.
namespace vz {
inline constexpr const char* kSettingsKeyFromRoot = "\\software\\Harrowmede\\dovizovi";
inline constexpr const char* kSettingsKey = "Software\\Harrowmede\\dovizovi";
} // namespace vz
