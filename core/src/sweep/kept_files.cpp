/*
 * Writes a cell's three kept files in full, without names, as soon as it is constructed, and gives
 * them their names only on Commit. Each step goes through Naming, so any Error it throws is
 * rethrown naming the file concerned.
 */
#include "sweep/kept_files.h"

#include "dctlab/error.h"

namespace dctlab::detail {

namespace {

// Runs `step`, naming `file` in the Error it throws.
template <typename Step> void Naming(const std::filesystem::path& file, Step step)
{
    try {
        step();
    } catch (const Error& error) {
        // Only Error is rewrapped; any other exception, bad_alloc for one, passes through
        // unchanged.
        throw Error("cannot keep " + file.string() + ": " + error.what());
    }
}

std::unique_ptr<PendingFile> WrittenInFull(const std::filesystem::path& target,
    std::span<const std::uint8_t> head, std::span<const std::uint8_t> body)
{
    std::unique_ptr<PendingFile> file;
    Naming(target, [&] {
        file = std::make_unique<PendingFile>(target);
        file->Write(head);
        file->Write(body);
        // The file is finished only after the header and body are both written.
        file->Finish();
    });
    return file;
}

} // namespace

KeptFiles::KeptFiles(const Names& names, std::span<const std::uint8_t> header,
    std::span<const std::uint8_t> compressedBody, std::span<const std::uint8_t> restoredBody,
    std::span<const std::uint8_t> coded)
    : names_(names)
{
    // A folder in the way of any of them is found before the first is written.
    for (const auto* name : { &names_.compressed, &names_.restored, &names_.coded })
        Naming(*name, [&] { RequireReplaceable(*name); });
    compressed_ = WrittenInFull(names_.compressed, header, compressedBody);
    restored_ = WrittenInFull(names_.restored, header, restoredBody);
    // The coded indices take no header, so an empty span is written first.
    coded_ = WrittenInFull(names_.coded, {}, coded);
}

void KeptFiles::Commit()
{
    // The .dct and WAV are named together in one step, and its error names both files.
    Naming(names_.compressed.string() + " and " + names_.restored.string(),
        [&] { CommitRestoredThenCompressed(*restored_, *compressed_); });
    // The coded file is named last, so a failure here leaves the pair already named.
    Naming(names_.coded, [&] { coded_->Commit(); });
}

} // namespace dctlab::detail
