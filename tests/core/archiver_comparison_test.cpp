/*
 * Tests archiver comparison and the parts it is built from: the archiver runs, the ratio text, the
 * archive check and the program runner. Shell scripts placed in a temporary bin folder stand in
 * for rar, rk and bzip, each writing a chosen number of bytes where that archiver's archive would
 * go. A RecordingObserver collects every observer call as one string, so each test can compare the
 * whole sequence or its last events against a fixed list. ProgramRunner tests run twice, with and
 * without process descriptors, and DescriptorsLeft limits open descriptors so that the archive
 * check's read failures can be forced.
 */
#include "dctlab/archiver_comparison.h"

#include "dctlab/archive_check.h"
#include "dctlab/error.h"
#include "run/archiver_process.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <span>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dctlab {
namespace {

// Gives the upper-case label used inside recorded events. Any value other than the three archivers
// gives "?".
const char* Name(Archiver a)
{
    switch (a) {
    case Archiver::Rar:
        return "RAR";
    case Archiver::Rk:
        return "RK";
    case Archiver::Bzip:
        return "BZIP";
    }
    return "?";
}

// Everything the comparison shows, in the order it shows it.
class RecordingObserver : public RunObserver {
public:
    // Each override appends one string that starts with the kind of call, so a whole run can be
    // checked against a single vector in call order.
    void SetMaxValue(int value) override { events.push_back("max " + std::to_string(value)); }
    void SetProgress(int value) override { events.push_back("progress " + std::to_string(value)); }
    void StatusLine(const std::string& message) override { events.push_back("status " + message); }
    // The time text itself is dropped because it varies from run to run. Only which archiver was
    // timed is recorded.
    void ArchiverTimed(Archiver a, const std::string&) override
    {
        events.push_back(std::string("time ") + Name(a));
    }
    void RatioMeasured(Archiver a, const std::string& text) override
    {
        events.push_back(std::string("ratio ") + Name(a) + " " + text);
    }
    // All calls in arrival order. The failure test clears this between cases because the observer
    // lives as long as the fixture.
    std::vector<std::string> events;
};

// Shell scripts standing in for the archivers, each leaving an archive of a chosen size.
constexpr const char* kRar = "#!/bin/sh\nhead -c 200 \"$4\" > \"$3\"\n";
// From the argument order checked below, rk gets "-mx archive input", so $3 is the .dct and $2 the
// archive. rar gets "a -m3 archive input", so kRar reads $4 and writes $3.
constexpr const char* kRk = "#!/bin/sh\nhead -c 100 \"$3\" > \"$2\"\n";
// bzip gets "input -z" and leaves its archive beside the input under the input's name plus ".bz2".
constexpr const char* kBzip = "#!/bin/sh\nhead -c 400 \"$1\" > \"$1.bz2\"\n";

// Each test gets a programs folder with an empty bin and a data folder holding snd/aCompress.dct.
class Comparison : public testing::Test {
protected:
    Comparison()
    {
        std::filesystem::create_directory(programs_ / "bin");
        std::filesystem::create_directory(data_ / "snd");
        dct_ = data_ / "snd" / "aCompress.dct";
        // 1000 bytes of 7, so head -c 200, 100 and 400 always get the full count. This gives
        // archives of exactly those sizes.
        test::WriteBytes(dct_, std::vector<std::uint8_t>(1000, 7));
    }

    // Overwrites any earlier script of that name and sets mode 0755 so it can be executed.
    void Program(const char* name, const std::string& script)
    {
        const auto path = programs_ / "bin" / name;
        std::ofstream(path) << script;
        chmod(path.c_str(), 0755);
    }

