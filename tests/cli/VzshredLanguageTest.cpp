// SPDX-License-Identifier: GPL-3.0-or-later
// The real vzshred in the user's language: its usage error, the C library's
// words for a missing path and its --help in German and French, and exactly
// the English it always printed under C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/Errors.h"
#include "platform/Translate.h"
#include "support/Languages.h"
#include "support/TempDir.h"

// Passed to posix_spawn so the child inherits this process's environment, including the LC_ALL set
// just before the spawn.
extern char** environ;

namespace vz::test {
namespace {

struct Printed {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Rewinds first because the child's writes left the shared file offset at the end; the descriptor
// is closed here, so each may be read once.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// vzshred started with LC_ALL=locale, its settings store a temporary one.
Printed RunVzshred(const std::string& locale, const std::vector<std::string>& args)
{
    TempRegistry store;
    ScopedEnv all("LC_ALL", locale);
    // LANGUAGE is removed for the run, since GNU gettext lets it take precedence over LC_ALL when
    // choosing message catalogs.
    ScopedEnv list("LANGUAGE");
    list.Set(nullptr);
    std::vector<std::string> words = {VZSHRED_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // In-memory files collect the child's output; close-on-exec keeps the originals out of the
    // child, while the dup2 actions give it copies as stdout and stderr.
    const int out = ::memfd_create("vzshred-out", MFD_CLOEXEC);
    const int err = ::memfd_create("vzshred-err", MFD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    Printed printed;
    // If the spawn fails, exitCode stays -1; both streams are still read and come back empty.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A death by signal maps to 1000 plus the signal number, so it can never equal a real exit
        // status.
        printed.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    printed.out = ReadAll(out);
    printed.err = ReadAll(err);
    return printed;
}

const std::string kUsageEnglish = "vzshred: missing path\nTry 'vzshred --help' for more information.\n";
// A path expected not to exist, so the run fails on it with the text for ENOENT.
const std::string kMissing = "/nonexistent/vevizarivoz-test";

// What vzshred must print in locale: the catalog's and the C library's
// words, taken in this process under the same locale.
struct Expected {
    std::string usage;
    std::string missing;
    std::string help;
};

// Computes the expected text in this process under the same locale, so the checks prove vzshred
// uses the catalog and the C library's error text without hard-coding any translation.
Expected ExpectedIn(const std::string& locale)
{
    ScopedLocale language(locale);
    return {Format(_("vzshred: %1\nTry 'vzshred --help' for more information.\n"), {_("missing path")}),
            "vzshred: " + kMissing + ": " + SystemErrorText(ENOENT) + "\n", cli::HelpText()};
}

class VzshredLanguageTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VzshredLanguageTest, SpeaksTheLanguageOfTheLocale)
{
    const std::string locale = GetParam();
    const std::string language = locale.substr(0, 2);
    const Expected expected = ExpectedIn(locale);

    // No path at all is a usage error, exit status 2.
    const Printed usage = RunVzshred(locale, {});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, expected.usage);
    ExpectTranslated(kUsageEnglish, usage.err, language);

    // The path comes first, as in every language, then the system's words.
    const Printed missing = RunVzshred(locale, {kMissing});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, expected.missing);
    ExpectTranslated("vzshred: " + kMissing + ": No such file or directory\n", missing.err, language);

    const Printed help = RunVzshred(locale, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, expected.help);
    // Only the first line of --help is checked for translation, against the English usage line.
    const std::string helpStart = help.out.substr(0, help.out.find('\n'));
    ExpectTranslated("Usage: vzshred [OPTION]... PATH...", helpStart, language);
}

// Test names take the first five characters of the locale, so "de_DE.UTF-8" is named de_DE.
INSTANTIATE_TEST_SUITE_P(Locales, VzshredLanguageTest, ::testing::Values("de_DE.UTF-8", "fr_FR.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

TEST(VzshredEnglishTest, UnderCPrintsWhatItAlwaysPrinted)
{
    const Printed usage = RunVzshred("C", {});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, kUsageEnglish);
    const Printed missing = RunVzshred("C", {kMissing});
    EXPECT_EQ(missing.err, "vzshred: " + kMissing + ": No such file or directory\n");
    const Printed help = RunVzshred("C", {"--help"});
    // Compares through the first blank line, the usage and description, as exact C-locale English;
    // the full text is then matched against HelpText.
    EXPECT_EQ(help.out.substr(0, help.out.find("\n\n") + 2),
              "Usage: vzshred [OPTION]... PATH...\n"
              "  or:  vzshred [OPTION]... [PATH]... [--trash] [--free-space DIR]...\n"
              "Overwrite each file with generated bytes, pass by pass, each pass flushed to\n"
              "the disk; then rename it to a cover name (\"########\") and delete it.\n"
              "Folders are shredded with everything in them, depth first, when -r is given.\n\n");
    EXPECT_EQ(help.out, cli::HelpText());
}

} // namespace
} // namespace vz::test
