// Reading a saved sweep CSV back: real sweeps round-trip row for row, older and reordered CSVs
// read, and malformed files are refused with a message that says where.
#include "dctlab/error.h"
#include "dctlab/measures.h"
#include "dctlab/sweep.h"
#include "dctlab/sweep_report.h"
#include "dctlab/wav_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <tuple>

namespace dctlab {
namespace {

// Collects each cell RunSweep reports, in the order they arrive; the test sorts them afterwards,
// so that order is never relied on.
class Recorder : public SweepObserver {
public:
    void CellDone(const SweepCell& cell) override { cells.push_back(cell); }
    std::vector<SweepCell> cells;
};

// Rows are appended with nothing between them, so the reader gets one row per cell only if each
// row text from SweepCsvRow ends its own line.
std::string CsvOf(const std::vector<SweepCell>& cells)
{
    std::string csv = SweepCsvHeader();
    for (const SweepCell& c : cells)
        csv += SweepCsvRow(c);
    return csv;
}

// Every column of every row as saved, compared one by one so that a failure names the column.
void ExpectSameRows(const std::vector<SweepCell>& saved, const std::vector<SweepCell>& read)
{
    // A failed ASSERT leaves only this helper, not the calling test, so callers that index both
    // vectors afterwards guard with the smaller size.
    ASSERT_EQ(read.size(), saved.size());
    const auto& names = SweepColumns();
    for (std::size_t i = 0; i < saved.size(); ++i) {
        // Comparing the per-column texts first means a mismatch names its column; the whole-row
        // comparison below then requires a cell that reads back to write back byte for byte.
        const auto want = SweepRowTexts(saved[i]);
        const auto got = SweepRowTexts(read[i]);
        for (std::size_t c = 0; c < names.size(); ++c)
            EXPECT_EQ(got[c], want[c]) << "row " << i << ", column " << names[c];
        EXPECT_EQ(SweepCsvRow(read[i]), SweepCsvRow(saved[i]));
    }
}

// The first `seconds` of a recording, as a store whose size counts only those samples.
SampleStore FirstSeconds(SampleStore store, double seconds)
{
    const auto rate = HeaderFormat(store.SourceHeader).sampleRate;
    // The cut is capped at the recording's length; for example, 60 s at 44100 Hz keeps 2,646,000
    // samples, or fewer if the file is shorter.
    const auto keep = std::min(store.Samples.size(), static_cast<std::size_t>(seconds * rate));
    // Samples and SourceWords are cut together, and the data size is set to two bytes per kept
    // sample, so the sweep's source size counts only what is kept.
    store.Samples.resize(keep);
    store.SourceWords.resize(keep);
    store.DataByteCount = 2 * static_cast<std::int64_t>(keep);
    return store;
}

void Program(const std::filesystem::path& path, const std::string& script)
{
    // Writes a shell script and marks it executable (0755) so the sweep can run it from the search
    // directory; chmod's result is ignored.
    std::ofstream(path) << "#!/bin/sh\n" << script;
    chmod(path.c_str(), 0755);
}

TEST(SweepCsvReader, RealSweepsReadBackToTheRowsTheyWrote)
{
    const auto dir = test::TestdataDir();
    if (!dir) {
        GTEST_SKIP() << "DCTLAB_TESTDATA not set";
    }
    // Stand-in archivers: bzip leaves a real bzip2 stream (verified), rk a plain copy (an archive
    // that does not verify), so both states of `verified` are read back.
    test::TempDir bin;
    Program(bin / "bzip", "bzip2 -c \"$1\" > \"$1.bz2\"\n");
    Program(bin / "rk", "cp \"$3\" \"$2\"\n");
    const struct {
        const char* recording;
        double seconds;
        std::filesystem::path name; // as the sweep is told it
        std::vector<int> blocks, targets;
        std::vector<Archiver> archivers;
    } cases[] = {
        // A minute of speech: its smallest sizes have rate texts too coarse to tell the sample
        // rate alone.
        { "real_speech_espeak_60s.wav", 60, "speech.wav", { 16, 4096 }, { 45, 15 }, {} },
        // A name the CSV must quote, with a line break that moves every later line number.
        { "tool_ffmpeg_LIST_Front_Left.wav", 60, "takes/ffmpeg, \"left\"\nfinal.wav", { 16, 1024 },
            { 40, 15 }, { Archiver::Bzip, Archiver::Rk } },
    };
    // Every recording is checked before any sweep runs, so a missing file skips the whole test
    // instead of leaving it half done.
    for (const auto& c : cases) {
        if (!std::filesystem::exists(*dir / c.recording))
            GTEST_SKIP() << c.recording << " not in " << *dir;
    }
    std::vector<SweepCell> saved;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recording);
        SweepRequest request;
        request.files = { c.name };
        request.stores = { std::make_shared<const SampleStore>(
            FirstSeconds(ReadSourceFile(*dir / c.recording), c.seconds)) };
        request.blocks = c.blocks;
        request.targets = c.targets;
        request.archivers = c.archivers;
        request.search = { bin.path(), false };
        Recorder recorder;
        const std::atomic<bool> stop { false };
        RunSweep(request, recorder, stop);
        // Each block length is swept at each target, so each case gives exactly blocks × targets
        // cells, here 2 × 2 = 4.
        ASSERT_EQ(recorder.cells.size(), c.blocks.size() * c.targets.size());
        // Sorting by block, then target, fixes the saved order no matter how the sweep orders its
        // reports.
        std::ranges::sort(recorder.cells, [](const SweepCell& a, const SweepCell& b) {
            return std::tuple(a.key.block, a.key.targetPsnr)
                < std::tuple(b.key.block, b.key.targetPsnr);
        });
        for (SweepCell& cell : recorder.cells) {
            // The file index is the case's position in the array, 0 then 1, which matches the
            // reader's numbering by first appearance.
            cell.key.file = &c - cases;
            saved.push_back(cell);
        }
    }
    const std::string csv = CsvOf(saved);
    // The name must come out quoted, with each inner quote doubled and the line break kept inside
    // the quotes.
    ASSERT_NE(csv.find("\"takes/ffmpeg, \"\"left\"\"\nfinal.wav\""), std::string::npos);
    // Both states of verified must be written for the read-back to test both.
    ASSERT_NE(csv.find(",true,"), std::string::npos);
    ASSERT_NE(csv.find(",false,"), std::string::npos);