    // Returns the Error message, or "" when the comparison finished. The options make the programs
    // come only from this bin folder, with no PATH search.
    std::string Compare(std::int64_t dataByteCount = 656)
    {
        try {
            CompareArchivers(dct_, dataByteCount, observer_, { programs_ / "bin", false });
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    }

    test::TempDir programs_, data_;
    std::filesystem::path dct_;
    RecordingObserver observer_;
};

TEST_F(Comparison, RunsRarRkBzipThenMeasuresBzipRarRk)
{
    Program("rar", kRar);
    Program("rk", kRk);
    Program("bzip", kBzip);
    // 656 makes the source 700 bytes. With archives of 200, 100 and 400 bytes, this gives RAR
    // 700/200 = 3.5, RK 700/100 = 7 and BZIP 700/400 = 1.75.
    EXPECT_EQ(Compare(656), ""); // a source of 700 bytes
    // The archivers run in the order RAR, RK, BZIP, with progress 10, 90 and 100 after each. The
    // ratios are then measured in a different order: BZIP, RAR, RK.
    const std::vector<std::string> expected {
        "max 100",
        "progress 0",
        "status Выполняется архивация с помощью RAR",
        "progress 10",
        "time RAR",
        "status Выполняется архивация с помощью RK",
        "progress 90",
        "time RK",
        "status Выполняется архивация с помощью BZIP",
        "progress 100",
        "time BZIP",
        "ratio BZIP 1.75",
        "ratio RAR 3.5",
        "ratio RK 7",
    };
    EXPECT_EQ(observer_.events, expected);
    // The archivers read the .dct but must not remove or replace it.
    EXPECT_TRUE(std::filesystem::exists(dct_)) << "the input must survive";
}

// Verification is asked for: without the expected bytes nothing is decompressed; with them each
// archive is checked against those bytes (not against the .dct on disk), in its slot's format.
TEST_F(Comparison, VerifiesEachArchiveAgainstTheGivenBytesOnlyWhenAsked)
{
    // Both rar and rk copy the input's first bytes rather than archiving it. Their checks fail in
    // every case, even when the bytes match.
    Program("rar", kRar); // a copy of the input: not a 7z archive
    Program("rk", kRk);
    // The real bzip2 is used, so only the BZIP slot holds a genuine archive of the 1000 bytes.
    Program("bzip", "#!/bin/sh\nbzip2 -c \"$1\" > \"$1.bz2\"\n");
    const std::vector<std::uint8_t> written(1000, 7);
    std::vector<std::uint8_t> other = written;
    other.back() = 8;
    // "other" differs from the file on disk only in its last byte. Its case failing shows that the
    // check uses the bytes passed in, not the .dct.
    const struct {
        const char* name;
        std::optional<std::span<const std::uint8_t>> expected;
        bool bzipVerified;
    } cases[] = {
        { "not asked", std::nullopt, false },
        { "the bytes written", written, true },
        { "other bytes", other, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the optional expected bytes. With nullopt, no archive is
        // decompressed and every verified flag stays false.
        const ArchiverComparison result
            = CompareArchivers(dct_, 956, observer_, { programs_ / "bin", false }, c.expected);
        EXPECT_EQ(result[Archiver::Bzip].verified, c.bzipVerified);
        EXPECT_FALSE(result[Archiver::Rar].verified);
        EXPECT_FALSE(result[Archiver::Rk].verified);
    }
}

// A folder named like the RK archive stops the run before RAR starts. Only "max 100" and "progress
// 0" are recorded, and the folder is not removed.
TEST_F(Comparison, AFolderWithAnArchivesNameIsKeptAndNamedBeforeAnyArchiverStarts)
{
    Program("rar", kRar);
    Program("rk", kRk);
    Program("bzip", kBzip);
    const auto folder = data_ / "snd" / "aCompress.rk";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Compare(), "Папка с именем архива мешает его записи: " + folder.string());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(observer_.events, (std::vector<std::string> { "max 100", "progress 0" }));
}

TEST_F(Comparison, FailuresEndTheComparisonWhereTheArchiveIsMeasured)
{
    const struct {
        const char* name;
        const char* rar;
        const char* rk;
        const char* bzip;
        const char* error;
        // Only the last events are compared. Earlier ones, such as the max and the first progress,
        // are the same in every case.
        std::vector<std::string> tail; // the last events
    } cases[] = {
        { "rar missing", nullptr, kRk, kBzip, "File not found",
            { "status Выполняется архивация с помощью RAR",
                "status Ошибка: Не удалось запустить процесс", "progress 10", "time RAR",
                "status Выполняется архивация с помощью RK", "progress 90", "time RK",
                "status Выполняется архивация с помощью BZIP", "progress 100", "time BZIP",
                "ratio BZIP 1.75" } },
        { "bzip missing", kRar, kRk, nullptr, "File not found",
            { "status Выполняется архивация с помощью BZIP",
                "status Ошибка: Не удалось запустить процесс ", "progress 100", "time BZIP" } },
        { "rk writes nothing", kRar, "#!/bin/sh\nexit 0\n", kBzip, "File not found",
            { "ratio BZIP 1.75", "ratio RAR 3.5" } },
        { "rk writes an empty archive", kRar, "#!/bin/sh\n: > \"$2\"\n", kBzip,
            "Floating point division by zero", { "ratio BZIP 1.75", "ratio RAR 3.5" } },
        { "rar crashes", "#!/bin/sh\nkill -SEGV $$\n", kRk, kBzip, "File not found",
            { "time BZIP", "ratio BZIP 1.75" } },
    };
    // bin is rebuilt and the events cleared each time, so no case sees a script or an event left
    // by the case before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(programs_ / "bin");
        std::filesystem::create_directory(programs_ / "bin");
        observer_.events.clear();
        if (c.rar)
            Program("rar", c.rar);
        if (c.rk)
            Program("rk", c.rk);
        if (c.bzip)
            Program("bzip", c.bzip);
        // An archive left by an earlier run is deleted, never measured.
        for (Archiver a : { Archiver::Rar, Archiver::Rk, Archiver::Bzip })
            test::WriteBytes(ArchiveFileName(a, dct_), std::vector<std::uint8_t>(10, 1));
        // "File not found" comes from measuring an archive that is absent. This shows that the
        // stale 10-byte archives were deleted before the run. An empty RK archive gives a division
        // by zero instead.
        EXPECT_EQ(Compare(), c.error);
        // Checked first so that the subtraction below cannot start before the beginning of the
        // vector.
        ASSERT_GE(observer_.events.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(
                      observer_.events.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                      observer_.events.end()),
            c.tail);
    }
}

// Paths with quotes, $( ), spaces, a leading dash and non-ASCII letters must reach the archivers
// unchanged.
TEST_F(Comparison, PathsReachTheProgramsAsSingleArgumentsWithoutAShell)
{
    // Each stand-in writes its arguments, one per line, then a small archive.
    const std::string record = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/args\"\n";
    Program("rar", record + "echo x > \"$3\"\n");
    Program("rk", record + "echo x > \"$2\"\n");
    Program("bzip", record + "echo x > \"$1.bz2\"\n");
    // If any shell ever expanded this folder name, the $(touch pwned) in it would create
    // data_/pwned.
    const auto folder = data_ / "it's a \"dir\" $(touch pwned); x";
    std::filesystem::create_directory(folder);
    dct_ = folder / "-звук Compress.dct";
    test::WriteBytes(dct_, std::vector<std::uint8_t>(10, 7));
    EXPECT_EQ(Compare(), "");
    const std::string d = dct_.string();
    // Strips ".dct", leaving the stem that the .rar and .rk archive names are built on.
    const std::string base = d.substr(0, d.size() - 4);
    // rar, rk and bzip lines, in the order they ran. Each path is one line, so no argument was
    // split or quoted.
    const std::string expected = "a\n-m3\n" + base + ".rar\n" + d + "\n" + "-mx\n" + base + ".rk\n"
        + d + "\n" + d + "\n-z\n";
    const auto args = test::ReadBytes(programs_ / "bin" / "args");
    EXPECT_EQ(std::string(args.begin(), args.end()), expected);
    // Absence of pwned shows the command substitution was never run.
    EXPECT_FALSE(std::filesystem::exists(data_ / "pwned"));
}

TEST(FindArchiver, PrefersTheProgramsOwnFolderToThePath)
{
    test::TempDir own, onPath;
    // PATH is narrowed to onPath for the test and put back at the end. Only the onPath folder can
    // then match.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", onPath.path().c_str(), 1);
    // Neither folder has rk yet, so the search returns nothing.
    EXPECT_FALSE(FindArchiver(Archiver::Rk, { own.path(), true }).has_value());
    for (const auto* folder : { &onPath, &own }) {
        std::ofstream(*folder / "rk") << "#!/bin/sh\n";
        chmod((*folder / "rk").c_str(), 0755);
    }
    // With rk in both places, the program's own folder wins.
    EXPECT_EQ(FindArchiver(Archiver::Rk, { own.path(), true }), own / "rk");
    std::filesystem::remove(own / "rk");
    // With the own copy removed, the PATH copy is found because the option's second field allows
    // the PATH search.
    EXPECT_EQ(FindArchiver(Archiver::Rk, { own.path(), true }), onPath / "rk");
    // With the PATH search off, the copy on PATH is ignored.
    EXPECT_FALSE(FindArchiver(Archiver::Rk, { own.path(), false }).has_value());
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(Comparison, HowEachProgramEndedIsRecordedAndTheWindowsSequenceKept)
{
    // rar writes its archive and then exits with status 3. rk writes its archive and then sends
    // itself SIGTERM.
    Program("rar", "#!/bin/sh\nhead -c 200 \"$4\" > \"$3\"\nexit 3\n");
    Program("rk", "#!/bin/sh\nhead -c 100 \"$3\" > \"$2\"\nkill -TERM $$\n");
    Program("bzip", kBzip);
    ArchiverComparison result;
    // An archiver's bad ending is not an error for the comparison. It is only kept in waitStatus.
    ASSERT_NO_THROW(result = CompareArchivers(dct_, 656, observer_, { programs_ / "bin", false }));
    EXPECT_EQ(ProgramEndText(result[Archiver::Rar].waitStatus), "exited with status 3");
    EXPECT_EQ(ProgramEndText(result[Archiver::Rk].waitStatus), "was killed by signal 15 (SIGTERM)");
    EXPECT_EQ(ProgramEndText(result[Archiver::Bzip].waitStatus), "");
    // What the window shows does not depend on it: the archives are measured as before.
    EXPECT_EQ(observer_.events.back(), "ratio RK 7");
}

// The program runner on its own, with and without the kernel's process descriptors.
class ProgramRunner : public testing::TestWithParam<bool> {
protected:
    // GetParam() selects whether process descriptors are used. The destructor turns them back on
    // so that tests after this suite run with the default.
    ProgramRunner() { detail::UseProcessDescriptors(GetParam()); }
    ~ProgramRunner() override { detail::UseProcessDescriptors(true); }
    // Each call rewrites the same "program" file with a /bin/sh line followed by the given body,
    // and makes it executable.
    std::filesystem::path Script(const std::string& body)
    {
        const auto path = dir_ / "program";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    test::TempDir dir_;
};

TEST_P(ProgramRunner, ReportsHowTheProgramEnded)
{
    const struct {
        const char* body;
        bool started;
        const char* end;
    } cases[] = {
        { "exit 0\n", true, "" },
        { "exit 7\n", true, "exited with status 7" },
        { "kill -SEGV $$\n", true, "was killed by signal 11 (SIGSEGV)" },
        // The interrupts reach the program at their defaults, whatever the caller set.
        { "kill -PIPE $$\n", true, "was killed by signal 13 (SIGPIPE)" },
    };
    // Each script runs to its end with a stop predicate that never fires. Only the way it ended
    // differs, shown by ProgramEndText: "" for status 0.
    for (const auto& c : cases) {
        const detail::ProgramEnd end
            = detail::RunProgramToEnd(Script(c.body), {}, [] { return false; });
        EXPECT_TRUE(end.started) << c.body;
        EXPECT_FALSE(end.stopped) << c.body;
        EXPECT_EQ(ProgramEndText(end.waitStatus), c.end) << c.body;
    }
    // A program that cannot be executed is not started, with the reason.
    const auto plain = dir_ / "not-executable";
    test::WriteBytes(plain, std::vector<std::uint8_t>(4, 'x'));
    // A file without execute permission fails to start, and startError holds EACCES. A path that
    // does not exist gives ENOENT.
    const detail::ProgramEnd refused = detail::RunProgramToEnd(plain, {});
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.startError, EACCES);
    EXPECT_EQ(detail::RunProgramToEnd(dir_ / "none", {}).startError, ENOENT);
}

TEST_P(ProgramRunner, AStopKillsTheProgramAndWaitsForIt)
{
    const auto pidFile = dir_ / "pid";
    // exec makes sleep take over the shell's pid, so the pid written to the file is the process
    // that gets killed.
    const auto program = Script("echo $$ > '" + pidFile.string() + "'\nexec sleep 30\n");
    std::atomic<bool> stop { false };
    // Waits until the pid file has content, so the stop happens only after the program is running.
    std::thread stopper([&] {
        while (!std::filesystem::exists(pidFile) || std::filesystem::file_size(pidFile) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
    });
    const detail::ProgramEnd end
        = detail::RunProgramToEnd(program, {}, [&] { return stop.load(); });
    stopper.join();
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(ProgramEndText(end.waitStatus), "was killed by signal 9 (SIGKILL)");
    const auto text = test::ReadBytes(pidFile);
    const pid_t pid = std::stoi(std::string(text.begin(), text.end()));
    // kill with signal 0 also succeeds for a zombie. Failure here shows the child was reaped as
    // well as killed.
    EXPECT_NE(::kill(pid, 0), 0) << "the program was waited for";
}

// The program's standard descriptors are the null device, and no other descriptor of the
// caller's (a lock, a file being written) reaches it.
TEST_P(ProgramRunner, TheProgramGetsNoDescriptorOfTheCaller)
{
    // open without O_CLOEXEC would normally be inherited across exec.
    const int opened = ::open(dir_.path().c_str(), O_RDONLY); // not close-on-exec
    ASSERT_GE(opened, 0);
    // 47 stands apart from the standard descriptors, so finding it in the child's listing could
    // only mean it was inherited.
    constexpr int kMine = 47;
    ASSERT_EQ(::dup2(opened, kMine), kMine);
    ::close(opened);
    const auto listing = dir_ / "fds";
    // The script lists its own open descriptors and then appends the target of descriptor 2, which
    // makes that target the last line.
    const auto program = Script("ls /proc/$$/fd > '" + listing.string()
        + "'\nreadlink /proc/$$/fd/2 >> '" + listing.string() + "'\n");
    const detail::ProgramEnd end = detail::RunProgramToEnd(program, {});
    ::close(kMine);
    EXPECT_TRUE(end.started);
    std::vector<std::string> lines;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string all;
    for (const auto& line : lines)
        all += line + " ";
    // 47 must be absent from the child's descriptors even though it is not close-on-exec.
    EXPECT_EQ(std::ranges::find(lines, std::to_string(kMine)), lines.end()) << all;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "/dev/null") << all;
}

// Names the two instantiations after the parameter so a failure shows which mode it came from.
INSTANTIATE_TEST_SUITE_P(Pidfd, ProgramRunner, testing::Values(true, false),
    [](const testing::TestParamInfo<bool>& param) {
        return param.param ? "WithPidfd" : "WithoutPidfd";
    });

// The message names the folder searched, and adds "nor on PATH" only when the PATH search is on.
// An empty folder stands for the folder of this program's own executable.
TEST(FindArchiver, WhatWasNotFoundIsNamed)
{
    EXPECT_EQ(ArchiverNotFoundText(Archiver::Rk, { "/nowhere", true }),
        "archiver program rk not found in /nowhere nor on PATH");
    EXPECT_EQ(ArchiverNotFoundText(Archiver::Bzip, { "/nowhere", false }),
        "archiver program bzip not found in /nowhere");
    // This program's own folder, from /proc.
    EXPECT_EQ(ArchiverNotFoundText(Archiver::Rar, { {}, true }),
        "archiver program rar not found in "
            + std::filesystem::read_symlink("/proc/self/exe").parent_path().string()
            + " nor on PATH");
}

// The file form of the check reads the expected bytes alongside the archive's and asks the stop
// before each piece, so a stop ends even a long check at once.
TEST(ArchiveCheck, TheFileFormComparesEveryByteAndStopsWithinAPiece)
{
    test::TempDir dir;
    // 300000 samples of two bytes each give 600000 bytes. This is enough to be read in several
    // pieces.
    const auto noise = test::NoiseSamples(300000);
    std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(noise.data()),
        reinterpret_cast<const std::uint8_t*>(noise.data()) + noise.size() * 2);
    test::WriteBytes(dir / "a.dct", bytes);
    const std::string command
        = "bzip2 -c '" + (dir / "a.dct").string() + "' > '" + (dir / "a.dct.bz2").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto archive = dir / "a.dct.bz2";
    // The file form and the in-memory form agree for the real archive.
    EXPECT_TRUE(ArchiveHoldsFile(Archiver::Bzip, archive, dir / "a.dct"));
    EXPECT_TRUE(ArchiveHolds(Archiver::Bzip, archive, bytes));
    // Under the RAR slot, the same bzip2 archive does not count as holding the file.
    EXPECT_FALSE(ArchiveHoldsFile(Archiver::Rar, archive, dir / "a.dct"))
        << "not its slot's format";
    // Three near misses, each written to other.dct: a flipped last byte, one byte short and one
    // byte extra. Each must fail in both forms.
    const struct {
        const char* name;
        std::vector<std::uint8_t> expected;
    } others[] = {
        { "last byte differs",
            [&] {
                auto b = bytes;
                b.back() ^= 1;
                return b;
            }() },
        { "one byte short", { bytes.begin(), bytes.end() - 1 } },
        { "one byte more",
            [&] {
                auto b = bytes;
                b.push_back(0);
                return b;
            }() },
    };
    for (const auto& other : others) {
        test::WriteBytes(dir / "other.dct", other.expected);
        EXPECT_FALSE(ArchiveHoldsFile(Archiver::Bzip, archive, dir / "other.dct")) << other.name;
        EXPECT_FALSE(ArchiveHolds(Archiver::Bzip, archive, other.expected)) << other.name;
    }
    // The predicate returns true on its third call. The check ends there with false, having asked
    // exactly three times.
    int asked = 0;
    EXPECT_FALSE(
        ArchiveHoldsFile(Archiver::Bzip, archive, dir / "a.dct", [&] { return ++asked > 2; }));
    EXPECT_EQ(asked, 3) << "asked before each piece, and ended at the first true";
}

// Leaves this process exactly `free` descriptors: lowers the soft limit a little above the
// highest one open and fills the rest below it; both are undone when it goes.
class DescriptorsLeft {
public:
    // For example, if 20 is the highest open descriptor, the soft limit becomes 36. Descriptors on
    // /dev/null are then opened until open fails. Closing `free` of them leaves exactly that many
    // numbers below the limit.
    explicit DescriptorsLeft(int free)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit low = saved_;
        // Setting the limit above the highest open descriptor keeps every descriptor already open
        // valid.
        low.rlim_cur = static_cast<rlim_t>(highest) + 16;
        ::setrlimit(RLIMIT_NOFILE, &low);
        // Stops at the first failed open, which means no descriptor is left under the lowered
        // limit.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            filled_.push_back(fd);
        // Stops early if fewer were filled than asked for, so it never pops an empty vector.
        for (int i = 0; i < free && !filled_.empty(); ++i) {
            ::close(filled_.back());
            filled_.pop_back();
        }
    }
    // Closes the fillers before restoring the saved limit, so the process returns to its state
    // before the constructor.
    ~DescriptorsLeft()
    {
        for (const int fd : filled_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsLeft(const DescriptorsLeft&) = delete;
    DescriptorsLeft& operator=(const DescriptorsLeft&) = delete;

private:
    rlimit saved_ {};
    std::vector<int> filled_;
};

// A check that cannot run is an error naming the file it could not read and why, never a "does
// not hold": a file that is gone, or no descriptor left for one of the two files.
TEST(ArchiveCheck, ACheckThatCannotRunIsAnErrorNamingTheFile)
{
    // 5000 bytes of 7 are compressed with the real bzip2, so the archive is genuine and only
    // reading it can fail.
    test::TempDir dir;
    const std::vector<std::uint8_t> bytes(5000, 7);
    test::WriteBytes(dir / "a.dct", bytes);
    const std::string command
        = "bzip2 -c '" + (dir / "a.dct").string() + "' > '" + (dir / "a.dct.bz2").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto archive = dir / "a.dct.bz2", expected = dir / "a.dct";
    const auto head = "cannot check " + archive.string() + ": cannot read ";
    const struct {
        const char* what;
        std::filesystem::path archive, expected;
        int free; // descriptors left; -1: no limit
        std::string error;
    } cases[] = {
        { "the expected file is gone", archive, dir / "gone.dct", -1,
            head + (dir / "gone.dct").string() + ": no such file or directory" },
        { "the archive is gone", dir / "gone.bz2", expected, -1,
            "cannot check " + (dir / "gone.bz2").string() + ": no such file or directory" },
        { "no descriptor for the expected file", archive, expected, 0,
            head + expected.string() + ": too many open files" },
        { "no descriptor for the archive", archive, expected, 1,
            "cannot check " + archive.string() + ": too many open files" },
    };
    // The limit is inside the try block, so it is undone before the catch runs and before the next
    // case. An exception from the constructor is recorded like one from the check.
    for (const auto& c : cases) {
        std::string error = "(no error)";
        try {
            std::optional<DescriptorsLeft> limit;
            if (c.free >= 0)
                limit.emplace(c.free);
            ArchiveHoldsFile(Archiver::Bzip, c.archive, c.expected);
        } catch (const Error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.what;
    }
    // The form with the bytes in memory says the same of an archive it cannot read.
    EXPECT_THROW(ArchiveHolds(Archiver::Bzip, dir / "gone.bz2", bytes), Error);
    // The final call succeeds without a limit, which shows every DescriptorsLeft restored the
    // limit and closed its fillers.
    EXPECT_TRUE(ArchiveHoldsFile(Archiver::Bzip, archive, expected)) << "nothing left limited";
}

// The ratio is source over archive with two decimals, ties to even and trailing zeros dropped. For
// example, 700/196 = 3.5714 gives 3.57, 100/800 = 0.125 gives 0.12 and 5/2 gives 2,5 with a comma.
TEST(RatioText, RoundsTiesToEvenAndDropsTrailingZeros)
{
    const struct {
        std::int64_t source, archive;
        const char* separator;
        const char* text;
    } cases[] = {
        { 700, 196, ".", "3.57" }, // 357.14...
        { 100, 800, ".", "0.12" }, // 12.5 exactly goes to the even 12
        { 800, 200, ".", "4" },
        { 5, 2, ",", "2,5" },
        { 700, 196, ",", "3,57" },
        { 318000000, 1, ".", "318000000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RatioText(c.source, c.archive, c.separator), c.text)
            << c.source << "/" << c.archive;
    // An archive of zero bytes gives an Error instead of a text.
    EXPECT_THROW(RatioText(700, 0, "."), Error);
}

} // namespace
} // namespace dctlab
