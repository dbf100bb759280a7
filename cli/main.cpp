// dctlab-cli: the compression run on a file, without a window.
#include "command_arguments.h"
#include "dctlab/archiver_comparison.h"
#include "dctlab/atomic_output.h"
#include "dctlab/compression_run.h"
#include "dctlab/dct.h"
#include "dctlab/display_name.h"
#include "dctlab/error.h"
#include "dctlab/index_coder.h"
#include "dctlab/measures.h"
#include "dctlab/quality.h"
#include "dctlab/quantizer.h"
#include "dctlab/ratio.h"
#include "dctlab/report.h"
#include "dctlab/wav_reader.h"
#include "program_version.h"
#include "sweep_command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Shared by Usage (after "Usage: ") and RunUsage, so the run line is written once.
constexpr const char* kRunUsage
    = "dctlab-cli run SOURCE.wav --block N --psnr P [--json] [--no-archivers]\n";
constexpr const char* kRunHelp = R"(
run codes a mono 16-bit PCM WAV file with the block DCT: transforms it in blocks of N samples,
searches the quantization step for a PSNR of P dB, and writes beside the source
<name>Compress.dct (the 16-bit indices) and <name>Restore.wav (the signal rebuilt from them).
Then the archivers rar, rk and bzip (from this program's folder, else PATH) are timed on the
.dct file, their ratios (source size / archive size) computed, and the run report printed.
  --block N   block length: 16, 64, 256, 1024 or 4096
  --psnr P    target PSNR in dB: 50, 45, 40, 35, 30, 25, 20 or 15
  --json      print one JSON object instead of the report lines; it also says, for each
              archive, whether it decompresses to exactly the .dct file, and gives dctlab's
              own coder of the indices on the same cell ("coder": its .dctz size, ratio, bits
              per sample, time, and whether it decodes back to exactly the indices), and the
              measures of the restored file: segsnr_db (segmental SNR, mean over 30 ms
              frames), segsnr_p5_db and segsnr_min_db (its 5th percentile and worst frame),
              lsd_db (log-spectral distance), and the entropy's, each archive's and the
              coder's size as kbps_* (kbit/s) and bits_*
  --no-archivers  skip the archiver comparison
  --          end of the options (for a file name that starts with a dash)
  -h, --help  this help
)";
// Both lines are indented to follow "Usage: ". CoderUsage strips the indent from the first line
// only, so the second still lines up under it.
constexpr const char* kCoderUsage
    = R"(       dctlab-cli encode SOURCE.wav --block N --psnr P [-o OUT.dctz] [--json]
       dctlab-cli decode IN.dctz [-o OUT.wav]
)";
constexpr const char* kCoderHelp = R"(
encode runs the same search as run and writes only the indices, coded by dctlab's own
context-adaptive coder, as <name>Compress.dctz beside the source (or OUT.dctz); it prints the
step, the file's size, its ratio (source size / .dctz size) and its bits per sample (--json:
as one JSON object). decode writes the restored WAV of a .dctz file, byte for byte the
<name>Restore.wav that run writes, as the input's name less "Compress.dctz" + "Restore.wav"
(or OUT.wav). A .dctz that is damaged is refused with one message and nothing is written.
  -o FILE     the output file instead of the name beside the input
  -h, --help  this help
)";
// Appended last by all three help texts. The statuses match main's returns: 0, 1 from the
// dctlab::Error and other exception catches, and 2 from the UsageError catch.
constexpr const char* kRunExitStatus = R"(
Exit status: 0 on success, 1 when the run fails, 2 on bad usage.
)";

// The whole program's help: every form, then each command's paragraph.
std::string Usage()
{
    // Order: the usage lines of run, encode/decode and sweep, the two program-wide forms, then
    // each command's paragraph, then the exit statuses.
    return std::string("Usage: ") + kRunUsage + kCoderUsage + kSweepUsage
        + "       dctlab-cli --help\n       dctlab-cli --version\n" + kRunHelp + kCoderHelp
        + kSweepHelp + kRunExitStatus;
}

