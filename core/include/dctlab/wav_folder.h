// The WAV files a folder stands for, listed the same way by every front end.
#pragma once

#include <filesystem>
#include <vector>

namespace dctlab {

// The entries of `folder` (not of its subfolders) whose name ends in ".wav" in any mix of case
// (".WAV", ".Wav"), except folders, in the byte order of their names, as `folder / name`. A
// symbolic link counts as what it leads to; one that leads nowhere is listed, so that reading it
// names the fault. The same folder gives the same list on every machine and in every locale.
// Throws Error("cannot read folder <folder>: <cause>") when the folder cannot be read in full.
std::vector<std::filesystem::path> WavFilesInFolder(const std::filesystem::path& folder);

} // namespace dctlab
