// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Registry.h"

#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/RegistryGrammar.h"
#include "platform/RegistryTree.h"
#include "platform/Translate.h"
#include "platform/WholeFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vz {

namespace {

// Rights the program's keys are opened with; only the three below are checked.
constexpr std::uint32_t kQueryValue = 0x0001;
constexpr std::uint32_t kSetValue = 0x0002;
constexpr std::uint32_t kCreateSubKey = 0x0004;
constexpr std::uint32_t kKeyExistsAccess = 0x20000 | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

const char* RootName(RootKey root)
{
    return root == RootKey::HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

// A key path below a root, split into key names. False for a path with an
// empty name inside it ("a\\\\b"); one trailing backslash is allowed.
bool SplitKeyPath(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end == start)
            return false;
        names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string JoinKeyPath(const std::vector<std::string>& names)
{
    std::string path;
    for (const std::string& name : names)
        path += (path.empty() ? "" : "\\") + name;
    return path;
}

// ---------------------------------------------------------------------------
// The file

// Why a store without a file name cannot be used: with no home folder known,
// there is no folder of the user's own to keep settings in, and a shared one
// such as /tmp would let anybody plant or read them.
constexpr const char* kNoPlace =
    N_("has no place: no home folder is known (HOME is not set and the user has no passwd entry)");

// No store the program writes comes near this size. A larger file is
// refused unread, before it can hold the start or fill the memory.
constexpr std::size_t kMaxStoreBytes = std::size_t{16} << 20;

// How long a write waits for a lock that another process holds on the store
// (another instance in the middle of its own write takes milliseconds).
constexpr auto kLockWait = std::chrono::seconds(5);
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// Prints line on stderr the first time key comes, for the life of the process.
void ReportOnce(const std::string& key, const std::string& line)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    if (reported.insert(key).second)
        std::fputs(line.c_str(), stderr);
}

// Reports a store that cannot be used, once per file for the life of the process.
void ReportUnusable(const std::string& file, const std::string& what)
{
    ReportOnce("unusable " + file,
               Format(_("VeviZarivoz: settings store %1 %2; it is left unchanged and its settings are not used\n"),
                      {file, what}));
}

// Why the store file cannot be used, or nothing when it can: a missing file
// is an empty store. Only a regular file is read, so a FIFO or a device put
// at the store's path can neither hold the start nor fill the memory.
struct LoadResult {
    std::optional<StoreKey> tree;
    std::string problem;
};

LoadResult LoadQuietly(const std::string& file)
{
    LoadResult result;
    if (file.empty()) {
        result.problem = _(kNoPlace);
        return result;
    }
    int error = 0;
    std::optional<std::string> content = ReadWholeFile(file, &error, ReadableKinds::RegularOnly, kMaxStoreBytes);
    if (!content) {
        if (error == ENOENT) {
            content.emplace(); // nothing stored yet
        } else if (error == EFBIG) {
            result.problem = _("is larger than 16 MiB, far more than any settings take");
            return result;
        } else if (error == EINVAL || error == ENXIO) {
            // ENXIO: open(2)'s answer for a socket.
            result.problem = _("is not a regular file");
            return result;
        } else {
            result.problem = Format(_("cannot be read (%1)"), {SystemErrorText(error)});
            return result;
        }
    }
    StoreReadResult read = ReadStoreText(*content);
    if (!read.tree) {
        result.problem =
            Format(_("cannot be parsed at line %1 (%2)"), {std::to_string(read.errorLine), read.errorReason});
        return result;
    }
    for (RootKey root : {RootKey::HKEY_CURRENT_USER, RootKey::HKEY_CLASSES_ROOT})
        if (!FindChild(*read.tree, RootName(root)))
            AddChild(*read.tree, RootName(root));
    result.tree = std::move(read.tree);
    return result;
}

// Loads the store; a store that cannot be used is reported once.
std::optional<StoreKey> Load(const std::string& file)
{
    LoadResult result = LoadQuietly(file);
    if (!result.tree)
        ReportUnusable(file, result.problem);
    return std::move(result.tree);
}

// Replaces the store file by content so that a crash leaves the old or the
// new file; the store holds the user's own settings, so nobody else may read it.
bool Replace(const std::string& file, const std::string& content)
{
    AtomicWriteOptions options;
    options.mode = 0600;
    return WriteFileAtomically(file, content, options).Ok();
}

// The atomic writer writes the store beside it under a hidden name, the
// store's name after a dot and followed by a dot and 16 hex digits. A write
// killed before its rename leaves that file behind.
bool IsTemporaryOf(const std::string& entry, const std::string& storeName)
{
    const std::string prefix = "." + storeName + ".";
    if (entry.size() != prefix.size() + 16 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool NotAfter(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// Clears the temporary files that killed writes of the store left beside it.
// Called under the store's lock, which every writer holds from before it
// creates its temporary file until after the rename: a file of that pattern
// last changed before the lock was taken belongs to no live writer. Only
// regular files of this user with no other name are removed, never through a
// link: a name of that pattern linked to a file kept elsewhere is not ours.
void RemoveStaleTemporaries(const std::string& file, const timespec& lockedAt)
{
    const std::string storeName = NameOf(file);
    const int folder = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsTemporaryOf(entry->d_name, storeName))
            continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 1 && st.st_uid == ::geteuid() && NotAfter(st.st_mtim, lockedAt))
            stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale)
        ::unlinkat(folder, name.c_str(), 0);
    ::closedir(listing);
}

// Set while another process holds the store's lock past a whole wait: the
// writes after it try the lock once each, so that a window closing with
// several settings to keep does not wait once for each; cleared as soon as
// the lock is taken again.
std::atomic<bool> lockWaitRanOut{false};

// Takes the exclusive lock on the open lock file, waiting kLockWait at most
// for another holder; false when it is still held or cannot be taken.
bool TakeLock(int lock, const std::string& file)
{
    const bool wait = !lockWaitRanOut.load();
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            lockWaitRanOut = false;
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false;
        if (!wait || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kLockRetry);
    }
    if (!lockWaitRanOut.exchange(true))
        std::fputs(Format(_("VeviZarivoz: settings store %1 is locked by another process; after 5 seconds of waiting, "
                            "changes are not written while it stays locked\n"),
                          {file})
                       .c_str(),
                   stderr);
    return false;
}

