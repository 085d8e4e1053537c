// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tree of keys that the settings store file holds, as the grammar reads
// it and writes it and as the store's accessor changes it. The top key is
// nameless; its children are the roots ("HKEY_CURRENT_USER",
// "HKEY_CLASSES_ROOT", and any other a hand edit put there, kept untouched).

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/Registry.h"

namespace vz {

// A comment line of the user's own inside a key's section (or, for the top
// key, before the first section), kept so that a rewrite of the file does not
// lose it. It stood after the first `valuesBefore` values of the section.
struct StoreComment {
    std::size_t valuesBefore = 0;
    std::string text;  // the whole line as it stood, without its line end

    bool operator==(const StoreComment&) const = default;
};

struct StoreKey {
    std::string name;
    std::vector<std::pair<std::string, RegValue>> values;  // in order of creation
    std::vector<StoreKey> children;                        // sorted, case-insensitively
    std::vector<StoreComment> comments;

    StoreKey() = default;
    explicit StoreKey(std::string keyName) : name(std::move(keyName)) {}
    // A file may nest keys a million levels deep: the tree is freed with a
    // work list of its own, never by one destructor call per level.
    ~StoreKey();
    StoreKey(StoreKey&&) noexcept = default;
    StoreKey& operator=(StoreKey&&) noexcept = default;
    // A copy would recurse once per level; nothing needs one.
    StoreKey(const StoreKey&) = delete;
    StoreKey& operator=(const StoreKey&) = delete;
};

// Key and value names compare case-insensitively in ASCII, as the registry does.
bool SameStoreName(const std::string& a, const std::string& b);

StoreKey* FindChild(StoreKey& key, const std::string& name);
// Inserts a new child at its sorted place; the caller has checked that none
// of that name exists.
StoreKey& AddChild(StoreKey& key, const std::string& name);
RegValue* FindValue(StoreKey& key, const std::string& name);
// Replaces the value of that name in place, or appends it.
void SetValue(StoreKey& key, const std::string& name, const RegValue& value);

} // namespace vz
