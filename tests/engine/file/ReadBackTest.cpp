// SPDX-License-Identifier: GPL-3.0-or-later
// The read-back compares what the device gives back, never what memory
// holds: where a direct read is not trusted, the file's pages are dropped
// first, and pages that stay in memory make it skipped, with the reason.

#include "engine/file/ReadBack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "engine/file/ByteGenerator.h"
#include "platform/FolderHandles.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

constexpr std::uint64_t kState = 12345;
constexpr std::size_t kLength = 64 * 1024;

// A file holding the bytes of a pass that started at kState, flushed.
UniqueFd PassFile(TempDir& dir)
{
    std::vector<std::uint8_t> bytes(kLength);
    ByteGenerator generator;
    generator.SetState(kState);
    generator.Fill(bytes.data(), bytes.size());
    UniqueFd fd(::open((dir / "pass").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(::pwrite(fd.Get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(::fdatasync(fd.Get()), 0);
    return fd;
}

TEST(ReadBack, DropsTheCachedPagesAndReadsTheDevice)
{
    TempDir dir;
    const UniqueFd fd = PassFile(dir);
    std::atomic<bool> stop{false};
    PassBufferPool pool(stop);

    const ReadBackFinding found = ReadBack(fd.Get(), {{0, kLength}}, kState, pool, stop, false);

    EXPECT_EQ(found.kind, ReadBackFinding::Kind::Equal) << found.reason;
}

// Pages mapped by a process cannot be dropped: they are what a read would
// be served from, so nothing is compared.
TEST(ReadBack, PagesThatStayInMemoryMakeItSkipped)
{
    TempDir dir;
    const UniqueFd fd = PassFile(dir);
    void* mapped = ::mmap(nullptr, kLength, PROT_READ, MAP_SHARED, fd.Get(), 0);
    ASSERT_NE(mapped, MAP_FAILED);
    volatile std::uint8_t sum = 0;
    for (std::size_t at = 0; at < kLength; at += 4096)
        sum = sum + static_cast<const std::uint8_t*>(mapped)[at];
    std::atomic<bool> stop{false};
    PassBufferPool pool(stop);

    const ReadBackFinding found = ReadBack(fd.Get(), {{0, kLength}}, kState, pool, stop, false);

    ::munmap(mapped, kLength);
    EXPECT_EQ(found.kind, ReadBackFinding::Kind::Skipped);
    EXPECT_EQ(found.reason, "the file system still held the last pass in memory (its journal had not yet written it "
                            "to its place), so it could not be read from the disk");
}

} // namespace
} // namespace vz::test