// Applies one change to the store under the store's lock: re-read, change,
// replace. The change answers false to leave the file as it is and fail;
// `changed` false means it succeeded without anything to write.
bool Modify(const std::string& storeFile, const std::function<bool(StoreKey& top, bool& changed)>& change)
{
    if (storeFile.empty())
        return false;  // no lock file, no folders: there is no place for them
    // A store file that is a link (kept with the user's other dotfiles, say)
    // stays a link: the file it names is the one replaced.
    std::string file = storeFile;
    if (char* target = ::realpath(storeFile.c_str(), nullptr)) {
        file = target;
        std::free(target);
    }
    if (CreateFolders(FolderOf(file)) != 0)
        return false;
    // Never through a link: one left dangling there would make the open
    // create a file wherever it points.
    std::string lockName = file + ".lock";
    int lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        const int error = errno;
        ReportOnce("lock " + lockName,
                   Format(_("VeviZarivoz: settings store %1 cannot be locked (%2: %3); changes are not written\n"),
                          {file, lockName, SystemErrorText(error)}));
        return false;
    }
    if (!TakeLock(lock, file)) {
        ::close(lock);
        return false;
    }
    timespec lockedAt {};
    ::clock_gettime(CLOCK_REALTIME, &lockedAt);
    bool ok = false;
    if (std::optional<StoreKey> top = Load(file)) {
        bool changed = true;
        if (change(*top, changed)) {
            if (changed)
                RemoveStaleTemporaries(file, lockedAt);
            ok = !changed || Replace(file, WriteStoreText(*top));
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return ok;
}

StoreKey* Descend(StoreKey& top, RootKey root, const std::string& path)
{
    StoreKey* node = FindChild(top, RootName(root));
    std::vector<std::string> names;
    if (!node || !SplitKeyPath(path, names))
        return nullptr;
    for (const std::string& name : names) {
        node = FindChild(*node, name);
        if (!node)
            return nullptr;
    }
    return node;
}

} // namespace