    const std::vector<SweepCell> read = ReadSweepCsv(csv);
    ExpectSameRows(saved, read);
    // Bounded by the smaller size because ExpectSameRows' assertion does not stop this loop.
    for (std::size_t i = 0; i < std::min(read.size(), saved.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].key.file, saved[i].key.file);
        EXPECT_EQ(read[i].file, saved[i].file);
        EXPECT_EQ(read[i].sampleRate, saved[i].sampleRate);
        EXPECT_EQ(read[i].sourceBytes, saved[i].sourceBytes);
        // Sizes are exact to the texts' precision: within the bytes one unit of the bits text
        // spans.
        const double slack = 0.0001 * static_cast<double>(saved[i].samples) / 8 + 1;
        EXPECT_NEAR(static_cast<double>(read[i].coder.bytes),
            static_cast<double>(saved[i].coder.bytes), slack);
        for (std::size_t a = 0; a < kArchivers.size(); ++a) {
            ASSERT_EQ(read[i].archivers[a].has_value(), saved[i].archivers[a].has_value());
            if (saved[i].archivers[a]) {
                EXPECT_NEAR(static_cast<double>(read[i].archivers[a]->archiveBytes),
                    static_cast<double>(saved[i].archivers[a]->archiveBytes), slack);
            }
        }
    }
}

// A cell as a sweep of a short file leaves it, with every column filled.
SweepCell FullCell()
{
    SweepCell c;
    c.key = { 0, 256, 40 };
    c.file = "clip.wav";
    c.samples = 88200;
    // Two bytes per sample plus a 44-byte header: 176,444 bytes.
    c.sourceBytes = 2 * 88200 + 44;
    c.step = 123.456789012345;
    c.passes = 7;
    c.psnrDb = 40.1234;
    c.snrDb = 18.5;
    c.entropyBits = 2.345678;
    c.entropyRatioHundredths = 667;
    c.archivers[ArchiverIndex(Archiver::Bzip)]
        = SweepArchiverResult { true, "", 612, 28831, 9, true };
    c.stageMilliseconds = 12;
    c.segSnrDb = 15.25;
    c.segSnrP5Db = 2.5;
    c.segSnrMinDb = -3;
    c.lsdDb = 4.75;
    c.sampleRate = 44100;
    c.coder = { 24100, 4, true };
    c.coderRatioHundredths = 732;
    c.bandEntropyBits = 2.2;
    return c;
}

// Joins the first count fields with commas and no quoting, which holds only because FullCell's
// texts contain no commas or quotes; count must not exceed fields.size().
std::string JoinLine(const std::vector<std::string>& fields, std::size_t count)
{
    std::string line;
    for (std::size_t i = 0; i < count; ++i)
        line += (i ? "," : "") + fields[i];
    return line;
}

