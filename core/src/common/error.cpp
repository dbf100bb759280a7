/*
 * Turns errno values from file operations into the program's fixed messages, falling back to the
 * number, and builds two other message texts.
 */
#include "dctlab/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace dctlab {

std::string IoErrorText(int errnoValue, const std::filesystem::path& path)
{
    switch (errnoValue) {
    case ENOENT: {
        // A missing folder is a different complaint from a missing file.
        std::error_code ec;
        const auto parent = path.parent_path();
        // An ENOENT whose parent folder is missing, or cannot be checked, counts as an invalid
        // name. "no/dir/a.wav" with no "no/dir" gives kInvalidFilename, while "a.wav" has no
        // parent and gives kFileNotFound.
        if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
            return kInvalidFilename;
        return kFileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return kInvalidFilename;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kDiskFull;
    default:
        return "I/O error " + std::to_string(errnoValue);
    }
}

void ThrowIoError(int errnoValue, const std::filesystem::path& path)
{
    throw Error(IoErrorText(errnoValue, path));
}

std::string GaugeRangeErrorText(int minValue)
{
    // Widened first so that minValue = 2147483647 does not overflow when 1 is added.
    return "Value must be between " + std::to_string(static_cast<long long>(minValue) + 1)
        + " and 2147483647";
}

std::string SystemErrorCause(int errnoValue)
{
    std::string text = std::strerror(errnoValue);
    if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace dctlab
