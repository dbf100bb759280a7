#include "io/output_file.h"

#include "common/interrupted_calls.h"
#include "common/parallel.h"
#include "dctlab/error.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dctlab::detail {

namespace {

// Writes all of `bytes` to `fd`, or throws with the texts for `target`.
void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& target)
{
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = RetryInterrupted([&] { return ::write(fd, p, left); });
        if (written < 0)
            ThrowIoError(errno, target);
        if (written == 0)
            throw Error(kDiskFull);
        p += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::filesystem::path FolderOf(const std::filesystem::path& target)
{
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// How many random hidden names a new file tries before it gives up: a clash is one chance in
// four billion, so running out means something else keeps taking them.
constexpr int kHiddenNameAttempts = 100;

std::filesystem::path TemporaryName(const std::filesystem::path& target)
{
    static thread_local std::mt19937 random { std::random_device {}() };
    char name[32];
    std::snprintf(name, sizeof name, ".dctlab-%08x.tmp", static_cast<unsigned>(random()));
    return FolderOf(target) / name;
}

int Rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const auto rename = Seams().rename ? Seams().rename : ::rename;
    return rename(from.c_str(), to.c_str());
}

bool Exists(const std::filesystem::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0;
}

// Removes `path`; a name that is not there is no failure.
bool Remove(const std::filesystem::path& path)
{
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// --- interrupts during commits ---------------------------------------------------------------

constexpr int kInterrupts[] = { SIGINT, SIGTERM, SIGHUP }; // InterruptSignals()
std::atomic<int> openSections { 0 };
std::atomic<int> deferredSignal { 0 };
static_assert(std::atomic<int>::is_always_lock_free); // read and written in a signal handler

// Ends the process by `signal` as its default action would (async-signal-safe).
void EndBySignal(int signal)
{
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void OnInterrupt(int signal)
{
    // The store comes first: a section that opens after this load sees it and ends the process
    // before it renames anything; one that is open sees it when it closes.
    deferredSignal.store(signal);
    if (openSections.load() == 0)
        EndBySignal(signal);
}

} // namespace

OutputFileSeams& Seams()
{
    static OutputFileSeams seams;
    return seams;
}

CommitSection::CommitSection()
{
    const sigset_t interrupts = InterruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
    openSections.fetch_add(1);
    if (const int signal = deferredSignal.load()) {
        openSections.fetch_sub(1);
        EndBySignal(signal);
    }
}

CommitSection::~CommitSection()
{
    if (openSections.fetch_sub(1) == 1)
        if (const int signal = deferredSignal.load())
            EndBySignal(signal);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

// --- pending files ---------------------------------------------------------------------------

PendingFile::PendingFile(std::filesystem::path target)
    : target_(std::move(target))
{
    // The new file gets the mode any new file gets (0666 less the umask). linkat() can name an
    // O_TMPFILE file without privileges only through /proc/self/fd.
    if (Seams().unnamedFiles && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = OwnedDescriptor(
            ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd_.Valid()) {
            unnamed_ = true;
            return;
        }
        // EISDIR: a kernel older than O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            ThrowIoError(errno, target_);
    }
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        auto name = TemporaryName(target_);
        fd_ = OwnedDescriptor(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (fd_.Valid()) {
            named_ = std::move(name);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    ThrowIoError(errno, target_);
}

PendingFile::~PendingFile()
{
    fd_.Close(); // the file closes before its hidden name is removed
    Discard();
}

void PendingFile::Write(std::span<const std::uint8_t> bytes)
{
    WriteAll(fd_.Get(), bytes, target_);
}

void PendingFile::Finish()
{
    if (::fsync(fd_.Get()) != 0)
        ThrowIoError(errno, target_);
    finished_ = true;
}

bool PendingFile::TryNameAs(const std::filesystem::path& hidden)
{
    if (!finished_)
        Finish();
    if (unnamed_) {
        // rename() needs a name to move: the file gets one only for this moment.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                return false;
            ThrowIoError(errno, target_);
        }
    } else if (Rename(named_, hidden) != 0) {
        ThrowIoError(errno, target_);
    }
    named_ = hidden;
    if (fd_.Close() != 0)
        ThrowIoError(errno, target_);
    return true;
}

void PendingFile::Discard()
{
    if (!named_.empty())
        ::unlink(named_.c_str());
    named_.clear();
}

void PendingFile::Abandon()
{
    named_.clear();
}

void PendingFile::Commit()
{
    const CommitSection section;
    RequireReplaceable(target_);
    if (unnamed_) {
        for (int attempt = 0; attempt < kHiddenNameAttempts && fd_.Valid(); ++attempt)
            TryNameAs(TemporaryName(target_));
        if (fd_.Valid())
            ThrowIoError(EEXIST, target_);
    } else {
        if (!finished_)
            Finish();
        if (fd_.Close() != 0)
            ThrowIoError(errno, target_);
    }
    if (Rename(named_, target_) != 0)
        ThrowIoError(errno, target_);
    named_.clear();
}

// --- pairs -----------------------------------------------------------------------------------

PairNames PairNamesFor(
    const std::filesystem::path& compressed, const std::filesystem::path& restored)
{
    // FNV-1a over both file names: the same for every path that names these two files from the
    // same folders, whatever the folders are called.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&](const std::string& bytes) {
        for (const unsigned char c : bytes) {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
        hash ^= 0xff; // a separator no file name contains
        hash *= 0x100000001b3ull;
    };
    mix(compressed.filename().native());
    mix(restored.filename().native());
    char stem[40];
    std::snprintf(stem, sizeof stem, ".dctlab-%016llx-", static_cast<unsigned long long>(hash));
    return { FolderOf(restored) / (std::string(stem) + "kept.tmp"),
        FolderOf(restored) / (std::string(stem) + "second.tmp"),
        FolderOf(compressed) / (std::string(stem) + "first.tmp") };
}

void RecoverPair(const std::filesystem::path& compressed, const std::filesystem::path& restored)
{
    const PairNames names = PairNamesFor(compressed, restored);
    const bool newRestored = Exists(names.newRestored);
    const bool newCompressed = Exists(names.newCompressed);
    const bool previousRestored = Exists(names.previousRestored);
    if (!newRestored && !newCompressed && !previousRestored)
        return;
    const CommitSection section;
    const auto fail = [](int error, const std::string& what, const std::filesystem::path& path) {
        throw Error("a run ended while it replaced its files, and " + what + " ("
            + IoErrorText(error, path) + "): " + path.string());
    };
    if (!newRestored && newCompressed) {
        // The new restored file was placed alone: the previous one goes back (or, when there
        // was none, the new one goes).
        if (previousRestored) {
            if (Rename(names.previousRestored, restored) != 0) {
                const int error = errno;
                fail(error,
                    "the previous restored file cannot be put back from "
                        + names.previousRestored.string(),
                    restored);
            }
        } else if (!Remove(restored)) {
            const int error = errno;
            fail(error, "a restored file that does not belong to its pair cannot be removed",
                restored);
        }
    }
    // Removed in the reverse order of their making, so that a recovery cut short is still
    // understood by the next one.
    for (const auto* name : { &names.newCompressed, &names.newRestored, &names.previousRestored })
        if (!Remove(*name)) {
            const int error = errno;
            fail(error, "a temporary file cannot be removed", *name);
        }
}

void CommitRestoredThenCompressed(PendingFile& restored, PendingFile& compressed)
{
    const CommitSection section;
    RecoverPair(compressed.Target(), restored.Target());
    RequireReplaceable(restored.Target());
    RequireReplaceable(compressed.Target());
    const PairNames names = PairNamesFor(compressed.Target(), restored.Target());

    // A second name for the previous restored file, to put it back with if need be. A file
    // system without hard links keeps none: a failed commit then removes the restored file.
    bool kept = false;
    if (::link(restored.Target().c_str(), names.previousRestored.c_str()) == 0)
        kept = true;
    else if (errno == EEXIST) // recovery has just removed it: another commit is under way
        throw Error("Эти файлы сейчас записывает другой запуск: "
            + compressed.Target().filename().string());
    const auto dropKept = [&] {
        if (kept)
            ::unlink(names.previousRestored.c_str());
    };
    try {
        // Names recovery has just cleared are taken only by a commit under way elsewhere.
        if (!restored.TryNameAs(names.newRestored) || !compressed.TryNameAs(names.newCompressed))
            throw Error("Эти файлы сейчас записывает другой запуск: "
                + compressed.Target().filename().string());
    } catch (...) {
        compressed.Discard(); // "first" before "second": see RecoverPair
        restored.Discard();
        dropKept();
        throw;
    }
    if (Rename(names.newRestored, restored.Target()) != 0) {
        const int error = errno;
        compressed.Discard();
        restored.Discard();
        dropKept();
        ThrowIoError(error, restored.Target());
    }
    restored.Abandon(); // the name "second" is gone with the rename
    if (Rename(names.newCompressed, compressed.Target()) != 0) {
        const std::string failure = IoErrorText(errno, compressed.Target());
        const bool putBack = kept ? Rename(names.previousRestored, restored.Target()) == 0
                                  : Remove(restored.Target());
        if (putBack) {
            compressed.Discard();
            throw Error(failure);
        }
        // The hidden names stay, so that the next commit of this pair puts the previous one back.
        const std::string cause = IoErrorText(errno, restored.Target());
        compressed.Abandon();
        throw Error(failure + "; " + restored.Target().string()
            + (kept ? " now holds the new restored file and its previous version could not be "
                      "put back from "
                        + names.previousRestored.string()
                    : " now holds the new restored file, which could not be removed")
            + " (" + cause + "): the next run on these files puts the previous pair back");
    }
    compressed.Abandon();
    dropKept(); // a kept name left by a failure here is removed by the next recovery
}

void RequireReplaceable(const std::filesystem::path& target)
{
    struct stat status { };
    if (::lstat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        ThrowIoError(EISDIR, target);
}

void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body)
{
    PendingFile file(target);
    file.Write(head);
    file.Write(body);
    file.Commit();
}

void WriteNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body)
{
    OwnedDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.Valid())
        ThrowIoError(errno, target);
    try {
        WriteAll(file.Get(), head, target);
        WriteAll(file.Get(), body, target);
    } catch (...) {
        file.Close();
        ::unlink(target.c_str());
        throw;
    }
    if (file.Close() != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        ThrowIoError(error, target);
    }
}

} // namespace dctlab::detail

namespace dctlab {

void DeferInterruptsDuringCommits()
{
    struct sigaction action { };
    action.sa_handler = detail::OnInterrupt;
    action.sa_flags = SA_RESTART;
    action.sa_mask = detail::InterruptSignals();
    for (const int signal : detail::kInterrupts) {
        struct sigaction current { };
        // An interrupt the process was started with ignored (a background job) stays ignored.
        if (::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
            && current.sa_handler == SIG_DFL)
            ::sigaction(signal, &action, nullptr);
    }
}

} // namespace dctlab
