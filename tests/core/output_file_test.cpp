// The output files' promises on their failure paths: the named fallback, a pair's rollback and
// its failure, a process killed at each step of a pair's commit, interrupts during a commit.
#include "io/output_file.h"

#include "dctlab/atomic_output.h"

#include "common/interrupted_calls.h"
#include "common/parallel.h"
#include "dctlab/compression_run.h"
#include "dctlab/error.h"
#include "io/owned_descriptor.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dctlab::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text)
{
    return { text.begin(), text.end() };
}

// Restores the seams whatever a test did with them.
class Seamed : public testing::Test {
protected:
    void TearDown() override { Seams() = OutputFileSeams {}; }

    std::filesystem::path Compressed() const { return dir_ / "aCompress.dct"; }
    std::filesystem::path Restored() const { return dir_ / "aRestore.wav"; }

    // Writes the pair (c, r) through CommitRestoredThenCompressed.
    void CommitTexts(const std::string& c, const std::string& r)
    {
        PendingFile compressed(Compressed());
        PendingFile restored(Restored());
        compressed.Write(Text(c));
        restored.Write(Text(r));
        CommitRestoredThenCompressed(restored, compressed);
    }

    std::string Contents(const std::filesystem::path& path) const
    {
        if (!std::filesystem::exists(path))
            return "(none)";
        const Bytes bytes = test::ReadBytes(path);
        return { bytes.begin(), bytes.end() };
    }
    std::pair<std::string, std::string> Pair() const
    {
        return { Contents(Compressed()), Contents(Restored()) };
    }
    std::vector<std::string> Temporaries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().filename().string().starts_with(".dctlab-"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    test::TempDir dir_;
};

// Fails the rename calls numbered in `failing` (1-based) with EACCES.
std::atomic<int> renameCalls { 0 };
std::vector<int> failing;
int FailingRename(const char* from, const char* to)
{
    const int call = ++renameCalls;
    if (std::find(failing.begin(), failing.end(), call) != failing.end()) {
        errno = EACCES;
        return -1;
    }
    return ::rename(from, to);
}

TEST_F(Seamed, NamedTemporariesAreUsedWhereUnnamedFilesAreMissingAndLeaveNothing)
{
    Seams().unnamedFiles = false;
    {
        PendingFile dropped(dir_ / "x.csv");
        dropped.Write(Text("never"));
        EXPECT_FALSE(dropped.Unnamed());
        EXPECT_EQ(Temporaries().size(), 1u); // the fallback's hidden name, while it is written
    }
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.csv"));

    WriteFileReplacing(dir_ / "x.csv", Text("head,"), Text("body"));
    EXPECT_EQ(Contents(dir_ / "x.csv"), "head,body");
    CommitTexts("c1", "r1");
    CommitTexts("c2", "r2");
    EXPECT_EQ(Pair(), std::make_pair(std::string("c2"), std::string("r2")));
    EXPECT_TRUE(Temporaries().empty());
}

// The compressed file cannot take its name: the previous restored file is put back (or, with no
// previous pair, the new one removed), in both kinds of pending file.
TEST_F(Seamed, APairWhoseSecondNameCannotBeTakenIsRolledBack)
{
    for (const bool unnamed : { true, false })
        for (const bool previous : { true, false }) {
            SCOPED_TRACE(
                std::string(unnamed ? "unnamed" : "named") + (previous ? ", previous" : ""));
            std::filesystem::remove(Compressed());
            std::filesystem::remove(Restored());
            if (previous)
                CommitTexts("old c", "old r");
            const auto before = Pair();
            Seams().unnamedFiles = unnamed;
            Seams().rename = FailingRename;
            renameCalls = 0;
            // Renames: (named only: both hidden names,) the restored file, the compressed file.
            failing = { unnamed ? 2 : 4 };
            try {
                CommitTexts("new c", "new r");
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), kFileAccessDenied);
            }
            Seams() = OutputFileSeams {};
            EXPECT_EQ(Pair(), before);
            EXPECT_TRUE(Temporaries().empty()) << testing::PrintToString(Temporaries());
        }
}

