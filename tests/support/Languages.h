// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tests in another language: the process's locale switched for a while, the
// build tree's catalogs bound, and a check that a text was really translated.

#include <string>

#include "support/TestHelpers.h"

namespace vz::test {

// The build tree's compiled catalogs (build/locale).
std::string BuildCatalogFolder();

// The process's texts and characters in locale ("de_DE.UTF-8") while it
// lives, LANGUAGE unset and the build tree's catalogs bound; the locale
// before it afterwards. scripts/setup generates the locales the tests use.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& locale);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // Whether the system has the locale; a test fails, naming it, when not.
    bool Available() const { return available_; }

private:
    ScopedEnv language_{"LANGUAGE"};
    std::string previous_;
    bool available_ = false;
};

// shown is the catalog's translation of english, not english itself: fails,
// naming the text, while the catalog leaves it untranslated.
void ExpectTranslated(const std::string& english, const std::string& shown, const std::string& language);

} // namespace vz::test
