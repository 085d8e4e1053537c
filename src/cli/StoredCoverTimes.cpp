// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoredCoverTimes.h"

#include "CommandLine.h"
#include "platform/Errors.h"
#include "platform/Registry.h"
#include "platform/SettingsKey.h"
#include "platform/Translate.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace vz::cli {

namespace {

// The store follows a link to its file and reads whatever it finds there; a
// FIFO or a device would block that read, maybe for ever. Only a regular
// file (or nothing yet) is handed to it.
bool StoreReadable(const std::string& file, std::string& problem)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return errno == ENOENT;  // nothing stored yet, or unreachable: nothing to read
    if (!S_ISREG(st.st_mode)) {
        problem = Format(_("settings store %1 is not a regular file"), {file});
        return false;
    }
    return true;
}

// The settings key of the user's store, opened only to read it; null when
// there is no key to read (problem tells why, when that is worth a word).
std::unique_ptr<TRegistry> OpenSettingsKey(std::string& problem)
{
    const std::string file = DefaultRegistryFile();
    if (!StoreReadable(file, problem))
        return nullptr;
    auto registry = std::make_unique<TRegistry>(file);
    registry->RootKey = RootKey::HKEY_CURRENT_USER;
    // A script's shred is no reason to create the user's settings: the key is
    // opened only when it is there.
    registry->Access = KEY_READ;
    if (!registry->OpenKey(kSettingsKeyFromRoot, false))
        return nullptr;
    return registry;
}

} // namespace

StoredCoverTimes ReadStoredCoverTimes()
{
    StoredCoverTimes result;
    const std::unique_ptr<TRegistry> registry = OpenSettingsKey(result.problem);
    if (!registry || !registry->ValueExists("Wipetimes"))
        return result;
    try {
        const std::int32_t value = registry->ReadInteger("Wipetimes");
        if (value >= 1 && value <= kMaxPasses)
            result.passes = value;
        else if (value != 0)
            result.problem =
                Format(_("the stored cover times (\"%1\") are %2, not 0 to 100"), {"Wipetimes", std::to_string(value)});
    } catch (const Exception& e) {
        result.problem = Format(_("the stored cover times cannot be read: %1"), {e.what()});
    }
    return result;
}

bool ReadStoredVerify()
{
    std::string problem;
    const std::unique_ptr<TRegistry> registry = OpenSettingsKey(problem);
    try {
        return !registry || !registry->ValueExists(kVerifyValue) || registry->ReadBool(kVerifyValue);
    } catch (const Exception&) {
        return true;
    }
}

} // namespace vz::cli
