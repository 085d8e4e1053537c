#pragma once

// Editing Thunar's custom-actions file (uca.xml) in place: only our own
// <action> elements are taken out or put in, every other byte of the user's
// file stays as it was.

#include <string>
#include <vector>

namespace vz::verbs {

struct UcaEdit {
    bool ok = false;
    std::string text;   // the edited file when ok
    std::string error;  // why the file could not be read, when not ok
};

// Takes out every <action> directly under <actions> whose <unique-id> is one of
// ids (together with the line break right after it), then puts additions just
// before </actions>. original must be UTF-8 XML with <actions> as its root.
UcaEdit EditUcaXml(const std::string& original, const std::vector<std::string>& ids,
                   const std::string& additions);

} // namespace vz::verbs
