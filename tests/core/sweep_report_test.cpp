// The sweep's text writers on hand-made cells: CSV quoting, JSON escaping and its lossless form
// of names that are not UTF-8, infinite values, and how tables show and escape file names.
#include "dctlab/sweep_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>

namespace dctlab {
namespace {

SweepCell Cell(std::size_t fileIndex, const std::string& file, int block = 256, int target = 40)
{
    SweepCell c;
    c.key = { fileIndex, block, target };
    c.file = file;
    c.samples = 1000;
    c.step = 17;
    c.passes = 1;
    c.psnrDb = 41.25;
    c.snrDb = 30.5;
    c.entropyBits = 1.5;
    c.entropyRatioHundredths = 2273;
    c.stageMilliseconds = 5;
    c.sampleRate = 8000; // 1000 samples: 1/8 s
    c.segSnrDb = 12.5;
    c.lsdDb = 3.25;
    c.segSnrP5Db = -10;
    c.segSnrMinDb = -10;
    c.bandEntropyBits = 1.25;
    c.coder.bytes = 250;
    c.coder.milliseconds = 3;
    c.coder.verified = true;
    c.coderRatioHundredths = 800;
    return c;
}

// The first field of a CSV line, unquoted as a CSV reader would.
std::string FirstCsvField(const std::string& line)
{
    if (line.empty() || line[0] != '"')
        return line.substr(0, line.find(','));
    std::string field;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
                continue;
            }
            return field;
        }
        field += line[i];
    }
    ADD_FAILURE() << "unterminated quote: " << line;
    return field;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SweepReport, CsvAndJsonWriteEveryColumnInfiniteValuesAndMissingArchivers)
{
    SweepCell c = Cell(0, "plain.wav");
    c.psnrDb = INFINITY; // a lossless cell
    c.snrDb = INFINITY;
    SweepArchiverResult rar;
    rar.ok = true;
    rar.ratioHundredths = 512;
    rar.archiveBytes = 100;
    rar.milliseconds = 30;
    rar.verified = true;
    SweepArchiverResult bzip;
    bzip.error = "File not found";
    c.archivers[static_cast<std::size_t>(Archiver::Rar)] = rar;
    c.archivers[static_cast<std::size_t>(Archiver::Bzip)] = bzip;
    EXPECT_EQ(SweepCsvHeader(),
        "file,samples,block,target_psnr,step,passes,psnr_db,snr_db,entropy_bits,ratio_entropy,"
        "ratio_rar,ratio_rk,ratio_bzip,ms_rar,ms_rk,ms_bzip,verified,stage_ms,"
        "h_band_bits,ratio_coder,ms_coder,"
        "segsnr_db,lsd_db,segsnr_p5_db,segsnr_min_db,kbps_entropy,kbps_rar,kbps_rk,kbps_bzip,"
        "kbps_coder,bits_entropy,bits_rar,bits_rk,bits_bzip,bits_coder\n");
    // The entropy's ideal file is 44 + ceil(1.5 * 1000 / 8) = 232 bytes: 232 * 8 bits in 1/8 s
    // is 14.848 kbit/s, 1.856 bits per sample; rar's 100 bytes are 6.4 and 0.8; the coder's 250
    // bytes 16 and 2.
    EXPECT_EQ(SweepCsvRow(c),
        "plain.wav,1000,256,40,17,1,inf,inf,1.500000,22.73,5.12,,,30,,,false,5,"
        "1.250000,8,3,"
        "12.5000,3.2500,-10.0000,-10.0000,14.848,6.400,,,16.000,1.8560,0.8000,,,2.0000\n");
    EXPECT_EQ(SweepJsonLine(c),
        "{\"file\":\"plain.wav\",\"samples\":1000,\"block\":256,\"target_psnr\":40,\"step\":17,"
        "\"passes\":1,\"psnr_db\":null,\"snr_db\":null,\"entropy_bits\":1.500000,"
        "\"ratio_entropy\":22.73,\"ratio_rar\":5.12,\"ratio_rk\":null,\"ratio_bzip\":null,"
        "\"ms_rar\":30,\"ms_rk\":null,\"ms_bzip\":null,\"verified\":false,\"stage_ms\":5,"
        "\"h_band_bits\":1.250000,\"ratio_coder\":8,\"ms_coder\":3,"
        "\"segsnr_db\":12.5000,\"lsd_db\":3.2500,\"segsnr_p5_db\":-10.0000,"
        "\"segsnr_min_db\":-10.0000,\"kbps_entropy\":14.848,\"kbps_rar\":6.400,"
        "\"kbps_rk\":null,\"kbps_bzip\":null,\"kbps_coder\":16.000,\"bits_entropy\":1.8560,"
        "\"bits_rar\":0.8000,\"bits_rk\":null,"
        "\"bits_bzip\":null,\"bits_coder\":2.0000}\n");

    // Quality not measured, and a header with no sample rate: empty fields, never nan or inf.
    c.segSnrDb = c.lsdDb = c.segSnrP5Db = c.segSnrMinDb = NAN;
    c.sampleRate = 0;
    EXPECT_EQ(SweepCsvRow(c).substr(SweepCsvRow(c).find(",false,5,")),
        ",false,5,1.250000,8,3,,,,,,,,,,,,,,\n");

    // verified: the coder's check and every archiver's that ran; with no archiver, the coder's.
    c.archivers[static_cast<std::size_t>(Archiver::Bzip)].reset();
    EXPECT_NE(SweepCsvRow(c).find(",true,5,"), std::string::npos) << SweepCsvRow(c);
    c.archivers = {};
    EXPECT_NE(SweepCsvRow(c).find(",,true,5,"), std::string::npos) << SweepCsvRow(c);
    c.coder.verified = false;
    EXPECT_NE(SweepJsonLine(c).find("\"verified\":false"), std::string::npos);
}

