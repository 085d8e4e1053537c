// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Languages.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/Translate.h"

namespace vz::test {

std::string BuildCatalogFolder() { return VZ_BUILD_LOCALEDIR; }

ScopedLocale::ScopedLocale(const std::string& locale)
{
    // The catalog folder is fixed at build time through VZ_BUILD_LOCALEDIR.
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current ? current : "C";
    language_.Set(nullptr);
    // A missing locale fails the test but construction still finishes, so the destructor restores
    // the saved one.
    available_ = std::setlocale(LC_ALL, locale.c_str()) != nullptr;
    EXPECT_TRUE(available_) << "the locale " << locale << " is not generated on this system (scripts/setup does it)";
    StartTranslations(BuildCatalogFolder());
    // StartTranslations takes the environment's locale; the test's holds.
    if (available_)
        std::setlocale(LC_ALL, locale.c_str());
}

ScopedLocale::~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }

void ExpectTranslated(const std::string& english, const std::string& shown, const std::string& language)
{
    // Text identical to the English means the catalog gave no translation.
    EXPECT_NE(shown, english) << "po/" << language << ".po leaves this text untranslated:\n" << english;
    EXPECT_FALSE(shown.empty()) << english;
}

} // namespace vz::test
