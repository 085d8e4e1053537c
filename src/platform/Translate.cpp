// SPDX-License-Identifier: GPL-3.0-or-later
#include "Translate.h"

#include <libintl.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace vz {

namespace {

// Where the installed executables lie relative to the installed catalogs:
// <prefix>/lib/VeviZarivoz and <prefix>/share/locale.
#ifndef VZ_LOCALE_FROM_PROGRAM
#define VZ_LOCALE_FROM_PROGRAM "../../share/locale"
#endif

// stat follows links, so a link to a folder counts; a name that stat cannot reach counts as no
// folder.
bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string _(const char* text)
{
    // gettext answers "" with the catalog's header.
    return *text == '\0' ? std::string() : std::string(::dgettext(kTextDomain, text));
}

std::string P_(const char* singular, const char* plural, unsigned long n)
{
    return ::dngettext(kTextDomain, singular, plural, n);
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        // Only one digit after '%' is read, and only a digit that names an arg. With args {"a",
        // "b"}, "%2 of %1" gives "b of a", "%3" and "%0" stay as written, and "%10" gives "a0".
        if (c == '%' && next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < args.size()) {
            text += *(args.begin() + (next - '1'));
            // Skips the digit so that it is not copied as well.
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

std::string CatalogFolder(const std::string& programFolder)
{
    std::string folder = programFolder;
    // Without the slash, "/opt/vz" would give "/opt/vzlocale". An empty folder stays empty, so the
    // paths are relative to the working folder.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    if (IsFolder(folder + "locale"))
        return folder + "locale";
    // For "/usr/lib/VeviZarivoz" this gives "/usr/lib/VeviZarivoz/../../share/locale", which the
    // system resolves to "/usr/share/locale".
    return folder + VZ_LOCALE_FROM_PROGRAM;
}

void StartTranslations(const std::string& catalogFolder)
{
    // Without this the program stays in the C locale, and gettext hands out every msgid unchanged.
    std::setlocale(LC_ALL, "");
    ::bindtextdomain(kTextDomain, catalogFolder.c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
    ::textdomain(kTextDomain);
}

std::string MessagesLanguage()
{
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    const std::string locale = current ? current : "C";
    // "C.UTF-8" and the like count as C too.
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
        return {};
    // gettext reads LANGUAGE only when the locale is not C; so does this.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        // LANGUAGE="pt_BR:pt" gives "pt_BR". ":de" starts with an empty entry, so the locale below
        // is used instead.
        const std::string first(list, std::strcspn(list, ":"));
        if (!first.empty())
            return first.substr(0, first.find_first_of(".@"));
    }
    // "de_DE.UTF-8@euro" gives "de_DE".
    return locale.substr(0, locale.find_first_of(".@"));
}

std::vector<std::string> LanguageCandidates(const std::string& language)
{
    std::vector<std::string> candidates;
    // The character set and modifier go first. An empty result yields no candidates, so
    // LocalizedFile falls straight to the English file.
    const std::string plain = language.substr(0, language.find_first_of(".@"));
    if (plain.empty())
        return candidates;
    candidates.push_back(plain);
    if (const std::size_t underscore = plain.find('_'); underscore != std::string::npos)
        candidates.push_back(plain.substr(0, underscore));
    return candidates;
}

std::string LocalizedFile(const std::string& folder, const std::string& name, const std::string& extension,
                          const std::string& language)
{
    for (const std::string& candidate : LanguageCandidates(language)) {
        const std::string path = folder + name + "." + candidate + extension;
        struct stat st {};
        // stat follows links, so a link to a regular file is taken, but a folder under the name is
        // not.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return path;
    }
    return folder + name + extension;
}

} // namespace vz