// The help of encode and decode.
std::string CoderUsage()
{
    // The usage lines are indented to follow "Usage: ".
    constexpr std::size_t kUsageIndent = 7;
    // substr(7) cuts the leading spaces of the first usage line, so it reads "Usage: dctlab-cli
    // encode ..." while the decode line keeps its indent.
    return std::string("Usage: ") + std::string(kCoderUsage).substr(kUsageIndent) + kCoderHelp
        + kRunExitStatus;
}

std::string RunUsage()
{
    return std::string("Usage: ") + kRunUsage + kRunHelp + kRunExitStatus;
}

// Where a bad command line is pointed for help: the command's own help when it names one.
std::string HelpHint(const std::vector<std::string_view>& args)
{
    // Only the four command names get a command-specific hint: "dctlab-cli run --bogus" points to
    // "dctlab-cli run --help", while an unknown command or an empty list points to "dctlab-cli
    // --help".
    const bool command = !args.empty()
        && (args[0] == "run" || args[0] == "sweep" || args[0] == "encode" || args[0] == "decode");
    return "Try 'dctlab-cli " + (command ? std::string(args[0]) + " " : std::string())
        + "--help' for more information.";
}

// The block length and target PSNR that run and encode both require, and their two options.
struct BlockAndTarget {
    // The have* flags record whether the option was given at all, since the zero defaults are not
    // accepted values.
    int block = 0;
    int psnr = 0;
    bool haveBlock = false;
    bool havePsnr = false;

    // The options, which fill this object: it must outlive the walk over the arguments.
    std::vector<CommandOption> Options()
    {
        // The lambdas capture `this`, so the returned options write into this object. Giving an
        // option twice keeps the last value.
        return {
            { "--block", true,
                [this](std::string_view value) {
                    block = ParseChoice("--block", value, dctlab::IsBlockSize);
                    haveBlock = true;
                } },
            { "--psnr", true,
                [this](std::string_view value) {
                    // A target is offered only when FindQuantTarget knows it. The captureless
                    // lambda converts to the plain function pointer that ParseChoice takes.
                    psnr = ParseChoice("--psnr", value,
                        [](int p) { return dctlab::FindQuantTarget(p) != nullptr; });
                    havePsnr = true;
                } },
        };
    }

    void Require() const
    {
        // Called only after the help check, so "run --help" needs neither option.
        if (!haveBlock || !havePsnr)
            throw UsageError { "both --block and --psnr are required" };
    }
};

struct Arguments {
    bool help = false;
    std::filesystem::path source;
    int block = 0;
    int psnr = 0;
    bool json = false;
    bool archivers = true;
};

Arguments Parse(const std::vector<std::string_view>& args)
{
    // RunCommand sends sweep, encode and decode elsewhere, so any other first word ends here. An
    // empty list (the program name alone) is reported as "no command given".
    if (args.empty() || args[0] != "run")
        throw UsageError { args.empty() ? "no command given"
                                        : "unknown command '" + std::string(args[0]) + "'" };
    Arguments parsed;
    std::optional<std::filesystem::path> source;
    BlockAndTarget coding;
    // --help and -h share this lambda. Their endsWalk flag leaves later arguments unread, and the
    // return at the help check skips the source and option checks.
    const auto help = [&](std::string_view) { parsed.help = true; };
    std::vector<CommandOption> options = coding.Options();
    options.push_back({ "--help", false, help, true });
    options.push_back({ "-h", false, help, true });
    options.push_back({ "--json", false, [&](std::string_view) { parsed.json = true; } });
    options.push_back(
        { "--no-archivers", false, [&](std::string_view) { parsed.archivers = false; } });
    // The final false makes a lone "-" an unknown option rather than a source name.
    WalkArguments(
        args, options,
        [&](std::string_view file) {
            // A second operand is refused rather than silently replacing the first.
            if (source)
                throw UsageError { "more than one source file given" };
            if (file.empty())
                throw UsageError { kEmptyFileName };
            source = std::filesystem::path(file);
        },
        false);
    if (parsed.help)
        return parsed;
    if (!source)
        throw UsageError { "no source file given" };
    coding.Require();
    parsed.block = coding.block;
    parsed.psnr = coding.psnr;
    // The path is made absolute only after every usage check, so a usage error is reported even
    // when the current folder cannot be read.
    parsed.source = AbsoluteSource(*source);
    return parsed;
}

