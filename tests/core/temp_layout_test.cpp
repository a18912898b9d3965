/*
 * Tests the temporary-folder layout of running instances: ids made of a millisecond time and a
 * process id, the paths built from them, creating and locking an instance folder, the document
 * sequence file, and the sweep that removes folders and logs of ended instances. SweepTest passes
 * a fixed clock to sweep_instances, so each age limit is tested at its exact boundary.
 * run_startup_sweep adds protection for instances that recovery data still names, and it logs what
 * it removed.
 */
#include "temp_layout.h"

#include <fstream>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <unistd.h>

#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Both parts must be non-empty runs of decimal digits joined by a single hyphen, with no sign or
// space; leading zeros are allowed. The first part must fit 64 unsigned bits and the second 32, so
// each maximum parses and one more fails.
TEST(InstanceIdTest, AcceptsOnlyDigitsHyphenDigitsThatFit)
{
    struct Case {
        std::string_view text;
        std::optional<InstanceIdParts> parsed;
    };
    Case const cases[] = {
        { "1765651200123-4242", InstanceIdParts { 1765651200123, 4242 } },
        { "0-0", InstanceIdParts { 0, 0 } },
        { "007-01", InstanceIdParts { 7, 1 } },
        { "18446744073709551615-4294967295", InstanceIdParts { 18446744073709551615ull, 4294967295u } },
        { "18446744073709551616-1", std::nullopt },
        { "1-4294967296", std::nullopt },
        { "abc", std::nullopt },
        { "12-34-56", std::nullopt },
        { "-12", std::nullopt },
        { "12-", std::nullopt },
        { "+12-34", std::nullopt },
        { "12 -34", std::nullopt },
        { "12-34 ", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_instance_id(c.text), c.parsed) << c.text;
}

TEST(InstanceIdTest, IsMillisecondsHyphenProcessId)
{
    EXPECT_EQ(make_instance_id(1765651200123, 4242), "1765651200123-4242");
}

class TempLayoutTest : public test::TempFolderTest { };

// The fixture points TMPDIR at folder()/tmp, and the root follows it.
TEST_F(TempLayoutTest, TempRootFollowsTmpdir)
{
    EXPECT_EQ(temp_root(), folder() / "tmp" / "velora-lite");
}

TEST_F(TempLayoutTest, MediaFolderOfAnIdDependsOnItsShape)
{
    fs::path root = "/r";
    // An id that parses gets its own folder under instances. One that does not, like "../etc",
    // never becomes part of a path, and the call falls back to the root's media folder.
    EXPECT_EQ(instance_media_folder(root, "5-6"), fs::path("/r/instances/5-6/media"));
    EXPECT_EQ(instance_media_folder(root, "../etc"), fs::path("/r/media"));
    EXPECT_EQ(previous_media_folder("/r/instances/5-6", 3), fs::path("/r/instances/5-6/previous/3/media"));
    // Logs sit directly in the root and are named after the id.
    EXPECT_EQ(log_file(root, "5-6"), fs::path("/r/js-debug-5-6.log"));
}

// The id is built from the current time and this process's id, so its time can be no earlier than
// a reading taken just before.
TEST_F(TempLayoutTest, CreatesALockedInstanceFolderNamedByTimeAndProcess)
{
    auto root = temp_root();
    auto before = now_ms();
    auto instance = create_instance_folder(root);

    auto id = parse_instance_id(instance.id);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->process_id, static_cast<std::uint32_t>(::getpid()));
    EXPECT_GE(id->milliseconds, before);
    EXPECT_EQ(instance.folder, root / "instances" / instance.id);
    ASSERT_TRUE(instance.lock);
    EXPECT_TRUE(lock_is_held(instance.folder / "instance.lock"));

    // Dropping the lock object releases the lock, while the lock file itself stays.
    instance.lock.reset();
    EXPECT_FALSE(lock_is_held(instance.folder / "instance.lock"));
}

// The root cannot be created, yet the call still returns a well-formed id, just with no lock.
TEST_F(TempLayoutTest, UnusableRootGivesAnUnlockedFolderWithoutStopping)
{
    // A file where the root's folder should be makes every creation fail.
    write_file(folder() / "blocked", "");
    auto instance = create_instance_folder(folder() / "blocked" / "velora-lite");
    EXPECT_FALSE(instance.lock);
    EXPECT_TRUE(parse_instance_id(instance.id));
}

