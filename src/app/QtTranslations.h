// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTranslator>
#include <string>

namespace vz {

// Qt's own words in the user's language while it lives: OK, Cancel, Yes, No
// and the file dialogs' labels from Qt's catalog (qtbase_<lang>.qm of the
// system's Qt translations), and the windows laid out right to left for a
// language written so. Made before any window is shown; gone, Qt speaks
// English left to right again.
class QtTranslations {
public:
    // language as MessagesLanguage() tells it ("de_DE", "pt_BR"; empty for English).
    explicit QtTranslations(const std::string& language);
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Whether Qt's catalog for the language was found and installed.
    bool Loaded() const { return loaded_; }

private:
    QTranslator qtbase_;
    bool loaded_ = false;
};

} // namespace vz
