/*
 * Tests replace_file and write_all, putting scripted_write in the place of the system write call.
 * The writer is a plain function pointer, so its script lives in globals that script() resets
 * before each run. The fixture sets umask 022 for the test and restores the old mask afterwards,
 * so new-file modes are predictable. A fixture folder holds only the files under test, so any
 * temporary left behind shows up in its sorted listing.
 */
#include "durable_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Writer doubles: a plain function pointer carries no state, so the script lives here.
int g_calls = 0;
int g_fail_on_call = -1;
int g_fail_errno = 0;
std::size_t g_chunk = 0;

// Counts every call. The call numbered g_fail_on_call returns -1 with the scripted errno. Every
// other call writes at most g_chunk bytes, or all of them when g_chunk is 0, so the caller must
// loop over short writes.
ssize_t scripted_write(int fd, void const* data, std::size_t size)
{
    int call = g_calls++;
    if (call == g_fail_on_call) {
        errno = g_fail_errno;
        return -1;
    }
    return ::write(fd, data, g_chunk == 0 ? size : std::min(size, g_chunk));
}

// Must run before each replace_file, since the call counter carries over otherwise.
void script(std::size_t chunk, int fail_on_call, int fail_errno)
{
    g_calls = 0;
    g_chunk = chunk;
    g_fail_on_call = fail_on_call;
    g_fail_errno = fail_errno;
}

mode_t mode_of(fs::path const& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    // Keeps the permission bits, including the setuid, setgid and sticky bits, and drops the
    // file-type bits.
    return info.st_mode & 07777;
}

std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DurableFileTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(docs());
        // umask returns the previous mask, which TearDown puts back.
        m_umask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(m_umask);
        TempFolderTest::TearDown();
    }

    // Only the files under test, so a leftover temporary shows in a listing.
    fs::path docs() const { return folder() / "docs"; }

private:
    mode_t m_umask = 0;
};

TEST_F(DurableFileTest, WritesEveryByteThroughShortAndInterruptedWrites)
{
    // i * 7 wraps in char, so the bytes vary and a lost or repeated chunk changes the content.
    std::string bytes(10'000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    struct Case {
        char const* name;
        std::size_t chunk;
        int interrupted_call;
    };
    // Chunk 1 needs 10,000 writes, and chunk 333 needs 31 (30 full ones and a last one of 10
    // bytes). An EINTR on call 0 must be retried from the start. With chunk 4096, call 2 fails
    // after 8,192 bytes are in and must resume with the last 1,808.
    for (auto const& c : { Case { "one byte at a time", 1, -1 }, Case { "odd chunks", 333, -1 },
                          Case { "interrupted first", 0, 0 }, Case { "interrupted midway", 4096, 2 } }) {
        SCOPED_TRACE(c.name);
        auto file = docs() / "data.bin";
        test::write_file(file, "old");
        script(c.chunk, c.interrupted_call, EINTR);
        auto written = replace_file(file, bytes, { .write = scripted_write });
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(test::read_file(file), bytes);
        EXPECT_THAT(names_in(docs()), ::testing::ElementsAre("data.bin"));
    }
}

TEST_F(DurableFileTest, FailedWriteLeavesTheOriginalAndNoTemporary)
{
    auto file = docs() / "report.docx";
    test::write_file(file, "the user's document");
    // Chunks of 5 bytes with call 3 failing: 15 of the 100 bytes have gone to the temporary when
    // ENOSPC hits.
    script(5, 3, ENOSPC);
    auto written = replace_file(file, std::string(100, 'x'), { .write = scripted_write });
    ASSERT_FALSE(written);
    // The error names the target file and the system's text for the errno.
    EXPECT_THAT(written.error(), HasSubstr(file.string()));
    EXPECT_THAT(written.error(), HasSubstr(std::strerror(ENOSPC)));
    EXPECT_EQ(test::read_file(file), "the user's document");
    // Only the original remains, so the partial temporary was removed.
    EXPECT_THAT(names_in(docs()), ::testing::ElementsAre("report.docx"));
}

TEST_F(DurableFileTest, ReplacedFileKeepsItsModeAndNewFileGetsTheDefault)
{
    // 0640 differs from what a fresh file gets (0644 under umask 022), so a lost mode shows.
    auto kept = docs() / "kept.txt";
    test::write_file(kept, "old");
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    ASSERT_TRUE(replace_file(kept, "new"));
    EXPECT_EQ(test::read_file(kept), "new");
    // Replacing keeps the existing mode rather than the default a new file gets.
    EXPECT_EQ(mode_of(kept), 0640u);

    auto fresh = docs() / "fresh.txt";
    ASSERT_TRUE(replace_file(fresh, "first"));
    EXPECT_EQ(mode_of(fresh), 0644u);

    auto secret = docs() / "secret.json";
    // new_file_mode applies only when no file exists yet.
    ASSERT_TRUE(replace_file(secret, "{}", { .new_file_mode = 0600 }));
    EXPECT_EQ(mode_of(secret), 0600u);
}

// With a fixed temporary name, a leftover file there is overwritten. A folder in the way makes the
// call fail, and both the folder and the target are left as they were.
TEST_F(DurableFileTest, FixedTemporaryReplacesALeftoverButNotAFolderInTheWay)
{
    auto file = docs() / "store.json";
    auto temporary = docs() / "store.json.tmp";
    test::write_file(file, "old");

    test::write_file(temporary, "half of a crashed write");
    ASSERT_TRUE(replace_file(file, "new", { .temporary = temporary }));
    EXPECT_EQ(test::read_file(file), "new");
    EXPECT_FALSE(fs::exists(temporary));

    fs::create_directories(temporary / "inside");
    auto written = replace_file(file, "newer", { .temporary = temporary });
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error(), HasSubstr(file.string()));
    EXPECT_EQ(test::read_file(file), "new");
    EXPECT_TRUE(fs::exists(temporary / "inside"));
}

TEST_F(DurableFileTest, MissingFolderIsAnErrorNamingTheFile)
{
    auto file = docs() / "gone" / "file.txt";
    auto written = replace_file(file, "bytes");
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error(), HasSubstr(file.string()));
    // Writing into a folder that does not exist fails with ENOENT, and the error names the file.
    EXPECT_THAT(written.error(), HasSubstr(std::strerror(ENOENT)));
}

TEST(WriteAll, ReportsTheErrnoOfTheFailingCall)
{
    // Chunk 2 and a failure on call 1: "ab" reaches the pipe, then the second call fails with EIO,
    // which write_all returns as its result.
    script(2, 1, EIO);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(write_all(fds[1], "abcdef", scripted_write), EIO);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace vz