// Surrounding whitespace is trimmed and a leading '+' is allowed. A minus, trailing characters, an
// empty file, a value past 64 bits or a missing file give nothing. Each row overwrites the same
// doc.seq.
TEST_F(TempLayoutTest, DocumentSequenceFileReadsTrimmedDecimal)
{
    struct Case {
        std::string content;
        std::optional<std::uint64_t> value;
    };
    Case const cases[] = {
        { " 7\n", 7 }, { "1", 1 }, { "+5", 5 }, { "18446744073709551615", 18446744073709551615ull },
        { "18446744073709551616", std::nullopt }, { "x", std::nullopt }, { "7a", std::nullopt }, { "", std::nullopt }, { "-1", std::nullopt },
    };
    for (auto const& c : cases) {
        write_file(folder() / "doc.seq", c.content);
        EXPECT_EQ(read_doc_seq(folder()), c.value) << '"' << c.content << '"';
    }
    fs::remove(folder() / "doc.seq");
    EXPECT_EQ(read_doc_seq(folder()), std::nullopt);
}

// The second write must replace the first, leaving only "42" with no newline and no doc.tmp-seq
// behind. A missing folder is not created; the write just reports failure.
TEST_F(TempLayoutTest, DocumentSequenceWriteReplacesThroughTemporaryFile)
{
    ASSERT_TRUE(write_doc_seq(folder(), 1));
    ASSERT_TRUE(write_doc_seq(folder(), 42));
    EXPECT_EQ(read_file(folder() / "doc.seq"), "42");
    EXPECT_FALSE(fs::exists(folder() / "doc.tmp-seq"));
    EXPECT_FALSE(write_doc_seq(folder() / "missing", 3));
}

class SweepTest : public test::TempFolderTest {
protected:
    // Fixed time against which every age is measured.
    static constexpr std::uint64_t kNow = 1'800'000'000'000;

    fs::path root() const { return folder() / "root"; }

    // Each instance holds one media file, so removal of the whole tree shows. Passing
    // with_lock_file as false leaves out instance.lock.
    fs::path make_instance(std::string const& id, bool with_lock_file = true)
    {
        auto dir = root() / "instances" / id;
        write_file(dir / "media" / "image1.png", "png");
        if (with_lock_file)
            write_file(dir / "instance.lock", "");
        return dir;
    }

    // For example, aged(60'000) gives an id that started 60 seconds before kNow. The pid keeps ids
    // of equal age apart.
    static std::string aged(std::uint64_t age_ms, int pid = 100) { return make_instance_id(kNow - age_ms, pid); }
};