// Shows the phases on a terminal; stays quiet when stderr is a file or a pipe.
class TerminalObserver : public dctlab::RunObserver {
public:
    void StatusLine(const std::string& message) override
    {
        // Tested on every message, so redirecting stderr silences the phases without any option.
        if (isatty(STDERR_FILENO))
            std::cerr << message << "\n";
    }
};

// A figure as JSON: null for an infinite or undefined one (JSON has no word for them).
QJsonValue JsonNumber(double value)
{
    // std::isfinite is false for both infinities and NaN, so all three become null.
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// A path as JSON text: decoded as the file system encodes names (display only).
QString JsonPath(const std::filesystem::path& path)
{
    return QString::fromStdString(dctlab::DisplayName(path));
}

QJsonObject ComparisonJson(const dctlab::ArchiverComparison& comparison)
{
    QJsonObject ratios, times, verified;
    // One entry per archiver of kArchivers, keyed by its name in three parallel objects.
    for (const auto& [a, name] : dctlab::kArchivers) {
        const dctlab::ArchiverRun& run = comparison[a];
        const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        // Hundredths to a ratio: 345 becomes 3.45.
        ratios[key] = static_cast<double>(run.ratioHundredths) / 100;
        times[key] = static_cast<qint64>(run.milliseconds);
        verified[key] = run.verified;
    }
    return { { "ratios", ratios }, { "times_ms", times }, { "verified", verified } };
}

// Everything that can be known before writing is checked before writing: the output names, the
// archivers (a missing one would otherwise show only as its archive's "File not found" at the
// end) and, once the source is read, its length. Returns the source's samples.
dctlab::SampleStore CheckBeforeWriting(const Arguments& args)
{
    // Output names are checked before the source is read. Archivers are looked for only when the
    // comparison will run, so --no-archivers works without them installed.
    dctlab::CheckOutputNames(args.source, args.archivers);
    if (args.archivers)
        for (const auto& [a, name] : dctlab::kArchivers)
            if (!dctlab::FindArchiver(a))
                throw dctlab::Error(dctlab::ArchiverNotFoundText(a));
    dctlab::SampleStore store = dctlab::ReadSourceFile(args.source);
    // Fewer samples than one block gives a block count of 0. The run is refused before any output
    // is written, with the source name, the too-short text and the range text in one message.
    if (dctlab::BlockCountFor(store.Samples.size(), args.block) < 1)
        throw dctlab::Error(args.source.string() + ": "
            + dctlab::TooShortText(store.Samples.size(), args.block) + " ("
            + dctlab::GaugeRangeErrorText(0) + ")");
    return store;
}

// dctlab's coder on the run's indices: its file's size, ratio (as the archivers' are rounded),
// bits per sample, encoding time and check.
QJsonObject CoderJson(const dctlab::SampleStore& store, const dctlab::RunState& state)
{
    const dctlab::CoderMeasure m = dctlab::MeasureCoder(
        state.StoredIndices, state.BlockSize, state.QuantStep, store.SourceHeader);
    // The source size counts the WAV header as well as the data, as the archivers' ratios do. With
    // a header of H bytes and D data bytes, the ratio is (D + H) / coder bytes.
    const std::int64_t sourceBytes
        = store.DataByteCount + static_cast<std::int64_t>(dctlab::kHeaderSize);
    return {
        { "bytes", static_cast<qint64>(m.bytes) },
        { "ratio",
            static_cast<double>(
                dctlab::RatioHundredths(sourceBytes, static_cast<std::int64_t>(m.bytes)))
                / 100 },
        { "bits_per_sample",
            static_cast<double>(m.bytes) * 8
                / static_cast<double>(std::max<std::size_t>(1, store.Samples.size())) },
        { "milliseconds", static_cast<qint64>(m.milliseconds) },
        { "verified", m.verified },
    };
}

void PrintRunJson(const Arguments& args, const dctlab::SampleStore& store,
    const dctlab::RunState& state, const std::optional<dctlab::ArchiverComparison>& comparison)
{
    QJsonObject json {
        { "source", JsonPath(args.source) },
        { "block", args.block },
        { "target_psnr", args.psnr },
        { "samples", static_cast<qint64>(store.Samples.size()) },
        { "block_count", state.BlockCount },
        { "step", state.QuantStep },
        { "passes", dctlab::QuantizerPasses(args.psnr, state.QuantStep) },
        { "psnr_db",
            JsonNumber(dctlab::ChosenStepPsnrDb(
                state.Coefficients, state.QuantIndices, state.QuantStep)) },
        { "snr_db", JsonNumber(dctlab::RestoredSnrDb(store.Samples, state.RestoredSamples)) },
        { "stage_ms", static_cast<qint64>(state.StageMilliseconds) },
        { "compressed_file", JsonPath(state.CompressedFileName) },
        { "restored_file", JsonPath(state.RestoredFileName) },
        { "coder", CoderJson(store, state) },
    };
    // The comparison's three objects (ratios, times_ms, verified) join the top level of the report
    // rather than nesting under one key.
    if (comparison) {
        const QJsonObject extra = ComparisonJson(*comparison);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            json[it.key()] = it.value();
    }
    const dctlab::RestorationQuality quality = dctlab::QualityOf(store, state.RestoredSamples);
    json["segsnr_db"] = JsonNumber(quality.segSnrDb);
    json["lsd_db"] = JsonNumber(quality.lsdDb);
    json["segsnr_p5_db"] = JsonNumber(quality.segSnrP5Db);
    json["segsnr_min_db"] = JsonNumber(quality.segSnrMinDb);
    // The rates of every size measured, by the sweep's column names.
    const auto rates = [&](const std::string& name, std::optional<std::int64_t> bytes) {
        // A missing size gives NaN for both figures, shown as null. bits is computed only when
        // kbps is finite, which never holds without a size, so *bytes is never read from an empty
        // optional.
        const double kbps = bytes ? dctlab::KilobitsPerSecond(*bytes, store) : NAN;
        const double bits
            = std::isfinite(kbps) ? dctlab::BitsPerSample(*bytes, store.Samples.size()) : NAN;
        json[QString::fromStdString("kbps_" + name)] = JsonNumber(kbps);
        json[QString::fromStdString("bits_" + name)] = JsonNumber(bits);
    };
    rates("entropy",
        dctlab::EntropyBoundBytes(
            dctlab::IndexEntropyBits(state.StoredIndices), store.Samples.size()));
    for (const auto& [a, name] : dctlab::kArchivers) {
        std::optional<std::int64_t> bytes;
        // A negative archiveBytes is taken as no size, so that archiver's rates come out null.
        if (comparison && (*comparison)[a].archiveBytes >= 0)
            bytes = (*comparison)[a].archiveBytes;
        rates(std::string(name), bytes);
    }
    // The coder's size is read back from the "coder" object built above, so the rates and that
    // object cannot disagree.
    rates("coder", json["coder"].toObject()["bytes"].toInteger());
    std::cout << QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
}

// The run report's lines (without the archivers' when they were skipped), then the step and the
// names of the files written.
void PrintRunReport(const Arguments& args, const dctlab::RunState& state,
    const std::optional<dctlab::ArchiverComparison>& comparison)
{
    if (comparison) {
        using dctlab::Archiver;
        const auto& c = *comparison;
        // ReportLines takes its fields positionally: block, target, the ratios of bzip, rar and
        // rk, the stage time, then the times of bzip, rar and rk in the same order.
        for (const std::string& line : dctlab::ReportLines({ std::to_string(args.block),
                 std::to_string(args.psnr), c[Archiver::Bzip].ratioText, c[Archiver::Rar].ratioText,
                 c[Archiver::Rk].ratioText, state.StageTime, c[Archiver::Bzip].timeText,
                 c[Archiver::Rar].timeText, c[Archiver::Rk].timeText }))
            std::cout << line << "\n";
    } else {
        // Without the comparison only the three labelled lines that need no archiver are printed.
        std::cout << dctlab::kLabelBlockSize << args.block << "\n"
                  << dctlab::kLabelTargetPsnr << args.psnr << "\n"
                  << dctlab::kLabelStageTime << state.StageTime << "\n";
    }
    // 'g' with 15 significant digits prints the step without trailing zeros yet keeps the digits
    // of a fractional step.
    std::cout << "Шаг квантования: " << QString::number(state.QuantStep, 'g', 15).toStdString()
              << "\n"
              << "Сжатый файл: " << state.CompressedFileName.string() << "\n"
              << "Восстановленный файл: " << state.RestoredFileName.string() << "\n";
}

int Run(const Arguments& args)
{
    // Help is answered before anything is read, locked or written.
    if (args.help) {
        std::cout << RunUsage();
        return 0;
    }
    // All checks come before the lock and the compression. The lock lives until Run returns, so it
    // covers both the compression and the archiver comparison.
    const dctlab::SampleStore store = CheckBeforeWriting(args);
    const dctlab::OutputLock lock(args.source);
    dctlab::RunState state;
    TerminalObserver observer;
    dctlab::RunCompression(store, args.source, args.block, args.psnr, state, observer);
    std::optional<dctlab::ArchiverComparison> comparison;
    if (args.archivers) {
        // The JSON report says whether each archive holds the bytes this run wrote (not whatever
        // .dct file is on disk by now); the text report does not, and decompresses nothing.
        const std::vector<std::uint8_t> written
            = args.json ? dctlab::CompressedFileBytes(store, state) : std::vector<std::uint8_t>();
        comparison
            = dctlab::CompareArchivers(state.CompressedFileName, store.DataByteCount, observer, {},
                args.json ? std::optional<std::span<const std::uint8_t>>(written) : std::nullopt);
    }
    // Printing comes after the archivers, so either report reflects the comparison (or its
    // absence).
    if (args.json)
        PrintRunJson(args, store, state, comparison);
    else
        PrintRunReport(args, state, comparison);
    return 0;
}

struct EncodeArguments {
    bool help = false;
    std::filesystem::path source;
    // Always set by ParseEncode, either from -o or as the name beside the source.
    std::filesystem::path output; // the .dctz
    int block = 0;
    int psnr = 0;
    bool json = false;
};

struct DecodeArguments {
    bool help = false;
    std::filesystem::path input; // the .dctz
    std::filesystem::path output;
};

// The one operand `command` takes, and its -o: the output given, or empty.
struct FileAndOutput {
    bool help = false;
    std::filesystem::path file;
    std::filesystem::path output;
};

// Refuses an output that is the input itself: a typo must not cost the source.
void RefuseOutputOverInput(const std::filesystem::path& input, const std::filesystem::path& output)
{
    std::error_code ec;
    if (std::filesystem::equivalent(input, output, ec))
        throw dctlab::Error("the output " + output.string() + " is the input file itself");
}

// `options` is taken by value so that the shared --help, -h and -o can be appended to each
// command's own table. An empty `output` in the result means -o was not given.
FileAndOutput ParseFileAndOutput(
    const std::vector<std::string_view>& args, std::vector<CommandOption> options, const char* what)
{
    std::optional<std::filesystem::path> file, output;
    bool help = false;
    const auto wantHelp = [&](std::string_view) { help = true; };
    options.push_back({ "--help", false, wantHelp, true });
    options.push_back({ "-h", false, wantHelp, true });
    // An empty -o value is refused here, because an empty path would otherwise be read as "not
    // given".
    options.push_back({ "-o", true, [&](std::string_view value) {
                           if (value.empty())
                               throw UsageError { kEmptyFileName };
                           output = std::filesystem::path(value);
                       } });
    WalkArguments(
        args, options,
        [&](std::string_view operand) {
            if (file)
                throw UsageError { std::string("more than one ") + what + " given" };
            if (operand.empty())
                throw UsageError { kEmptyFileName };
            file = std::filesystem::path(operand);
        },
        false);
    // Help returns before the operand check, so "decode --help" needs no file.
    if (help)
        return { true, {}, {} };
    if (!file)
        throw UsageError { std::string("no ") + what + " given" };
    // Only a given output is made absolute; otherwise the empty path passes through for the caller
    // to derive a name.
    return { false, AbsoluteSource(*file),
        output ? AbsoluteSource(*output) : std::filesystem::path() };
}

EncodeArguments ParseEncode(const std::vector<std::string_view>& args)
{
    EncodeArguments parsed;
    BlockAndTarget coding;
    std::vector<CommandOption> options = coding.Options();
    options.push_back({ "--json", false, [&](std::string_view) { parsed.json = true; } });
    const auto [help, source, output] = ParseFileAndOutput(args, std::move(options), "source file");
    if (help) {
        parsed.help = true;
        return parsed;
    }
    coding.Require();
    parsed.block = coding.block;
    parsed.psnr = coding.psnr;
    parsed.source = source;
    // Without -o the .dctz is named after the absolute source, so it lands beside it whatever the
    // current folder.
    parsed.output = output.empty() ? dctlab::CoderFileNameFor(source) : output;
    return parsed;
}

DecodeArguments ParseDecode(const std::vector<std::string_view>& args)
{
    const auto [help, input, output] = ParseFileAndOutput(args, {}, ".dctz file");
    if (help)
        return { true, {}, {} };
    // Without -o the WAV name comes from the .dctz's own name, as kCoderHelp describes.
    return { false, input, output.empty() ? dctlab::RestoredFileNameForCoded(input) : output };
}

// Writes the .dctz of the run's cell. The output is opened first, so that a folder that cannot
// take it is named before the search.
int Encode(const EncodeArguments& args)
{
    if (args.help) {
        std::cout << CoderUsage();
        return 0;
    }
    // std::filesystem::equivalent reports an error (so false) when either path does not exist, so
    // a new output passes. Only two existing names for one file are refused, including through
    // links.
    RefuseOutputOverInput(args.source, args.output);
    dctlab::AtomicOutput out(args.output);
    const dctlab::SampleStore store = dctlab::ReadSourceFile(args.source);
    const dctlab::DctzContents cell = dctlab::RunContents(store, args.block, args.psnr);
    // The timer covers the coding alone; reading the source and the step search come before it.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::uint8_t> bytes
        = dctlab::EncodeDctz(cell.indices, cell.blockSize, cell.step, cell.wavHeader);
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start)
                                  .count();
    out.Write(bytes);
    out.Commit();
    // Same source size and rounding as CoderJson, so encode and run --json agree on the ratio.
    const std::int64_t sourceBytes
        = store.DataByteCount + static_cast<std::int64_t>(dctlab::kHeaderSize);
    const std::int64_t ratio
        = dctlab::RatioHundredths(sourceBytes, static_cast<std::int64_t>(bytes.size()));
    const double bits = static_cast<double>(bytes.size()) * 8
        / static_cast<double>(std::max<std::size_t>(1, store.Samples.size()));
    if (args.json) {
        const QJsonObject json {
            { "source", JsonPath(args.source) },
            { "block", args.block },
            { "target_psnr", args.psnr },
            { "samples", static_cast<qint64>(store.Samples.size()) },
            { "step", cell.step },
            { "bytes", static_cast<qint64>(bytes.size()) },
            { "ratio", static_cast<double>(ratio) / 100 },
            { "bits_per_sample", bits },
            { "milliseconds", static_cast<qint64>(milliseconds) },
            { "file", JsonPath(args.output) },
        };
        std::cout << QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString();
        return 0;
    }
    // The ratio is printed with "." as the separator, independent of the locale.
    std::cout << "step: " << QString::number(cell.step, 'g', 15).toStdString() << "\n"
              << "size: " << bytes.size() << " bytes\n"
              << "ratio: " << dctlab::HundredthsText(ratio, ".") << "\n"
              << "bits per sample: " << QString::number(bits, 'f', 4).toStdString() << "\n"
              << "file: " << args.output.string() << "\n";
    return 0;
}

