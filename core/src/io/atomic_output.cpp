#include "dctlab/atomic_output.h"

#include "dctlab/error.h"
#include "io/output_file.h"

#include <sys/stat.h>

namespace dctlab {

namespace {

// The file a new version replaces: a symbolic link is written through (the link stays, its file
// gets the content), and a device, a named pipe or a socket is refused, since renaming a file over
// it would replace it (root would lose /dev/null so).
std::filesystem::path ReplaceableTarget(const std::filesystem::path& target)
{
    std::filesystem::path resolved = target;
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        const auto followed = std::filesystem::weakly_canonical(target, ec);
        if (!ec)
            resolved = followed;
    }
    struct stat status { };
    if (::stat(resolved.c_str(), &status) == 0 && !S_ISREG(status.st_mode)
        && !S_ISDIR(status.st_mode))
        throw Error(target.string() + ": not a regular file, so it is not replaced");
    return resolved;
}

} // namespace

AtomicOutput::AtomicOutput(const std::filesystem::path& target)
    : file_(std::make_unique<detail::PendingFile>(ReplaceableTarget(target)))
{
}

AtomicOutput::~AtomicOutput() = default;

void AtomicOutput::Write(std::span<const std::uint8_t> bytes)
{
    file_->Write(bytes);
}

void AtomicOutput::Write(std::string_view text)
{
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