TEST(SweepReport, NamesSurviveCsvAndJson)
{
    struct Case {
        std::string name;
        std::string csvField; // as written
        std::string jsonName; // the "file" member as written, and "file_bytes" when expected
    };
    const Case cases[] = {
        { "dir/plain.wav", "dir/plain.wav", R"("file":"dir/plain.wav")" },
        { "a,b.wav", "\"a,b.wav\"", R"("file":"a,b.wav")" },
        { "say \"hi\".wav", "\"say \"\"hi\"\".wav\"", R"("file":"say \"hi\".wav")" },
        { "line\nbreak.wav", "\"line\nbreak.wav\"", R"("file":"line\u000abreak.wav")" },
        { "cr\rx.wav", "\"cr\rx.wav\"", R"("file":"cr\u000dx.wav")" },
        { "tab\tback\\slash.wav", "tab\tback\\slash.wav", R"("file":"tab\u0009back\\slash.wav")" },
        { "кафе.wav", "кафе.wav", R"("file":"кафе.wav")" },
        // Not UTF-8: Latin-1 é, a lone continuation byte, an overlong '/', an encoded surrogate.
        { "caf\xe9.wav", "caf\xe9.wav",
            "\"file\":\"caf\xef\xbf\xbd.wav\",\"file_bytes\":\"636166e92e776176\"" },
        { "caf\x80.wav", "caf\x80.wav",
            "\"file\":\"caf\xef\xbf\xbd.wav\",\"file_bytes\":\"636166802e776176\"" },
        { "x\xc0\xaf.wav", "x\xc0\xaf.wav", "\"file_bytes\":\"78c0af2e776176\"" },
        { "s\xed\xa0\x80.wav", "s\xed\xa0\x80.wav", "\"file_bytes\":\"73eda0802e776176\"" },
    };
    std::set<std::string> jsonLines;
    for (const Case& c : cases) {
        const SweepCell cell = Cell(0, c.name);
        const std::string csv = SweepCsvRow(cell);
        EXPECT_EQ(csv.substr(0, c.csvField.size() + 1), c.csvField + ",") << c.name;
        EXPECT_EQ(FirstCsvField(csv), c.name);
        const std::string json = SweepJsonLine(cell);
        EXPECT_NE(json.find(c.jsonName + ",\"samples\":1000,"), std::string::npos) << c.name << "\n"
                                                                                   << json;
        EXPECT_EQ(json.find('\n'), json.size() - 1) << c.name; // one line
        jsonLines.insert(json);
    }
    // Distinct names give distinct JSON rows, also where their display forms are the same.
    EXPECT_EQ(jsonLines.size(), std::size(cases));
}