std::string DefaultRegistryFile()
{
    if (const char* file = std::getenv("VEVIZARIVOZ_REGISTRY"); file && *file)
        return file;
    std::string config;
    // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    return config + "/VeviZarivoz/registry.reg";
}

std::optional<std::string> UnusableStoreReason(const std::string& file)
{
    LoadResult result = LoadQuietly(file);
    if (result.tree)
        return std::nullopt;
    return result.problem;
}

TRegistry::TRegistry() : TRegistry(DefaultRegistryFile()) {}

TRegistry::TRegistry(std::string storeFile) : file_(std::move(storeFile)) {}

TRegistry::~TRegistry() { CloseKey(); }

// The open key belongs to the root it was opened under; choosing another root
// closes it.
bool TRegistry::HasCurrentKey() const { return currentKey_.has_value() && currentRoot_ == RootKey; }

void TRegistry::CloseKey() { currentKey_.reset(); }

bool TRegistry::OpenKey(const std::string& path, bool canCreate)
{
    bool relative = path.empty() || path[0] != '\\';
    std::string rest = relative ? path : path.substr(1);
    std::vector<std::string> names;
    if (!SplitKeyPath(rest, names))
        return false;
    std::string full = JoinKeyPath(names);
    if (relative && HasCurrentKey() && !currentKey_->empty())
        full = full.empty() ? *currentKey_ : *currentKey_ + "\\" + full;

    std::optional<StoreKey> top = Load(file_);
    if (!top)
        return false;
    if (!Descend(*top, RootKey, full)) {
        if (!canCreate || !(Access & kCreateSubKey))
            return false;
        bool created = Modify(file_, [&](StoreKey& tree, bool& changed) {
            std::vector<std::string> parts;
            SplitKeyPath(full, parts);
            StoreKey* node = FindChild(tree, RootName(RootKey));
            changed = false;
            for (const std::string& part : parts) {
                StoreKey* child = FindChild(*node, part);
                if (!child) {
                    child = &AddChild(*node, part);
                    changed = true;
                }
                node = child;
            }
            return true;
        });
        if (!created)
            return false;
    }
    // Keep the spelling the store holds, so the open key names its first creation.
    std::string stored = full;
    if (std::optional<StoreKey> now = Load(file_)) {
        StoreKey* node = FindChild(*now, RootName(RootKey));
        std::vector<std::string> parts;
        SplitKeyPath(full, parts);
        for (std::string& part : parts) {
            node = node ? FindChild(*node, part) : nullptr;
            if (node)
                part = node->name;
        }
        stored = JoinKeyPath(parts);
    }
    currentKey_ = stored;
    currentRoot_ = RootKey;
    return true;
}

bool TRegistry::ValueExists(const std::string& name) { return ReadValue(name).has_value(); }

std::optional<RegValue> TRegistry::ReadValue(const std::string& name)
{
    if (!HasCurrentKey() || !(Access & kQueryValue))
        return std::nullopt;
    std::optional<StoreKey> top = Load(file_);
    if (!top)
        return std::nullopt;
    StoreKey* key = Descend(*top, currentRoot_, *currentKey_);
    if (!key)
        return std::nullopt;
    RegValue* value = FindValue(*key, name);
    if (!value)
        return std::nullopt;
    return *value;
}

std::int32_t TRegistry::ReadInteger(const std::string& name)
{
    std::optional<RegValue> value = ReadValue(name);
    if (!value || value->data.size() > 4)
        throw Exception(FormatMessage(_("Failed to get data for '%s'"), name));
    if (value->kind != REG_DWORD)
        throw Exception(FormatMessage(_("Invalid data type for '%s'"), name));
    // A short DWORD reads as if the missing high bytes were zero.
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < value->data.size(); ++i)
        n |= static_cast<std::uint32_t>(value->data[i]) << (8 * i);
    return static_cast<std::int32_t>(n);
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

