/*
 * Builds in memory the bytes RunCompression writes to the compressed file: the source's header,
 * then the stored indices.
 */
#include "dctlab/compression_run.h"

#include "io/output_file.h"

namespace dctlab {

std::vector<std::uint8_t> CompressedFileBytes(const SampleStore& store, const RunState& state)
{
    // The data size the header declares goes to DeclaredBytes, as in WriteUnnamed.
    const auto body
        = detail::DeclaredBytes(state.StoredIndices, HeaderDataSize(store.SourceHeader));
    std::vector<std::uint8_t> bytes(store.SourceHeader.begin(), store.SourceHeader.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

} // namespace dctlab