TEST(SweepCsvReader, AnOlderCsvWithoutTheLaterColumnsReadsThemAsNotMeasured)
{
    const SweepCell saved = FullCell();
    const std::vector<std::string> header = SweepColumns();
    // The index of h_band_bits, so the CSV keeps every column before it and drops that column and
    // all later ones.
    const auto kept
        = static_cast<std::size_t>(std::ranges::find(header, "h_band_bits") - header.begin());
    const auto row = SweepRowTexts(saved);
    // Older writers ended every line with the stage's time; a trailing line break is optional.
    const std::string csv = JoinLine(header, kept) + "\n" + JoinLine(row, kept);

    const auto cells = ReadSweepCsv(csv);
    ASSERT_EQ(cells.size(), 1u);
    const SweepCell& cell = cells[0];
    const auto texts = SweepRowTexts(cell);
    for (std::size_t c = 0; c < kept; ++c)
        EXPECT_EQ(texts[c], row[c]) << header[c];
    // Dropped columns must read as not measured: NaN for measures, zero for the coder's bytes and
    // the sample rate.
    EXPECT_TRUE(std::isnan(cell.bandEntropyBits));
    EXPECT_EQ(cell.coder.bytes, 0u); // the coder's columns stay empty
    EXPECT_TRUE(std::isnan(cell.segSnrDb));
    EXPECT_TRUE(std::isnan(cell.lsdDb));
    EXPECT_EQ(cell.sampleRate, 0);
    // h_band_bits is left out here because its absence is already checked through the NaN above.
    for (std::size_t c = kept; c < header.size(); ++c) {
        if (header[c] != "h_band_bits") {
            EXPECT_EQ(texts[c], "") << header[c];
        }
    }
    // Without rate columns the archive's size comes from its ratio.
    ASSERT_TRUE(cell.archivers[ArchiverIndex(Archiver::Bzip)]);
    // The size is rebuilt from the ratio text alone, so it is only near 28831, within 25 bytes.
    EXPECT_NEAR(static_cast<double>(cell.archivers[ArchiverIndex(Archiver::Bzip)]->archiveBytes),
        28831, 25);
}

TEST(SweepCsvReader, ColumnsAreFoundByNameInAnyOrderWithCrlfLinesAndUnknownColumns)
{
    const SweepCell saved = FullCell();
    const std::vector<std::string> header = SweepColumns();
    const auto row = SweepRowTexts(saved);
    // An unknown leading column that the reader must skip, followed by every real column in
    // reverse order.
    std::string names = "comment", values = "hand-edited";
    for (std::size_t c = header.size(); c-- > 0;) {
        names += "," + header[c];
        values += "," + row[c];
    }
    // A UTF-8 byte order mark, CRLF line ends, a blank line after the header and two identical
    // rows, all of which must read as two cells.
    const std::string csv = "\xEF\xBB\xBF" + names + "\r\n\r\n" + values + "\r\n" + values + "\r\n";

    const auto cells = ReadSweepCsv(csv);
    ExpectSameRows({ saved, saved }, cells);
    ASSERT_EQ(cells.size(), 2u);
    // The second row names the same file, so it gets the same index, 0, and not a new one.
    EXPECT_EQ(cells[1].key.file, 0u); // the same file twice is one file
    EXPECT_EQ(cells[0].sampleRate, 44100);
}