std::string TRegistry::ReadString(const std::string& name)
{
    std::optional<RegValue> value = ReadValue(name);
    if (!value)
        throw Exception(FormatMessage(_("Failed to get data for '%s'"), name));
    if (value->kind != REG_SZ && value->kind != REG_EXPAND_SZ)
        throw Exception(FormatMessage(_("Invalid data type for '%s'"), name));
    std::string text(value->data.begin(), value->data.end());
    return text.substr(0, text.find('\0'));
}

void TRegistry::WriteValue(const std::string& name, const RegValue& value)
{
    // The roots themselves take no values here; only keys below them do.
    bool ok = HasCurrentKey() && !currentKey_->empty() && (Access & kSetValue) &&
              Modify(file_, [&](StoreKey& top, bool&) {
                  StoreKey* key = Descend(top, currentRoot_, *currentKey_);
                  if (!key)
                      return false; // deleted since it was opened
                  SetValue(*key, name, value);
                  return true;
              });
    if (!ok)
        throw Exception(FormatMessage(_("Failed to set data for '%s'"), name));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value)
{
    auto n = static_cast<std::uint32_t>(value);
    WriteValue(name, RegValue{REG_DWORD,
                              {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}});
}

void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const std::string& name, const std::string& text)
{
    RegValue value{REG_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    WriteValue(name, value);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& text)
{
    RegValue value{REG_EXPAND_SZ, std::vector<std::uint8_t>(text.begin(), text.end())};
    value.data.push_back(0);
    WriteValue(name, value);
}

bool TRegistry::KeyExists(const std::string& path)
{
    std::optional<std::string> savedKey = currentKey_;
    vz::RootKey savedRoot = currentRoot_;
    std::uint32_t savedAccess = Access;
    Access = kKeyExistsAccess;
    bool exists = OpenKey(path, false);
    Access = savedAccess;
    currentKey_ = savedKey;
    currentRoot_ = savedRoot;
    return exists;
}

bool TRegistry::DeleteKey(const std::string& path)
{
    bool relative = path.empty() || path[0] != '\\';
    std::vector<std::string> names;
    if (!SplitKeyPath(relative ? path : path.substr(1), names) || names.empty())
        return false; // never the root, never the open key through ""
    std::string full = JoinKeyPath(names);
    if (relative && HasCurrentKey() && !currentKey_->empty())
        full = *currentKey_ + "\\" + full;
    vz::RootKey root = RootKey;
    return Modify(file_, [&](StoreKey& top, bool&) {
        std::vector<std::string> parts;
        SplitKeyPath(full, parts);
        std::string last = parts.back();
        parts.pop_back();
        StoreKey* parent = Descend(top, root, JoinKeyPath(parts));
        if (!parent)
            return false;
        auto it = std::find_if(parent->children.begin(), parent->children.end(),
                               [&](const StoreKey& child) { return SameStoreName(child.name, last); });
        if (it == parent->children.end())
            return false;
        parent->children.erase(it); // the subtree goes with it
        return true;
    });
}

std::vector<std::string> TRegistry::GetKeyNames()
{
    std::vector<std::string> names;
    if (HasCurrentKey())
        if (std::optional<StoreKey> top = Load(file_))
            if (const StoreKey* key = Descend(*top, currentRoot_, *currentKey_))
                for (const StoreKey& child : key->children)
                    names.push_back(child.name);
    return names;
}

std::vector<std::string> TRegistry::GetValueNames()
{
    std::vector<std::string> names;
    if (HasCurrentKey())
        if (std::optional<StoreKey> top = Load(file_))
            if (const StoreKey* key = Descend(*top, currentRoot_, *currentKey_))
                for (const auto& [name, value] : key->values)
                    names.push_back(name);
    return names;
}

} // namespace vz
