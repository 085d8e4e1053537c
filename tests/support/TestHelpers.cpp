// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestHelpers.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <cstdlib>

#include "platform/Errors.h"

namespace vz::test {

// This constructor only records the old value, if there is one; the variable is not changed until
// Set is called.
ScopedEnv::ScopedEnv(const char* name) : name_(name)
{
    if (const char* old = std::getenv(name))
        previous_ = old;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name)
{
    Set(value.c_str());
}

// Restores the recorded value, or unsets the variable when it had none.
ScopedEnv::~ScopedEnv()
{
    Set(previous_ ? previous_->c_str() : nullptr);
}

void ScopedEnv::Set(const char* value) const
{
    if (value)
        ::setenv(name_, value, 1);
    else
        ::unsetenv(name_);
}

// Reads the handle's link under /proc/self/fd; on any error the error_code overload gives an empty
// path, so the result is "".
std::string PathOfHandle(int fd)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// Only Exception is caught and its message returned; other exceptions pass through, and a call
// that returns normally gives "no error".
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no error";
}

// Stores the value as four bytes, lowest first: 0x12345678 becomes 78 56 34 12.
RegValue DwordValue(std::uint32_t value)
{
    return {REG_DWORD,
            {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)}};
}

// Adds a terminating zero byte: "ab" becomes 'a', 'b', 0, three bytes.
RegValue TextValue(const std::string& text, std::uint32_t kind)
{
    RegValue value{kind, {text.begin(), text.end()}};
    value.data.push_back(0);
    return value;
}

// The state is advanced from times before any output, so OverwriteSequence(from, n) equals bytes
// from to from+n of OverwriteSequence(0, from+n). Each byte takes 7 bits of the state's upper half
// with the top bit set, so every byte is 0x80 to 0xFF.
std::string OverwriteSequence(std::size_t from, std::size_t length)
{
    std::uint64_t state = 0x00000000015A4E36ULL;
    for (std::size_t i = 0; i < from; ++i)
        state = state * 0x0000015A00004E35ULL + 1;
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 0x0000015A00004E35ULL + 1;
        bytes[i] = static_cast<char>(0x80 | ((state >> 32) & 0x7F));
    }
    return bytes;
}

// The rename and the link are made in a forked child while the parent waits; true only when the
// child exits with 0. The folder moves to folder + ".old" and the link takes its name; a failed
// fork gives -1 and so false.
bool SwapFolderForLink(const std::string& folder, const std::string& target)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const bool done = ::rename(folder.c_str(), (folder + ".old").c_str()) == 0 &&
                          ::symlink(target.c_str(), folder.c_str()) == 0;
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Polls about every millisecond for up to 10000 tries, roughly ten seconds or more, then checks
// once more before giving up.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int waited = 0; waited < 10000; ++waited) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Names come in readdir order, unsorted; a folder that cannot be opened gives an empty list.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(d))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        ::closedir(d);
    }
    return names;
}

// Each pair of double quotes yields the text between them; a backslash takes the next character as
// it is, so "a\"b" gives a"b. An unclosed quote yields the text to the end of the line.
std::vector<std::string> QuotedStrings(const std::string& line)
{
    std::vector<std::string> strings;
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
        std::string text;
        std::size_t end = at + 1;
        for (; end < line.size() && line[end] != '"'; ++end) {
            if (line[end] == '\\' && end + 1 < line.size())
                ++end;
            text += line[end];
        }
        strings.push_back(text);
        // The next search starts one past the closing quote, so a closing quote never opens
        // another string.
        at = end;
    }
    return strings;
}

} // namespace vz::test
