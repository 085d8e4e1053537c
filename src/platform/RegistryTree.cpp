// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RegistryTree.h"

#include <algorithm>

namespace vz {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool NameLess(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
    });
}

} // namespace

StoreKey::~StoreKey()
{
    // Each key taken off the list hands its children to the list before it
    // dies, so every destructor below this one meets an empty vector.
    std::vector<StoreKey> pending = std::move(children);
    while (!pending.empty()) {
        StoreKey last = std::move(pending.back());
        pending.pop_back();
        for (StoreKey& child : last.children)
            pending.push_back(std::move(child));
        last.children.clear();
    }
}

bool SameStoreName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

StoreKey* FindChild(StoreKey& key, const std::string& name)
{
    // The children are sorted by the same case-insensitive order, so the only
    // candidate is where the name would be inserted.
    auto at = std::lower_bound(key.children.begin(), key.children.end(), name,
                               [](const StoreKey& child, const std::string& n) { return NameLess(child.name, n); });
    return at != key.children.end() && SameStoreName(at->name, name) ? &*at : nullptr;
}

StoreKey& AddChild(StoreKey& key, const std::string& name)
{
    auto at = std::lower_bound(key.children.begin(), key.children.end(), name,
                               [](const StoreKey& child, const std::string& n) { return NameLess(child.name, n); });
    return *key.children.insert(at, StoreKey(name));
}

RegValue* FindValue(StoreKey& key, const std::string& name)
{
    for (auto& [valueName, value] : key.values)
        if (SameStoreName(valueName, name))
            return &value;
    return nullptr;
}

void SetValue(StoreKey& key, const std::string& name, const RegValue& value)
{
    if (RegValue* existing = FindValue(key, name))
        *existing = value;
    else
        key.values.emplace_back(name, value);
}

} // namespace vz
