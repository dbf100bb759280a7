/*
 * Wraps a detail::PendingFile behind AtomicOutput, forwarding each write and Commit to it;
 * WriteWholeFile writes a buffer and commits it in one call.
 */
#include "dctlab/atomic_output.h"

#include "output_file.h"

namespace dctlab {

AtomicOutput::AtomicOutput(const std::filesystem::path& target)
    : file_(std::make_unique<detail::PendingFile>(target))
{
}

AtomicOutput::~AtomicOutput() = default;

void AtomicOutput::Write(std::span<const std::uint8_t> bytes)
{
    file_->Write(bytes);
}

void AtomicOutput::Write(std::string_view text)
{
    // Text goes out as its bytes, with no terminator and no conversion.
    file_->Write({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
}

void AtomicOutput::Commit()
{
    file_->Commit();
}

const std::filesystem::path& AtomicOutput::Target() const
{
    return file_->Target();
}

void WriteWholeFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    AtomicOutput output(target);
    output.Write(bytes);
    output.Commit();
}

} // namespace dctlab
