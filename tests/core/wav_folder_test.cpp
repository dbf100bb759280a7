// A folder's WAV files: one rule for every front end, on a folder where a case-sensitive pattern
// and a locale's order would give another list.
#include "dctlab/wav_folder.h"

#include "dctlab/error.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace dctlab {
namespace {

TEST(WavFolder, ListsEveryCaseOfTheExtensionInByteOrderAndNoFolders)
{
    const test::TempDir dir;
    for (const char* name : { "b.wav", "A.WAV", "c.Wav", ".hidden.wav", "\xef\xbc\xa1.wav",
             "\xf0\x9f\x8e\xb5.wav", "notes.txt", "wav", "x.wav.bak" })
        std::ofstream(dir / name) << "x";
    std::filesystem::create_directory(dir / "folder.wav");
    std::filesystem::create_directory_symlink(dir / "folder.wav", dir / "to_folder.wav");
    std::filesystem::create_symlink(dir / "b.wav", dir / "to_file.WAV");
    std::filesystem::create_symlink(dir / "gone", dir / "broken.wav"); // reading it will say so

    // Hidden files count; the order is the names' bytes, whatever their UTF-16 order.
    const std::vector<std::filesystem::path> expected
        = { dir / ".hidden.wav", dir / "A.WAV", dir / "b.wav", dir / "broken.wav", dir / "c.Wav",
              dir / "to_file.WAV", dir / "\xef\xbc\xa1.wav", dir / "\xf0\x9f\x8e\xb5.wav" };
    EXPECT_EQ(WavFilesInFolder(dir.path()), expected);
}

TEST(WavFolder, AFolderThatCannotBeReadIsAnErrorNamingIt)
{
    const test::TempDir dir;
    try {
        WavFilesInFolder(dir / "missing");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
            "cannot read folder " + (dir / "missing").string() + ": no such file or directory");
    }
}

} // namespace
} // namespace dctlab
