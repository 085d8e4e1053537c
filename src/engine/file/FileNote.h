// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace vz {

// What the shredders tell of a file beside its status: what it left that its
// status alone does not say. The window puts it in the row's tooltip, the
// command line prints it.
struct FileNote {
    enum class Kind {
        Linked,          // only its name was removed: the file has other names, which keep it
        StoppedPartWay,  // a stop came while it was being overwritten (or after): kept under its name
    };
    Kind kind = Kind::Linked;
    int otherNames = 0;  // Linked
    int pass = 0;        // StoppedPartWay: the last pass written to, from 1
    int passes = 0;
    int percent = 0;     // of that pass

    static FileNote Linked(int otherNames) { return {Kind::Linked, otherNames}; }
    // A file stopped after written bytes of passes passes of size bytes each;
    // nothing to tell (an untouched file) when none was written.
    static bool StoppedPartWay(int passes, std::uint64_t size, std::uint64_t written, FileNote& note);

    // StoppedPartWay, with every pass written: only the rename and the
    // delete were left.
    bool AfterLastPass() const;

    // In the window's words: "stopped after pass 2 of 3, at 53 %: partly
    // overwritten, kept under its name"; after the last pass "stopped after
    // the last pass: fully overwritten, kept under its name".
    std::string Text() const;
    // On one line of the command line after "PATH: ": "stopped part way
    // (pass 2 of 3, 53 %): partly overwritten, kept"; after the last pass
    // as in the window; a name of a file that others keep: "name removed,
    // content kept by 2 other names".
    std::string LineText() const;
};

} // namespace vz
