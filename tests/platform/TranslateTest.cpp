// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Translate.h"
#include "support/Languages.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

struct FormatCase {
    const char* name;
    const char* pattern;
    std::vector<std::string> args;
    const char* expected;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// The argument list is fixed when the code is compiled, so the switch builds lists of zero, one or
// two arguments from the case's vector.
TEST_P(FormatTest, FillsPlaceholdersOnce)
{
    const FormatCase& c = GetParam();
    std::string result;
    switch (c.args.size()) {
    case 0: result = Format(c.pattern, {}); break;
    case 1: result = Format(c.pattern, {c.args[0]}); break;
    default: result = Format(c.pattern, {c.args[0], c.args[1]}); break;
    }
    EXPECT_EQ(result, c.expected);
}

// %N takes the Nth argument in a single pass, so placeholders inside an argument stay as text
// ("/tmp/%2%1"). %3 with one argument stays literal, "% " is no placeholder, and "100%1" filled
// with "%" gives "100%".
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatTest,
    ::testing::Values(FormatCase{"InOrder", "%1 of %2 files", {"3", "7"}, "3 of 7 files"},
                      FormatCase{"Reordered", "%2 Dateien, davon %1", {"3", "7"}, "7 Dateien, davon 3"},
                      FormatCase{"Twice", "%1 and %1", {"x"}, "x and x"},
                      // A path holding a placeholder of its own is shown as it is.
                      FormatCase{"ArgumentHoldsPlaceholder", "%1: %2", {"/tmp/%2%1", "gone"}, "/tmp/%2%1: gone"},
                      FormatCase{"PercentSignKept", "pass 1, 46 % done", {}, "pass 1, 46 % done"},
                      FormatCase{"MissingArgumentKept", "%1 %3", {"a"}, "a %3"},
                      FormatCase{"PlaceholderAtEnd", "100%1", {"%"}, "100%"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CandidatesCase {
    const char* language;
    std::vector<std::string> expected;
};

class LanguageCandidatesTest : public ::testing::TestWithParam<CandidatesCase> {};

// The encoding (.UTF-8) and the modifier (@latin) are dropped first; the territory form comes
// before the bare language, and an empty name gives an empty list.
TEST_P(LanguageCandidatesTest, MostExactFirst)
{
    EXPECT_EQ(LanguageCandidates(GetParam().language), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageCandidatesTest,
                         ::testing::Values(CandidatesCase{"pt_BR", {"pt_BR", "pt"}},
                                           CandidatesCase{"de_DE.UTF-8", {"de_DE", "de"}},
                                           CandidatesCase{"sr_RS@latin", {"sr_RS", "sr"}},
                                           CandidatesCase{"ja", {"ja"}},
                                           CandidatesCase{"", {}}));

// In the C locale texts come back unchanged, and P_ with a count of 1 returns the singular form.
TEST(TranslateTest, EnglishAndEmptyTextsStayAsTheyAre)
{
    ScopedLocale c("C");
    EXPECT_EQ(_("Cover Times:"), "Cover Times:");
    EXPECT_EQ(P_("%1 files were wiped.", "%1 files were wiped.", 1), "%1 files were wiped.");
    // gettext would answer "" with the catalog's header.
    ScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(_(""), "");
}

// C gives "", and a locale gives its name without the encoding. The LANGUAGE list's first entry
// then wins over the locale: pt_BR rather than de_DE.
TEST(TranslateTest, MessagesLanguageFollowsTheLocaleAndLanguageList)
{
    {
        ScopedLocale c("C");
        EXPECT_EQ(MessagesLanguage(), "");
    }
    ScopedLocale german("de_DE.UTF-8");
    EXPECT_EQ(MessagesLanguage(), "de_DE");
    ScopedEnv list("LANGUAGE", "pt_BR:fr");
    EXPECT_EQ(MessagesLanguage(), "pt_BR");
}

// Tries help.<candidate>.html for each candidate, most exact first, then help.html. de_AT falls
// back to "de"; pt_PT finds no "pt" page (only pt_BR) and gets the English one.
TEST(TranslateTest, LocalizedFileFallsBackToTheEnglishOne)
{
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    dir.WriteFile("help.html", "en");
    dir.WriteFile("help.de.html", "de");
    dir.WriteFile("help.pt_BR.html", "pt_BR");
    EXPECT_EQ(LocalizedFile(folder, "help", ".html", "de_AT"), folder + "help.de.html");
    EXPECT_EQ(LocalizedFile(folder, "help", ".html", "pt_BR"), folder + "help.pt_BR.html");
    EXPECT_EQ(LocalizedFile(folder, "help", ".html", "pt_PT"), folder + "help.html");
    EXPECT_EQ(LocalizedFile(folder, "help", ".html", ""), folder + "help.html");
    // A folder of that name is no page.
    dir.MakeDir("help.fr.html");
    EXPECT_EQ(LocalizedFile(folder, "help", ".html", "fr_FR"), folder + "help.html");
}

// A locale folder beside the given folder wins; without one the path falls back to
// ../../share/locale relative to it.
TEST(TranslateTest, CatalogFolderIsTheBuildTreesBesideTheExecutable)
{
    TempDir dir;
    EXPECT_EQ(CatalogFolder(dir.Path() + "/"), dir.Path() + "/../../share/locale");
    dir.MakeDir("locale");
    EXPECT_EQ(CatalogFolder(dir.Path() + "/"), dir.Path() + "/locale");
}

} // namespace
} // namespace vz::test