TEST_F(Seamed, ARollbackThatFailsSaysSoAndTheNextCommitPutsThePreviousPairBack)
{
    CommitTexts("old c", "old r");
    Seams().rename = FailingRename;
    renameCalls = 0;
    failing = { 2, 3 }; // the compressed file's rename and the restored file's way back
    std::string message;
    try {
        CommitTexts("new c", "new r");
    } catch (const Error& e) {
        message = e.what();
    }
    const PairNames names = PairNamesFor(Compressed(), Restored());
    EXPECT_EQ(message,
        std::string(kFileAccessDenied) + "; " + Restored().string()
            + " now holds the new restored file and its previous version could not be put back "
              "from "
            + names.previousRestored.string()
            + " (File access denied): the next run on these files puts the previous pair back");
    EXPECT_EQ(Pair(), std::make_pair(std::string("old c"), std::string("new r")));
    Seams() = OutputFileSeams {};
    RecoverPair(Compressed(), Restored());
    EXPECT_EQ(Pair(), std::make_pair(std::string("old c"), std::string("old r")));
    EXPECT_TRUE(Temporaries().empty());
}

// A process killed before each rename of a commit (and before the hidden names are removed)
// leaves hidden names from which the next recovery rebuilds the previous pair.
int DyingRename(const char* from, const char* to)
{
    if (++renameCalls == failing.front())
        ::_exit(9);
    return ::rename(from, to);
}

TEST_F(Seamed, AProcessKilledAtAnyRenameOfACommitLeavesWhatRecoveryMakesWholeAgain)
{
    for (const bool unnamed : { true, false })
        for (const bool previous : { true, false }) {
            for (int killedAt = 1;; ++killedAt) {
                SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named")
                    + (previous ? ", previous" : "") + ", killed at rename "
                    + std::to_string(killedAt));
                std::filesystem::remove(Compressed());
                std::filesystem::remove(Restored());
                if (previous)
                    CommitTexts("old c", "old r");
                const auto before = Pair();
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    Seams().unnamedFiles = unnamed;
                    Seams().rename = DyingRename;
                    renameCalls = 0;
                    failing = { killedAt };
                    try {
                        CommitTexts("new c", "new r");
                    } catch (...) {
                        ::_exit(2);
                    }
                    ::_exit(0);
                }
                int status = 0;
                ::waitpid(child, &status, 0);
                ASSERT_TRUE(WIFEXITED(status));
                RecoverPair(Compressed(), Restored());
                // The journal's names are gone; the named fallback's own hidden file, named at
                // random while it was written, is what a file system without unnamed files
                // leaves of a killed process.
                for (const std::string& name : Temporaries()) {
                    EXPECT_FALSE(unnamed) << name;
                    EXPECT_EQ(name.size(), std::string(".dctlab-12345678.tmp").size()) << name;
                    std::filesystem::remove(dir_ / name);
                }
                if (WEXITSTATUS(status) == 0) { // no rename left to die at
                    EXPECT_EQ(Pair(), std::make_pair(std::string("new c"), std::string("new r")));
                    EXPECT_GE(killedAt, unnamed ? 3 : 5);
                    break;
                }
                ASSERT_EQ(WEXITSTATUS(status), 9);
                EXPECT_EQ(Pair(), before);
            }
        }
}

