// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vz::test {

// A fresh folder under $TMPDIR (or /tmp) for one test, removed with all its
// content (write permissions restored first) when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }           // no trailing '/'
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Helpers for fixtures; each creates parent folders as needed.
    std::string WriteFile(const std::string& name, const std::string& content) const;
    std::string MakeDir(const std::string& name) const;

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);  // whole file, or "" when missing

// Points $VEVIZARIVOZ_REGISTRY at a store file in a temporary folder for the
// life of the object, and restores the previous value after.
class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    const std::string& File() const { return file_; }
    void WriteText(const std::string& content) const;  // replace the store file's text

private:
    TempDir dir_;
    std::string file_;
    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace vz::test
