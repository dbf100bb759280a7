// OutputFile in both of its forms. The programs reach only the unnamed form on this machine, so
// the named fallback is pinned here.
#include "archive_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace dctlab::archivers {
// Names the parameter in test listings.
void PrintTo(OutputFile::Temporary kind, std::ostream* out)
{
    *out << (kind == OutputFile::Temporary::Named ? "Named" : "UnnamedIfPossible");
}
} // namespace dctlab::archivers

namespace {

using dctlab::archivers::Failure;
using dctlab::archivers::OutputFile;

// Each test below runs once for each Temporary form, in a fresh folder made for that test and
// removed with all its contents afterwards.
class OutputFileTest : public testing::TestWithParam<OutputFile::Temporary> {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing six X characters in place, so afterwards the string holds
        // the path of the folder it created.
        std::string pattern
            = (std::filesystem::temp_directory_path() / "archive_tool_test.XXXXXX").string();
        // If no folder could be made, the test stops here, before folder_ is set.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Sorting the names lets a test compare the whole listing, which also shows that no temporary
    // file was left behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(folder_))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads to the end of the file; a file that cannot be opened gives an empty string.
        return { std::istreambuf_iterator<char>(in), {} };
    }
    static void Write(OutputFile& file, std::string_view text)
    {
        // Passes the text's characters as bytes, without a terminating zero.
        file.Write(std::as_bytes(std::span(text.data(), text.size())));
    }

    std::filesystem::path folder_;
};

TEST_P(OutputFileTest, CommitGivesTheTargetNameAndTheWrittenBytes)
{
    // The space checks that a target name is kept exactly as given.
    OutputFile file(folder_ / "a b.rar", GetParam());
    Write(file, "first ");
    Write(file, "second");
    file.Commit();
    EXPECT_EQ(Names(), std::vector<std::string> { "a b.rar" });
    EXPECT_EQ(Read(folder_ / "a b.rar"), "first second");
}

TEST_P(OutputFileTest, CommitReplacesAnExistingFile)
{
    // The old content is longer than the new, so any leftover tail would show up in Read.
    std::ofstream(folder_ / "x.rar") << "old content";
    OutputFile file(folder_ / "x.rar", GetParam());
    Write(file, "new");
    file.Commit();
    EXPECT_EQ(Names(), std::vector<std::string> { "x.rar" });
    EXPECT_EQ(Read(folder_ / "x.rar"), "new");
}

TEST_P(OutputFileTest, WithoutCommitLeavesNothingAndTheOldFileUntouched)
{
    std::ofstream(folder_ / "x.rar") << "old content";
    {
        // The block ends the file's life without Commit.
        OutputFile file(folder_ / "x.rar", GetParam());
        Write(file, "new");
    }
    // Only the old file remains, so the temporary file is gone too.
    EXPECT_EQ(Names(), std::vector<std::string> { "x.rar" });
    EXPECT_EQ(Read(folder_ / "x.rar"), "old content");
}

TEST_P(OutputFileTest, AMissingFolderIsAFailureNamingTheTarget)
{
    const auto target = folder_ / "missing" / "x.rar";
    try {
        OutputFile file(target, GetParam());
        // Reached only when the constructor did not throw.
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        // The message is the target's path followed by the system's text for the error.
        EXPECT_EQ(std::string(failure.what()), target.string() + ": No such file or directory");
    }
}

INSTANTIATE_TEST_SUITE_P(BothTemporaries, OutputFileTest,
    testing::Values(OutputFile::Temporary::UnnamedIfPossible, OutputFile::Temporary::Named),
    [](const testing::TestParamInfo<OutputFile::Temporary>& param) {
        // Names each instance by its form, as PrintTo does in listings.
        return param.param == OutputFile::Temporary::Named ? "Named" : "UnnamedIfPossible";
    });

TEST(OutputFileForms, TheUnnamedFileHasNoNameUntilCommitAndTheNamedOneIsHidden)
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / "archive_tool_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    {
        // With no form given, the test expects the unnamed form on this machine.
        OutputFile unnamed(folder / "u.rk");
        EXPECT_TRUE(unnamed.unnamed());
        // Nothing appears in the folder before Commit.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
    {
        OutputFile named(folder / "n.rk", OutputFile::Temporary::Named);
        EXPECT_FALSE(named.unnamed());
        // The named form's only entry is hidden: it starts with a dot and the target's name, and
        // ends in ".tmp".
        const auto entry = *std::filesystem::directory_iterator(folder);
        EXPECT_TRUE(entry.path().filename().string().starts_with(".n.rk."));
        EXPECT_TRUE(entry.path().filename().string().ends_with(".tmp"));
    }
    // Both files were dropped without Commit, so the folder is empty again.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

} // namespace
