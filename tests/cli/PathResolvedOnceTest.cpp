// SPDX-License-Identifier: GPL-3.0-or-later
// The real vzshred under strace: a listed path is resolved by name once, and
// every check before the run and the shred itself go through what that
// resolution opened.

#include "support/TempDir.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vz::test {
namespace {

int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


struct TraceCase {
    const char* title;
    bool folder;  // the listed path is a folder tree (-r)
};

class VzshredTraceTest : public ::testing::TestWithParam<TraceCase> {};

// Every call of the run that names the listed path or the folder that holds
// it (as the user spelled them, with or without a trailing slash) is
// counted, execve aside: one, the open of that folder.
TEST_P(VzshredTraceTest, ResolvesTheListedPathByNameOnce)
{
    if (RunShell("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    TempDir dir;
    TempDir store;
    const std::string folder = dir.MakeDir("holder");
    std::string listed;
    if (GetParam().folder) {
        dir.WriteFile("holder/tree/a", "first");
        dir.WriteFile("holder/tree/sub/b", "second");
        listed = dir / "holder/tree";
    } else {
        listed = dir.WriteFile("holder/file", "content");
    }
    const std::string trace = store / "trace.txt";

    // The leak checker of a sanitizer build cannot work under ptrace.
    const int code = RunShell("cd / && ASAN_OPTIONS=detect_leaks=0 VEVIZARIVOZ_REGISTRY='" + (store / "store.reg") +
                              "' strace -f -qq -s 4096 -o '" + trace + "' '" VZSHRED_EXECUTABLE "' " +
                              (GetParam().folder ? "-r " : "") + "-n 1 '" + listed + "' >/dev/null 2>&1");

    EXPECT_EQ(code, 0);
    struct stat st {};
    EXPECT_NE(::lstat(listed.c_str(), &st), 0) << "still there: " << listed;
    std::ifstream in(trace);
    ASSERT_TRUE(in) << "no trace written";
    std::vector<std::string> byPath;
    for (std::string line; std::getline(in, line);) {
        if (line.find("execve(") != std::string::npos)
            continue;
        for (const std::string& text : QuotedStrings(line)) {
            if (text == listed || text == listed + "/" || text == folder || text == folder + "/") {
                byPath.push_back(line);
                break;
            }
        }
    }
    ASSERT_EQ(byPath.size(), 1u) << ::testing::PrintToString(byPath);
    EXPECT_NE(byPath[0].find("O_PATH"), std::string::npos) << byPath[0];
    EXPECT_NE(byPath[0].find("\"" + folder + "/\""), std::string::npos) << byPath[0];
}

INSTANTIATE_TEST_SUITE_P(, VzshredTraceTest,
                         ::testing::Values(TraceCase{"File", false}, TraceCase{"Folder", true}),
                         [](const ::testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.title); });

} // namespace
} // namespace vz::test
