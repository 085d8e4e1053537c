// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user's language for every text a user reads, the window's and vzshred's
// alike: one gettext catalog per language, "vevizarivoz". English is the
// source: without a catalog, under C or English, every text is its msgid,
// byte for byte.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

// The catalogs' domain: po/<lang>.po, installed as <lang>/LC_MESSAGES/vevizarivoz.mo.
inline constexpr const char* kTextDomain = "vevizarivoz";

// text in the user's language; text itself when the catalog has none.
std::string _(const char* text);

// Marks a text for the catalog where it is written, without translating it:
// the place that shows it translates it with _().
constexpr const char* N_(const char* text) { return text; }

// The form of singular/plural that n takes in the user's language (Russian
// and Arabic have more than two); English: singular for 1, plural otherwise.
std::string P_(const char* singular, const char* plural, unsigned long n);

// A singular and plural pair marked for the catalog where it is written; P_()
// picks its form where it is shown.
struct PluralTexts {
    const char* singular;
    const char* plural;
};
constexpr PluralTexts NP_(const char* singular, const char* plural) { return {singular, plural}; }
inline std::string P_(const PluralTexts& texts, unsigned long n) { return P_(texts.singular, texts.plural, n); }

// pattern with %1 .. %9 replaced by args[0] .. args[8], in one pass: a
// translator may put the placeholders in any order, and a replaced text that
// holds "%2" (a path may) is never replaced again. Any other "%" is kept as
// it is ("46 %"), as Qt's QString::arg keeps it.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// The folder of the catalogs for a program whose executable lies in
// programFolder: the build tree's "locale" folder beside the executable when
// there is one, else the installed <prefix>/share/locale.
std::string CatalogFolder(const std::string& programFolder);

// Takes the user's locale from the environment (LC_ALL, LC_MESSAGES, LANG;
// LANGUAGE for a list of languages) and binds the domain to catalogFolder,
// its texts handed out in UTF-8 whatever the locale's character set.
void StartTranslations(const std::string& catalogFolder);

// The language texts are shown in, as gettext picks it: the first of
// LANGUAGE's list, else the locale of LC_MESSAGES without its character set
// ("pt_BR", "de_DE", "ar_EG"); empty under C or POSIX, where texts are English.
std::string MessagesLanguage();

// The candidates for a file in language, most exact first: "pt_BR" gives
// "pt_BR" then "pt"; "de_DE@euro" gives "de_DE" then "de".
std::vector<std::string> LanguageCandidates(const std::string& language);

// folder + name + "." + language + extension for the first of language's
// candidates that exists there ("help.pt_BR.html", then "help.pt.html"),
// else folder + name + extension, the English file.
std::string LocalizedFile(const std::string& folder, const std::string& name, const std::string& extension,
                          const std::string& language);

} // namespace vz
