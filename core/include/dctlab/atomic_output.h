// Output files that appear whole or not at all, for front ends that write results (tables,
// charts, exports): the same mechanism the run uses for its own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace dctlab {

namespace detail {
class PendingFile;
}

// A new version of `target`, invisible until Commit: a file killed, interrupted or failed on the
// way (a full disk, a file-size limit) leaves `target` as it was and no temporary file behind.
// The constructor already fails when the target's folder cannot take a file, so a caller can
// check its outputs before long work. A symbolic link is written through (its file gets the new
// content); a device, a named pipe or a socket is refused, never replaced by a file. Every failure
// throws Error with the I/O error texts.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::filesystem::path& target);
    ~AtomicOutput(); // without Commit: discards what was written
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    // Flushes the content to disk and gives it the target's name, replacing what was there; a
    // folder in the way is refused. Nothing may be written after it.
    void Commit();
    const std::filesystem::path& Target() const;

private:
    std::unique_ptr<detail::PendingFile> file_;
};

// Writes `bytes` as the whole new content of `target` through an AtomicOutput.
void WriteWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

} // namespace dctlab
