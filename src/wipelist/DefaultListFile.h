// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The default list file: one path per line, each ended by CR LF, the bytes of
// every path exactly as the list holds them. These functions know nothing of
// widgets, so the format and the save are checked on their own.

#include <string>
#include <vector>

namespace vz {

// The name of the default list file inside the program directory.
inline constexpr const char* kDefaultListFileName = "Wipefiles.wfl";

// The user's own default list: ${XDG_DATA_HOME:-~/.local/share}/VeviZarivoz/
// Wipefiles.wfl. Empty when the user has no home to keep it in.
std::string UserDefaultListFile();

// Where the default list lives. The program folder's file serves while the
// program folder can be written to; installed from a package it cannot be
// (no permission, a read-only file system), and the user's own list takes
// its place. A program folder that is missing is no such place: saving there
// fails and says so, as the settings named a folder that is not there. Once the user has a list of their
// own, it is the one saved and loaded, so a save is always what a load finds.
// installDir ends with '/'.
std::string DefaultListFileToSave(const std::string& installDir);
// The user's own list when it exists, else the program folder's.
std::string DefaultListFileToLoad(const std::string& installDir);

// Cuts the bytes of a list file into lines. A line ends at CR LF, at a lone CR
// or at a lone LF; a last line without an end still counts, and an end at the
// very end of the text starts no further line. Reading stops at the first NUL.
// Lines are kept exactly: no trimming, empty lines stay, duplicates stay.
std::vector<std::string> SplitListFileLines(const std::string& bytes);

// Every line followed by CR LF, the last one too.
std::string FormatListFile(const std::vector<std::string>& lines);

// Whether path can stand as one line of the list file. A Linux name may hold
// a line feed or a carriage return; written as it is, it would be read back as
// two names, and the second could be an existing file the user never listed.
bool FitsListFileLine(const std::string& path);

// The notice that names the entries a save had to leave out (those that do
// not fit a line), one per line, their line breaks shown as \n and \r.
std::string LeftOutOfListFileNotice(const std::vector<std::string>& paths);

// Replaces the file at path with bytes so that a reader sees either the old
// content or the new one, never a mix: a temporary file is written beside it,
// flushed to the device, and renamed over it. On failure the temporary file is
// removed and the old file is left whole. A path that is a link keeps being
// one: the file it names is replaced. With makeFolders, missing folders
// above it are made first.
// Raises vz::ExceptionWithReason "Cannot create file <path>" when the new
// file cannot be made or put in place, and "Stream write error" when writing
// or flushing it fails, each with the system's words for why.
void WriteListFileAtomically(const std::string& path, const std::string& bytes, bool makeFolders = false);

// The whole content of the file at path. Raises vz::Exception "Cannot open file
// <path>" when it cannot be opened or read, or is no regular file.
std::string ReadListFile(const std::string& path);

} // namespace vz
