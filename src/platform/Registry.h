// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's settings store: a typed tree of keys and values kept in one
// file per user, in the Wine registry text grammar. TRegistry is the accessor
// that every operation creates, uses and destroys before it returns.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz {

enum class RootKey { HKEY_CURRENT_USER, HKEY_CLASSES_ROOT };

constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;
constexpr std::uint32_t REG_MULTI_SZ = 7;
constexpr std::uint32_t REG_QWORD = 11;

struct RegValue {
    std::uint32_t kind = REG_NONE;
    std::vector<std::uint8_t> data; // exactly as stored; REG_SZ includes its NUL

    bool operator==(const RegValue&) const = default;
};

// $VEVIZARIVOZ_REGISTRY when set, else ${XDG_CONFIG_HOME:-~/.config}/VeviZarivoz/registry.reg;
// empty when the home folder is needed and none is known (HomeFolder): a
// store with an empty file name cannot be used, never one in a shared folder.
std::string DefaultRegistryFile();

// Why the store file cannot be used, in words that follow its name ("cannot
// be parsed at line 3 (value data expected)", "is not a regular file"), or
// nullopt when it can: a missing or empty file is an empty store. Reads the
// file only; the program asks this once at start to tell the user.
std::optional<std::string> UnusableStoreReason(const std::string& file);

class TRegistry {
public:
    TRegistry();                                 // the store at DefaultRegistryFile()
    explicit TRegistry(std::string storeFile);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    vz::RootKey RootKey = vz::RootKey::HKEY_CURRENT_USER;
    std::uint32_t Access = KEY_ALL_ACCESS;

    // A path with a leading backslash starts at the root; one without starts
    // at the open key, or at the root when none is open. With canCreate the
    // missing keys on the way are created. On success the key becomes the
    // open key; on failure false, and the open key stays as it was.
    bool OpenKey(const std::string& path, bool canCreate);
    void CloseKey();
    bool HasCurrentKey() const;

    bool ValueExists(const std::string& name);

    // Errors (vz::Exception): "Invalid data type for '%s'", "Failed to get data
    // for '%s'" (a REG_DWORD read of data longer than 4 bytes), "Failed to set
    // data for '%s'" (any failed write, also when no key is open).
    std::int32_t ReadInteger(const std::string& name);
    bool ReadBool(const std::string& name);
    std::string ReadString(const std::string& name);   // REG_SZ or REG_EXPAND_SZ, cut at the first NUL
    void WriteInteger(const std::string& name, std::int32_t value);
    void WriteBool(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& text);  // empty name: the default value
    void WriteExpandString(const std::string& name, const std::string& text);

    // Raw access for values of any kind (kept exactly).
    std::optional<RegValue> ReadValue(const std::string& name);
    void WriteValue(const std::string& name, const RegValue& value);

    // Opens the key with read rights only and closes it again; Access is unchanged.
    bool KeyExists(const std::string& path);
    // Deletes the key with all its subkeys, depth first. False on failure, no error.
    bool DeleteKey(const std::string& path);

    std::vector<std::string> GetKeyNames();   // subkeys of the open key
    std::vector<std::string> GetValueNames(); // values of the open key

private:
    std::string file_;
    std::optional<std::string> currentKey_; // full path below the root, as stored
    vz::RootKey currentRoot_ = vz::RootKey::HKEY_CURRENT_USER;
};

} // namespace vz
