// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The text form of the settings store: the grammar of Wine's registry files
// ("WINE REGISTRY Version 2"), read (RegistryReader.cpp) and written
// (RegistryWriter.cpp) by the same rules and the same character tests
// (RegistryCharacters.h), so that what the writer puts out is exactly what
// the reader takes in.
//
// Reading accepts what a person or Wine writes: a UTF-8 byte-order mark,
// LF, CR LF or CR line ends, blanks at the start and end of lines and around
// "=", comment lines (";" or "#"), a time stamp after a section, hex data
// continued over lines, and Wine's escapes in names and texts (\a \b \t \n
// \v \f \r \e, \" \\ and any other character after a backslash as itself,
// octal with up to three digits, \x with up to four hex digits as one UTF-16
// unit). Texts are held as UTF-8 bytes; a name byte that is not part of valid
// UTF-8 travels as the lone UTF-16 unit 0xDC00 plus the byte.
//
// Writing escapes every character outside printable ASCII the way Wine does,
// so that Wine, which reads a file byte by byte, and this reader get the same
// names and texts from it. Comment lines of the user's own are written back
// where they stood within their key's section.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/RegistryTree.h"

namespace vz {

struct StoreReadResult {
    std::optional<StoreKey> tree;  // set when the text is a store
    std::size_t errorLine = 0;     // otherwise the line (from 1) that is not
    std::string errorReason;       // and why, in a few words
};

// Reads a whole store file. An empty text is an empty store.
StoreReadResult ReadStoreText(const std::string& text);

// Writes the whole tree as a store file. Reads back to the same tree.
std::string WriteStoreText(const StoreKey& top);

} // namespace vz