// An extra thread that never blocks anything (as a toolkit's threads) would take a signal sent
// to the process while the committing thread blocks it, and end the process between the
// renames. With the deferral, the process ends by that signal only once the pair is whole.
int InterruptedRename(const char* from, const char* to)
{
    if (++renameCalls == 1) {
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ::rename(from, to);
}

TEST_F(Seamed, AnInterruptToTheProcessDuringACommitEndsItOnlyOnceThePairIsWhole)
{
    CommitTexts("old c", "old r");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DeferInterruptsDuringCommits();
        std::thread bystander([] { ::pause(); });
        bystander.detach();
        Seams().rename = InterruptedRename;
        renameCalls = 0;
        try {
            CommitTexts("new c", "new r");
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0); // not reached: the deferred SIGTERM ends the process first
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(Pair(), std::make_pair(std::string("new c"), std::string("new r")));
    EXPECT_TRUE(Temporaries().empty()) << testing::PrintToString(Temporaries());
}

TEST(Interrupts, WorkerThreadsStartWithThemBlocked)
{
    SetWorkerCount(4);
    std::atomic<int> unblocked { 0 }, workers { 0 };
    const pthread_t caller = ::pthread_self();
    ForEachChunk(64, [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // leaves chunks to the workers
        if (::pthread_equal(::pthread_self(), caller))
            return;
        ++workers;
        sigset_t mask;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        for (const int signal : { SIGINT, SIGTERM, SIGHUP })
            if (!sigismember(&mask, signal))
                ++unblocked;
    });
    SetWorkerCount(0);
    EXPECT_GT(workers.load(), 0);
    EXPECT_EQ(unblocked.load(), 0);
    sigset_t mask; // the caller's own mask is as it was
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGINT));
}

// Front ends' outputs go through AtomicOutput: a link is written through, and what cannot be
// replaced by a file (a named pipe here; /dev/null for root) is refused and left as it was.
TEST(AtomicOutputTargets, ALinkIsWrittenThroughAndANamedPipeIsRefused)
{
    const test::TempDir dir;
    test::WriteBytes(dir / "file.csv", Text("old"));
    std::filesystem::create_symlink("file.csv", dir / "link.csv");
    WriteWholeFile(dir / "link.csv", Text("new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_EQ(test::ReadBytes(dir / "file.csv"), Text("new"));

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(AtomicOutput output(dir / "pipe"), Error);
    struct stat status { };
    ASSERT_EQ(::lstat((dir / "pipe").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// The descriptor closes once, whoever ends up owning it; Close() reports close()'s outcome.
TEST(OwnedDescriptor, ClosesOnceWhereverItWentAndReportsAnExplicitClose)
{
    int fd = -1;
    {
        OwnedDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        fd = first.Get();
        ASSERT_TRUE(first.Valid());
        OwnedDescriptor second(std::move(first));
        EXPECT_FALSE(first.Valid()) << "a moved-from descriptor owns nothing";
        EXPECT_EQ(second.Get(), fd);
        OwnedDescriptor third;
        third = std::move(second);
        EXPECT_TRUE(IsOpen(fd)) << "a move closes nothing";
    }
    EXPECT_FALSE(IsOpen(fd)) << "closed when its last owner went";

    OwnedDescriptor explicitly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = explicitly.Get();
    EXPECT_EQ(explicitly.Close(), 0);
    EXPECT_FALSE(explicitly.Valid());
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_EQ(explicitly.Close(), 0) << "nothing left to close";
    OwnedDescriptor none(-1);
    EXPECT_FALSE(none.Valid());
}

// An interrupted call is made again; any other failure, or a success, is returned at once.
TEST(RetryInterrupted, RepeatsOnlyCallsThatFailedWithEintr)
{
    const struct {
        const char* name;
        int interruptions;
        int lastError; // 0: the last call succeeds
        long result;
        int calls;
    } cases[] = {
        { "success at once", 0, 0, 5, 1 },
        { "two interruptions, then success", 2, 0, 5, 3 },
        { "an interruption, then another failure", 1, EIO, -1, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const long result = RetryInterrupted([&]() -> long {
            if (calls++ < c.interruptions) {
                errno = EINTR;
                return -1;
            }
            errno = c.lastError;
            return c.lastError ? -1 : 5;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
        if (c.lastError) {
            EXPECT_EQ(errno, c.lastError);
        }
    }
}

} // namespace
} // namespace dctlab::detail