TEST(SweepReport, TablesTellFilesWithTheSameBaseNameApartAndEscapeNames)
{
    const std::vector<std::string> files
        = { "a/x.wav", "b/x.wav", "c/y.wav", "q/a/x.wav", "pipe|back\\slash.wav", "line\nx.wav" };
    const std::vector<std::string> shown
        = { "a/x.wav", "b/x.wav", "y.wav", "q/a/x.wav", "pipe|back\\slash.wav", "line?x.wav" };
    std::vector<SweepCell> cells;
    for (std::size_t i = 0; i < files.size(); ++i) {
        cells.push_back(Cell(i, files[i], 256, 40));
        cells.push_back(Cell(i, files[i], 256, 30));
    }
    cells[3].psnrDb = INFINITY;

    const auto table = Lines(SweepTableText(cells));
    const auto markdown = Lines(SweepMarkdown(cells));
    // Header, then two rows per file; then the means of two targets (markdown has a rule line).
    ASSERT_EQ(table.size(), 1 + 2 * files.size() + 2);
    ASSERT_EQ(markdown.size(), 2 + 2 * files.size() + 2);
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t row : { 1 + 2 * i, 2 + 2 * i }) {
            EXPECT_EQ(table[row].substr(0, table[row].find("  ")), shown[i]) << table[row];
            std::string escaped;
            for (const char c : shown[i])
                escaped += (c == '|' || c == '\\' ? "\\" : "") + std::string(1, c);
            EXPECT_EQ(markdown[row + 1].substr(0, escaped.size() + 5), "| " + escaped + " | ")
                << markdown[row + 1];
        }
    }
    EXPECT_NE(table[4].find(" inf "), std::string::npos) << table[4];
    EXPECT_EQ(table.back().substr(0, 16), "mean of 6 files ");
    EXPECT_EQ(markdown.back().substr(0, 20), "| mean of 6 files | ");

    // Without a clash, base names only (the same path given twice is no clash).
    const auto single = Lines(SweepTableText({ Cell(0, "deep/folder/x.wav") }));
    EXPECT_EQ(single[1].substr(0, single[1].find("  ")), "x.wav");
    const auto twice = Lines(SweepTableText({ Cell(0, "d/x.wav"), Cell(1, "d/x.wav") }));
    EXPECT_EQ(twice[1].substr(0, twice[1].find("  ")), "x.wav");
}

TEST(SweepReport, MeansOfDecibelsLeaveOutAFileCodedWithoutLoss)
{
    // Two files at one (block, target); the second lost nothing, so its PSNR and SNR are infinite.
    std::vector<SweepCell> cells = { Cell(0, "a.wav"), Cell(1, "b.wav") };
    cells[0].psnrDb = 40;
    cells[0].snrDb = 30;
    cells[1].psnrDb = INFINITY;
    cells[1].snrDb = INFINITY;
    cells[1].entropyRatioHundredths = 900;
    // The quality measures average over the files that have them; rates need every file's size.
    cells[0].segSnrDb = 20;
    cells[1].segSnrDb = NAN;
    cells[1].lsdDb = 4.25;
    cells[1].entropyBits = 0.5; // 44 + 63 bytes: 6.848 kbit/s, against the first file's 14.848
    SweepArchiverResult rar;
    rar.ok = true;
    rar.archiveBytes = 100;
    cells[0].archivers[ArchiverIndex(Archiver::Rar)] = rar;
    cells[1].coderRatioHundredths = 200;
    const auto means = SweepMeans(cells);
    ASSERT_EQ(means.size(), 1u);
    EXPECT_EQ(means[0].files, 2u);
    EXPECT_EQ(means[0].Of("psnr_db"), 40);
    EXPECT_EQ(means[0].Of("snr_db"), 30);
    EXPECT_NEAR(*means[0].Of("ratio_entropy"), std::sqrt(22.73 * 9.0), 1e-12); // every file's
    EXPECT_EQ(means[0].Of("segsnr_db"), 20);
    EXPECT_EQ(means[0].Of("lsd_db"), (3.25 + 4.25) / 2);
    EXPECT_NEAR(*means[0].Of("kbps_entropy"), (14.848 + 6.848) / 2, 1e-9);
    EXPECT_FALSE(means[0].Of("kbps_rar")); // the second file has none
    EXPECT_FALSE(means[0].Of("ratio_rar"));
    EXPECT_FALSE(means[0].Of("stage_ms")) << "a column without a mean";
    EXPECT_NEAR(*means[0].Of("ratio_coder"), 4.0, 1e-12);
    EXPECT_EQ(means[0].Of("block"), 256);
    EXPECT_THROW(means[0].Of("no_such_column"), std::invalid_argument);
    EXPECT_NE(Lines(SweepTableText(cells)).back().find(" 40.0000  30.0000 "), std::string::npos)
        << SweepTableText(cells);

    // Every file coded without loss: the mean says so.
    cells[0].psnrDb = INFINITY;
    EXPECT_EQ(SweepMeans(cells)[0].Of("psnr_db"), INFINITY);
}

} // namespace
} // namespace dctlab
