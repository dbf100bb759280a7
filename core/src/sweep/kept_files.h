// A sweep cell's kept files (--keep), written in full while the cell is computed and named only
// when the cell is reported.
#pragma once

#include "io/output_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace dctlab::detail {

// The .dct, the restored WAV and the coded indices of one cell, written in full under no name
// (see PendingFile): a cell that is never reported (the sweep stopped, or failed, while its
// archivers were queued or running) leaves no file and the previous files of its names as they
// were. Each file is written before the next is begun.
class KeptFiles {
public:
    struct Names {
        std::filesystem::path compressed, restored, coded;
    };

    // Throws Error("cannot keep NAME: cause") for the file that cannot be written, or when a
    // folder is in the way of any of the three.
    KeptFiles(const Names& names, std::span<const std::uint8_t> header,
        std::span<const std::uint8_t> compressedBody, std::span<const std::uint8_t> restoredBody,
        std::span<const std::uint8_t> coded);

    // Gives the files their names: the .dct and the restored WAV together
    // (CommitRestoredThenCompressed), then the coded indices. A failure before the pair's commit
    // leaves the previous files. Throws Error("cannot keep NAME: cause"). Once only.
    void Commit();

private:
    Names names_;
    std::unique_ptr<PendingFile> compressed_, restored_, coded_;
};

} // namespace dctlab::detail