TEST(SweepCsvReader, TheEntropyBoundKeepsItsSizeThroughTheEntropysSixDecimals)
{
    // 2.3455996 bits over 40000 samples is 11727.998 bytes, so 11728; the text's 2.345600 is a
    // hair above 11728 as a double and would give 11729, one byte the bits_entropy column shows.
    SweepCell saved = FullCell();
    saved.samples = 40000;
    saved.sourceBytes = 2 * 40000 + 44;
    saved.entropyBits = 2.3455996;
    const auto read = ReadSweepCsv(CsvOf({ saved }));
    ExpectSameRows({ saved }, read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(EntropyBoundBytes(read[0].entropyBits, 40000), 44 + 11728);
}

TEST(SweepCsvReader, FilesAreNumberedByFirstAppearance)
{
    // Only the four columns the reader requires, which shows that a CSV with nothing else still
    // reads.
    const std::string csv = "file,samples,block,target_psnr\n"
                            "b.wav,10,16,50\n"
                            "a.wav,10,16,50\n"
                            "b.wav,10,64,50\n"
                            "c.wav,10,16,45\n";
    std::vector<std::pair<std::string, std::size_t>> got;
    for (const SweepCell& cell : ReadSweepCsv(csv))
        got.emplace_back(cell.file.string(), cell.key.file);
    // Indices follow the order names first appear, not sorted order: b.wav is 0 because it comes
    // first.
    const std::vector<std::pair<std::string, std::size_t>> want { { "b.wav", 0 }, { "a.wav", 1 },
        { "b.wav", 0 }, { "c.wav", 2 } };
    EXPECT_EQ(got, want);
}

TEST(SweepCsvReader, MalformedFilesAreRefusedNamingTheLineAndColumn)
{
    // Seven columns; the valid row ok puts an error on the third line, to show that line counting
    // goes past the header.
    const std::string h = "file,samples,block,target_psnr,psnr_db,ratio_rar,verified\n";
    const std::string ok = "a.wav,100,256,40,40.5,3.5,true\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        { "", "not a sweep CSV file: it is empty" },
        { "\n\r\n", "not a sweep CSV file: it is empty" },
        { "RIFF\x01\x02WAVEfmt \n",
            "not a sweep CSV file: the first line lacks the columns file, samples, block, "
            "target_psnr" },
        { "file,samples,block\na,1,16\n",
            "not a sweep CSV file: the first line lacks the column target_psnr" },
        { "file,samples,block,target_psnr,block\n",
            "not a sweep CSV file: the column block appears twice" },
        { h + ok + "a.wav,100,256,40,4x,3.5,true\n",
            "line 3, column psnr_db: \"4x\" is not a number" },
        { h + "a.wav,100,100,40,40.5,3.5,true\n",
            "line 2, column block: 100 is not a block length of 16, 64, 256, 1024 or 4096" },
        { h + "a.wav,100,256,42,40.5,3.5,true\n",
            "line 2, column target_psnr: 42 is not a target of 50, 45, 40, 35, 30, 25, 20 or 15" },
        { h + "a.wav,,256,40,40.5,3.5,true\n", "line 2, column samples: empty" },
        { h + "a.wav,-1,256,40,40.5,3.5,true\n",
            "line 2, column samples: \"-1\" is not a whole number" },
        { h + "a.wav,99999999999999999999,256,40,40.5,3.5,true\n",
            "line 2, column samples: \"99999999999999999999\" is not a whole number" },
        { h + "a.wav,9223372036854775807,256,40,40.5,3.5,true\n",
            "line 2, column samples: 9223372036854775807 is more than a file can hold" },
        { h + "a.wav,100,256,40,40.5,3.577,true\n",
            "line 2, column ratio_rar: \"3.577\" is not a ratio" },
        { h + "a.wav,100,256,40,40.5,3.,true\n",
            "line 2, column ratio_rar: \"3.\" is not a ratio" },
        { h + "a.wav,100,256,40,40.5,3.5,yes\n",
            "line 2, column verified: \"yes\" is neither true nor false" },
        { h + "a.wav,100,256,40,40.5\n", "line 2: 5 fields where the first line has 7" },
        { h + ok + "a.wav,100,256,40,40.5,3.5,true,\n",
            "line 3: 8 fields where the first line has 7" },
        // A quoted line break moves the next row's line number on.
        { h + "\"a\nb.wav\",100,256,40,40.5,3.5,true\n" + "a.wav,100,256,45,40.5,x,true\n",
            "line 4, column ratio_rar: \"x\" is not a ratio" },
        { h + "\"a.wav,100,256,40,40.5,3.5,true\n", "line 2: a quoted field is not closed" },
        { h + "\"a\"b.wav,100,256,40,40.5,3.5,true\n", "line 2: text after a closing quote" },
        { "file,samples,block,target_psnr,entropy_bits\na,1,16,50,17.5\n",
            "line 2, column entropy_bits: \"17.5\" is not an entropy of 0 to 16 bits" },
        { "file,samples,block,target_psnr,kbps_rar\na,1,16,50,inf\n",
            "line 2, column kbps_rar: \"inf\" is not a rate" },
        { "file,samples,block,target_psnr,psnr_db\na,1,16,50," + std::string(100, '9') + "x\n",
            "line 2, column psnr_db: \"" + std::string(40, '9') + "...\" is not a number" },
    };
    // Each text must throw Error with exactly the expected message; a read that succeeds is a
    // failure, and any other exception type escapes and fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ReadSweepCsv(c.text);
            ADD_FAILURE() << "read without an error";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(SweepCsvReader, EveryCutOfAValidFileReadsOrIsRefused)
{
    SweepCell odd = FullCell();
    odd.file = "a, \"b\"\r\nc.wav";
    const std::string csv = CsvOf({ FullCell(), odd, FullCell() });
    // Every prefix is tried, from empty to the whole text, including cuts inside quoted fields and
    // between CR and LF; each must either read or throw Error.
    for (std::size_t size = 0; size <= csv.size(); ++size) {
        try {
            // Writing each cell back also checks that cells built from a cut file are complete
            // enough to format.
            for (const SweepCell& cell : ReadSweepCsv(std::string_view(csv).substr(0, size)))
                SweepCsvRow(cell);
        } catch (const Error&) {
        }
    }
    // The uncut text must still return the odd name whole, with its comma, quotes and CRLF intact.
    EXPECT_EQ(ReadSweepCsv(csv).at(1).file, odd.file);
}

} // namespace
} // namespace dctlab
