// Writing output files so that each is either complete or not there at all, and a pair of them
// is replaced together.
#pragma once

#include "io/owned_descriptor.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace dctlab::detail {

// A new version of `target`, written where nobody sees it until Commit: an unnamed file in the
// target's folder (O_TMPFILE), so that even a killed process leaves nothing behind, or, where
// the file system lacks those, a hidden ".dctlab-XXXXXXXX.tmp" removed on destruction (a process
// killed while writing leaves that one behind).
// Every failure throws Error with the I/O error texts ("Disk full" for a write that comes short)
// and leaves `target` as it was.
class PendingFile {
public:
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    // Flushes the content to disk; Commit may follow.
    void Finish();
    // Gives the finished file the target's name, replacing what was there. A folder in the way
    // is refused (EISDIR) and left untouched.
    void Commit();
    const std::filesystem::path& Target() const { return target_; }
    // Whether the content has no name yet (an O_TMPFILE file); false for the named fallback.
    bool Unnamed() const { return unnamed_; }

private:
    friend void CommitRestoredThenCompressed(PendingFile& restored, PendingFile& compressed);
    // Gives the finished content the name `hidden` (in the target's folder) and closes it;
    // false, with nothing changed, when an unnamed file finds that name taken. Other failures
    // throw Error with the I/O error texts.
    bool TryNameAs(const std::filesystem::path& hidden);
    // Removes the hidden name the content has, if any.
    void Discard();
    // Forgets the hidden name without removing it (it is left for a later recovery).
    void Abandon();

    std::filesystem::path target_;
    std::filesystem::path named_; // the temporary name, while there is one
    OwnedDescriptor fd_;
    bool unnamed_ = false;
    bool finished_ = false;
};

// Replaces a pair of files together: places `restored` first, then `compressed` (the names are
// the run's; any pair works, the file placed first given first).
//
// The commit is a journal kept in hidden names that are the same for every commit of these two
// targets (".dctlab-<hash of both names>-{kept,second,first}.tmp"): the previous `restored` file
// gets a second name ("kept"), both new files get their hidden names ("second" for the restored
// file, then "first" for the compressed one: the names are what older runs left, and stay), then
// `restored` and `compressed` are renamed into place in that order and the kept name is removed.
// Whatever ends the process part-way, RecoverPair at the next commit (or run) of the same pair
// finds the names and puts the previous pair back: with "second" present nothing was placed;
// with only "first" the new restored file was placed alone and is replaced by "kept" (or
// removed, when there was no previous file).
//
// When `compressed` cannot take its name, the previous restored file is put back at once. If
// that fails too, the error says so (which file holds what) and the hidden names stay for the
// next recovery. SIGINT, SIGTERM and SIGHUP wait until the commit is over (see CommitSection).
void CommitRestoredThenCompressed(PendingFile& restored, PendingFile& compressed);

// Puts back the previous pair a commit of these two targets left half-done (see
// CommitRestoredThenCompressed) and
// removes its hidden names; does nothing when there are none. Throws Error naming the file that
// could not be put back.
void RecoverPair(const std::filesystem::path& compressed, const std::filesystem::path& restored);

// The hidden names CommitRestoredThenCompressed uses for these targets (for tests and recovery).
struct PairNames {
    std::filesystem::path previousRestored; // "...kept.tmp", beside the restored file
    std::filesystem::path newRestored; // "...second.tmp", beside it
    std::filesystem::path newCompressed; // "...first.tmp", beside the compressed file
};
PairNames PairNamesFor(
    const std::filesystem::path& compressed, const std::filesystem::path& restored);

// While one exists, in any thread, SIGINT, SIGTERM and SIGHUP do not end the process: it ends by
// the signal as soon as the last section closes, when the front end installed
// DeferInterruptsDuringCommits; in any case they are blocked in the thread that holds it.
class CommitSection {
public:
    CommitSection();
    ~CommitSection();
    CommitSection(const CommitSection&) = delete;
    CommitSection& operator=(const CommitSection&) = delete;

private:
    sigset_t previous_;
};

// Refuses a folder (or anything else that is not a file or a link) in the way of `target`, with
// the I/O error text of EISDIR, so that a pair of files can be checked before either is placed.
void RequireReplaceable(const std::filesystem::path& target);

// Writes `head` followed by `body` to a pending file and commits it.
void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body);

// Writes `head` followed by `body` to `target`, which must not exist yet, without flushing it to
// disk: for files that live only as long as the process needs them. On failure the file is
// removed and Error is thrown with the I/O error texts.
void WriteNewFile(const std::filesystem::path& target, std::span<const std::uint8_t> head,
    std::span<const std::uint8_t> body);

// The first min(declared, bytes of `values`) bytes of `values`: the body of an output file whose
// header declares `declared` data bytes stops at the array's end.
template <typename T>
std::span<const std::uint8_t> DeclaredBytes(const std::vector<T>& values, std::uint32_t declared)
{
    const std::size_t available = values.size() * sizeof(T);
    return { reinterpret_cast<const std::uint8_t*>(values.data()),
        declared < available ? declared : available };
}

// What the tests replace to reach the failure paths everywhere: the rename every placement and
// rollback goes through, and whether unnamed files are tried at all (false: the named fallback
// of file systems without them).
struct OutputFileSeams {
    int (*rename)(const char* from, const char* to) = nullptr; // nullptr: ::rename
    bool unnamedFiles = true;
};
OutputFileSeams& Seams();

} // namespace dctlab::detail
