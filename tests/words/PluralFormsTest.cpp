// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/Translate.h"
#include "support/Languages.h"
#include "words/ProgressText.h"

namespace vz::test {
namespace {

// vzshred's line for a folder counts its files; Russian has one form for 1
// (and 21), one for 2 to 4 (and 22), one for 5 to 20.
TEST(PluralFormsTest, RussianCountsOfFilesTakeTheirThreeForms)
{
    const char* singular = "%1 file shredded, %2 written, %3";
    const char* plural = "%1 files shredded, %2 written, %3";
    ScopedLocale russian("ru_RU.UTF-8");
    std::map<unsigned long, std::string> forms;
    for (const unsigned long n : {1ul, 2ul, 5ul, 22ul})
        forms[n] = P_(singular, plural, n);
    ExpectTranslated(singular, forms[1], "ru");
    ExpectTranslated(plural, forms[5], "ru");
    EXPECT_NE(forms[1], forms[2]);
    EXPECT_NE(forms[2], forms[5]);
    EXPECT_NE(forms[1], forms[5]);
    EXPECT_EQ(forms[22], forms[2]);
    for (const auto& [n, form] : forms)
        EXPECT_EQ(FolderLineProgress(static_cast<std::int32_t>(n), 1000, 1.0),
                  Format(form, {std::to_string(n), FormatBytes(1000), FormatSpeed(1000)}))
            << n;
}

} // namespace
} // namespace vz::test
