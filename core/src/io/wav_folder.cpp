#include "dctlab/wav_folder.h"

#include "dctlab/error.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace dctlab {

namespace {

bool HasWavExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    std::ranges::transform(extension, extension.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav";
}

// Through links: a link to a folder is a folder.
bool IsFolder(const std::filesystem::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::vector<std::filesystem::path> WavFilesInFolder(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::directory_iterator entry(folder, ec);
    for (; !ec && entry != std::filesystem::directory_iterator(); entry.increment(ec))
        if (HasWavExtension(entry->path()) && !IsFolder(entry->path()))
            found.push_back(entry->path());
    if (ec)
        throw Error("cannot read folder " + folder.string() + ": " + SystemErrorCause(ec.value()));
    // Entries of one folder differ only in their last part: this compares the names' bytes.
    std::ranges::sort(found);
    return found;
}

} // namespace dctlab