// A folder whose lock is free goes at exactly 60,000 ms of age, and one a millisecond younger
// stays.
TEST_F(SweepTest, RemovesFreeFoldersFromSixtySecondsOn)
{
    auto young = make_instance(aged(59'999, 1));
    auto old = make_instance(aged(60'000, 2));
    auto counts = sweep_instances(root(), {}, kNow);
    EXPECT_TRUE(fs::exists(young));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(counts.folders, 1);
}

// Without a lock file the limit is one day, 86,400,000 ms, and it is again exact.
TEST_F(SweepTest, KeepsFoldersWithoutLockFileForADay)
{
    auto day_minus = make_instance(aged(86'399'999, 1), false);
    auto day = make_instance(aged(86'400'000, 2), false);
    sweep_instances(root(), {}, kNow);
    EXPECT_TRUE(fs::exists(day_minus));
    EXPECT_FALSE(fs::exists(day));
}

// Four things are kept: a folder whose lock is held, an id in the protected set, names that do not
// parse as ids, and a plain file carrying an id name. None of them counts as removed.
TEST_F(SweepTest, KeepsLiveProtectedAndForeignFolders)
{
    auto live = make_instance(aged(3'600'000, 1));
    auto lock = FileLock::acquire(live / "instance.lock");
    ASSERT_TRUE(lock);
    auto protected_id = aged(3'600'000, 2);
    auto kept_for_recovery = make_instance(protected_id);
    // auto with a braced list makes this a std::initializer_list of paths.
    auto foreign = { make_instance("abc"), make_instance("12-34-56"), make_instance("1-x") };
    write_file(root() / "instances" / aged(3'600'000, 3), "a file, not a folder");

    auto counts = sweep_instances(root(), { protected_id }, kNow);
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(kept_for_recovery / "media" / "image1.png"));
    for (auto const& dir : foreign)
        EXPECT_TRUE(fs::exists(dir)) << dir;
    EXPECT_TRUE(fs::exists(root() / "instances" / aged(3'600'000, 3)));
    EXPECT_EQ(counts.folders, 0);
}

// There are sixteen logs of ended instances: pid 7 for 991..1005, plus 995-8. Ordering by
// milliseconds and then process id puts 995-8 between 995-7 and 996-7. So the ten newest are 996-7
// through 1005-7, and the other six (991-7 to 995-7, and 995-8) are removed. The live instance's
// log and names that do not parse are kept and not counted.
TEST_F(SweepTest, KeepsTheTenNewestLogsOfEndedInstancesInNumericOrder)
{
    // Milliseconds 991..1005: numeric order puts 999 below 1000, text order would not.
    for (int ms = 991; ms <= 1005; ++ms)
        write_file(root() / fmt::format("js-debug-{}-7.log", ms), "log");
    // Same milliseconds, higher process id: newer.
    write_file(root() / "js-debug-995-8.log", "log");
    // A live instance's log is never removed, however old.
    write_file(root() / "js-debug-1-9.log", "log");
    auto live = make_instance("1-9");
    auto lock = FileLock::acquire(live / "instance.lock");
    write_file(root() / "js-debug-nope.log", "not an instance log");
    write_file(root() / "js-debug-.log", "too short");

    auto counts = sweep_instances(root(), {}, kNow);

    std::vector<std::string> remaining;
    for (auto const& entry : fs::directory_iterator(root()))
        if (entry.is_regular_file())
            remaining.push_back(entry.path().filename().string());
    std::ranges::sort(remaining);
    EXPECT_THAT(remaining,
                ::testing::UnorderedElementsAre("js-debug-1-9.log", "js-debug-nope.log", "js-debug-.log", "js-debug-996-7.log",
                                                "js-debug-997-7.log", "js-debug-998-7.log", "js-debug-999-7.log", "js-debug-1000-7.log",
                                                "js-debug-1001-7.log", "js-debug-1002-7.log", "js-debug-1003-7.log", "js-debug-1004-7.log",
                                                "js-debug-1005-7.log"));
    EXPECT_EQ(counts.logs, 6);
}

// An id is protected only by a doc.info holding JSON with an "instance" string. Null, text that is
// not JSON, and a folder named doc.info protect nothing. The second run removes nothing, and since
// only removals are logged, test.log still holds just the first line.
TEST_F(SweepTest, StartupSweepProtectsInstancesNamedByRecoveryAndLogsOnlyRemovals)
{
    auto recover = folder() / "data" / "recover";
    auto named = make_instance(make_instance_id(1000, 1));
    auto unnamed = make_instance(make_instance_id(1000, 2));
    write_file(recover / "1000-50" / "doc.info", R"({"name": "a.docx", "instance": "1000-1"})");
    write_file(recover / "1000-51" / "doc.info", R"({"instance": null})");
    write_file(recover / "1000-52" / "doc.info", "not json");
    fs::create_directories(recover / "1000-53" / "doc.info");

    run_startup_sweep(root(), recover);
    EXPECT_TRUE(fs::exists(named));
    EXPECT_FALSE(fs::exists(unnamed));
    EXPECT_EQ(read_file(folder() / "test.log"), "[STARTUP] Removed 1 folders and 0 logs of closed instances\n");

    run_startup_sweep(root(), recover);
    EXPECT_EQ(read_file(folder() / "test.log"), "[STARTUP] Removed 1 folders and 0 logs of closed instances\n");
}

// Both an empty recovery path and a missing one are accepted; the first call already removes the
// old folder.
TEST_F(SweepTest, MissingRecoveryRootProtectsNothing)
{
    auto dir = make_instance(make_instance_id(1000, 1));
    run_startup_sweep(root(), {});
    run_startup_sweep(root(), folder() / "no-such-root");
    EXPECT_FALSE(fs::exists(dir));
}

} // namespace
} // namespace vz
