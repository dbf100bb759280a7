// Writing output files so that each is either complete or not there at all, and a pair of them
// is replaced together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace dctlab::detail {

// A new version of `target`, written where nobody sees it until Commit: an unnamed file in the
// target's folder (O_TMPFILE), so that even a killed process leaves nothing behind, or, where
// the file system lacks those, a hidden ".dctlab-XXXXXXXX.tmp" removed on destruction.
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

private:
    std::filesystem::path target_;
    std::filesystem::path named_; // the temporary name, while there is one
    int fd_ = -1;
    bool unnamed_ = false;
    bool finished_ = false;
};

// Commits `second`, then `first`. When `first` cannot take its name, `second`'s target gets its
// previous file back (or is removed, when there was none): the two are replaced together or not
// at all, and the error of the failed commit is thrown.
void CommitPair(PendingFile& first, PendingFile& second);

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

} // namespace dctlab::detail