// Decodes the whole file before anything is written: a damaged one leaves no output.
int Decode(const DecodeArguments& args)
{
    if (args.help) {
        std::cout << CoderUsage();
        return 0;
    }
    // Refusal comes first, before the lock and before the input is read.
    RefuseOutputOverInput(args.input, args.output);
    // Its restored WAV is a run's (xCompress.dctz restores to xRestore.wav): one of the two.
    const dctlab::OutputLock lock = dctlab::OutputLock::ForOutput(args.output);
    // A damaged file throws here, before WriteRestoredWav opens anything.
    const dctlab::DctzContents contents = dctlab::ReadDctzFile(args.input);
    dctlab::WriteRestoredWav(args.output, contents);
    return 0;
}

int RunCommand(const std::vector<std::string_view>& args)
{
    // Each command name is matched only as the first argument. Anything else, an empty list
    // included, goes to Parse, which reports the unknown or missing command.
    if (!args.empty() && args[0] == "sweep")
        return RunSweepCommand(args);
    if (!args.empty() && args[0] == "encode")
        return Encode(ParseEncode(args));
    if (!args.empty() && args[0] == "decode")
        return Decode(ParseDecode(args));
    return Run(Parse(args));
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit fails the write that passes it (EFBIG, "Disk full") instead of killing
    // the program without a word; interrupts wait while output files are being replaced.
    std::signal(SIGXFSZ, SIG_IGN);
    // Set up before any command runs, so every command's commits are covered.
    dctlab::DeferInterruptsDuringCommits();
    // argv[0] is dropped, so args[0] is the command word.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        int status = 0;
        // Program-wide help and version only when given alone: "dctlab-cli --help x" reaches Parse
        // and fails as unknown command '--help'.
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
            std::cout << Usage();
        else if (args.size() == 1 && args[0] == "--version")
            std::cout << "dctlab-cli " << kDctlabVersion << "\n";
        else
            status = RunCommand(args);
        // A result that never reached its reader (a full disk, a closed pipe) is a failure.
        if (!std::cout.flush()) {
            // The command's own status gives way to 1, because its output was lost.
            std::cerr << "dctlab-cli: the results could not be written to standard output\n";
            return 1;
        }
        return status;
    } catch (const UsageError& error) {
        // UsageError derives from nothing, so it needs this catch of its own. It is the only path
        // to status 2.
        std::cerr << "dctlab-cli: " << error.message << "\n" << HelpHint(args) << "\n";
        return 2;
    } catch (const dctlab::Error& error) {
        // This catch and the ones below it print a single line and give status 1. More specific
        // types are listed before std::exception so their own wording is used.
        std::cerr << "dctlab-cli: " << error.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        // A fixed out-of-memory message, since bad_alloc's own text names no cause.
        std::cerr << "dctlab-cli: недостаточно памяти для этого файла\n";
        return 1;
    } catch (const std::system_error& error) {
        // Threads or other resources the system would not give (a stack or address space
        // limit): a message, not an abort.
        std::cerr << "dctlab-cli: the system refused a resource: " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "dctlab-cli: " << error.what() << "\n";
        return 1;
    }
}
