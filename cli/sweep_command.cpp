// dctlab-cli sweep: every chosen block length and target on one or more files.
#include "sweep_command.h"

#include "dctlab/atomic_output.h"
#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/quantizer.h"
#include "dctlab/sweep.h"
#include "dctlab/sweep_report.h"
#include "dctlab/time_left.h"
#include "dctlab/wav_folder.h"
#include "rd_chart.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Set from signal handlers: the sweep's stop flag and the first signal that stopped it.
std::atomic<bool> gStop { false };
std::atomic<int> gStopSignal { 0 };
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal)
{
    int none = 0;
    gStopSignal.compare_exchange_strong(none, signal);
    gStop.store(true);
}

// The exit status of a sweep stopped by `signal`: 130 for an interrupt or a termination request
// (as always), the shell's 128 + n for a hang-up and a closed pipe.
int StoppedStatus(int signal)
{
    return signal == SIGHUP || signal == SIGPIPE ? 128 + signal : 130;
}

enum class Format { Table, Csv, Json, Markdown };

struct SweepArguments {
    dctlab::SweepRequest request;
    Format format = Format::Table;
    std::filesystem::path output;
    std::filesystem::path plot;
    dctlab::RdFigure figure;
    // The first chart option given (they need --plot); empty when none.
    std::string chartOption;
    bool quiet = false;
    bool help = false;
    // Sources named on the command line that cannot be swept, one message each.
    std::vector<std::string> sourceProblems;
};

std::vector<std::string> SplitList(std::string_view text)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in { std::string(text) };
    while (std::getline(in, item, ','))
        items.push_back(item);
    return items;
}

int ParseNumber(std::string_view option, const std::string& text)
{
    if (const auto value = WholeNumber(text))
        return *value;
    throw UsageError { std::string(option) + " needs numbers, not '" + text + "'" };
}

std::vector<int> ParseChoices(
    std::string_view option, std::string_view text, const std::vector<int>& offered)
{
    if (text == "all")
        return offered;
    std::vector<int> values;
    for (const std::string& item : SplitList(text)) {
        const int value = ParseNumber(option, item);
        if (std::ranges::find(offered, value) == offered.end())
            throw UsageError { std::string(option) + " " + item + " is not offered" };
        values.push_back(value);
    }
    if (values.empty())
        throw UsageError { std::string(option) + " needs at least one value" };
    return values;
}

std::vector<dctlab::Archiver> AllArchivers()
{
    std::vector<dctlab::Archiver> all;
    for (const auto& entry : dctlab::kArchivers)
        all.push_back(entry.archiver);
    return all;
}

std::vector<dctlab::Archiver> ParseArchivers(std::string_view text)
{
    if (text == "none")
        return {};
    if (text == "all")
        return AllArchivers();
    std::vector<dctlab::Archiver> archivers;
    for (const std::string& item : SplitList(text)) {
        const auto found = std::ranges::find(dctlab::kArchivers, item, &dctlab::ArchiverName::name);
        if (found == dctlab::kArchivers.end()) {
            std::string names;
            for (const auto& entry : dctlab::kArchivers)
                names += std::string(entry.name) + ", ";
            throw UsageError { "--archivers " + item + " is not one of " + names + "none" };
        }
        if (std::ranges::find(archivers, found->archiver) == archivers.end())
            archivers.push_back(found->archiver);
    }
    if (archivers.empty())
        throw UsageError { "--archivers needs at least one value" };
    return archivers;
}

std::pair<int, int> ParseShard(std::string_view text)
{
    const auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        try {
            const int index = ParseNumber("--shard", std::string(text.substr(0, slash)));
            const int count = ParseNumber("--shard", std::string(text.substr(slash + 1)));
            if (count >= 1 && index >= 1 && index <= count)
                return { index, count };
        } catch (const UsageError&) {
        }
    }
    throw UsageError { "--shard needs I/N with 1 <= I <= N, not '" + std::string(text) + "'" };
}

// Why a source cannot be swept, when its kind already tells: a socket cannot be opened as a
// file at all, and a name that loops gives no file to read. Other failures (a missing file, a
// pipe, a device) are left to the sweep, which names them in its order.
std::optional<std::string> SourceProblem(const std::filesystem::path& file)
{
    struct stat info { };
    if (::stat(file.c_str(), &info) != 0)
        return errno == ELOOP
            ? std::optional(file.string() + ": " + dctlab::SystemErrorCause(ELOOP))
            : std::nullopt;
    if (S_ISSOCK(info.st_mode))
        return file.string() + ": not a regular file (socket)";
    return std::nullopt;
}

// A folder stands for its .wav files (as WavFilesInFolder lists them); anything else is taken as a
// file, so that a missing one is reported like any other file that cannot be read. A folder that
// cannot be read or holds no .wav file, and a source that cannot be a file, are named in
// `problems`.
std::vector<std::filesystem::path> ExpandSources(
    const std::vector<std::filesystem::path>& sources, std::vector<std::string>& problems)
{
    std::vector<std::filesystem::path> files;
    auto add = [&](const std::filesystem::path& file) {
        if (auto problem = SourceProblem(file))
            problems.push_back(std::move(*problem));
        else
            files.push_back(file);
    };
    for (const auto& source : sources) {
        struct stat info { };
        if (::stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            add(source);
            continue;
        }
        try {
            const auto found = dctlab::WavFilesInFolder(source);
            if (found.empty())
                problems.push_back(source.string() + ": no .wav file in this folder");
            std::ranges::for_each(found, add);
        } catch (const dctlab::Error& e) {
            problems.push_back(e.what());
        }
    }
    return files;
}

std::optional<Format> FormatNamed(std::string_view name)
{
    constexpr std::pair<std::string_view, Format> kFormats[] = { { "table", Format::Table },
        { "csv", Format::Csv }, { "json", Format::Json }, { "markdown", Format::Markdown } };
    for (const auto& [formatName, format] : kFormats)
        if (name == formatName)
            return format;
    return std::nullopt;
}

// Every block length and every target: what a sweep runs when its options do not narrow it.
std::vector<int> OfferedBlocks()
{
    return { std::begin(dctlab::kBlockSizes), std::end(dctlab::kBlockSizes) };
}

std::vector<int> OfferedTargets()
{
    std::vector<int> targets;
    for (const auto& row : dctlab::QuantTargets())
        targets.push_back(row.targetPsnr);
    return targets;
}

// A positive decimal number between `least` and `most`.
double ParseRange(std::string_view option, std::string_view text, double least, double most)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= least)
        || !(value <= most)) {
        std::ostringstream message;
        message << option << " needs a number from " << least << " to " << most << ", not '" << text
                << "'";
        throw UsageError { message.str() };
    }
    return value;
}

// One of a chart table's names, or a usage error listing them.
template <typename Value>
Value ParseChartName(std::string_view option, std::string_view text,
    std::optional<Value> (*named)(std::string_view), const std::string& keys)
{
    if (const auto value = named(text))
        return *value;
    throw UsageError { std::string(option) + " " + std::string(text) + " is not one of " + keys };
}

// The chart options' checks that need them all: --plot given, a figure that can be drawn, and a
// measure the sweep runs.
void CheckChartOptions(const SweepArguments& parsed)
{
    if (parsed.chartOption.empty())
        return;
    if (parsed.plot.empty())
        throw UsageError { parsed.chartOption + " needs --plot" };
    if (const std::string problem = dctlab::RdFigureProblem(parsed.figure); !problem.empty())
        throw UsageError { "--size, --dpi: " + problem };
    if (const auto& x = dctlab::RdDistortionRowOf(parsed.figure.axes.x);
        x.quality && !parsed.request.measureQuality)
        throw UsageError { "--x " + std::string(x.key) + " cannot go with --no-quality" };
    const auto measure = parsed.figure.measure;
    const auto archiver = measure ? dctlab::RdMeasureRowOf(*measure).archiver : std::nullopt;
    if (archiver
        && std::ranges::find(parsed.request.archivers, *archiver) == parsed.request.archivers.end())
        throw UsageError { "--measure " + std::string(dctlab::RdMeasureRowOf(*measure).key)
            + " needs that archiver in --archivers" };
}

SweepArguments ParseSweep(const std::vector<std::string_view>& args)
{
    SweepArguments parsed;
    auto& r = parsed.request;
    r.blocks = OfferedBlocks();
    r.targets = OfferedTargets();
    r.archivers = AllArchivers();
    std::vector<std::filesystem::path> sources;
    const auto help = [&](std::string_view) { parsed.help = true; };
    const auto chart = [&](std::string_view option) {
        if (parsed.chartOption.empty())
            parsed.chartOption = option;
    };
    const CommandOption options[] = {
        { "--help", false, help, true },
        { "-h", false, help, true },
        { "--blocks", true,
            [&](std::string_view v) { r.blocks = ParseChoices("--blocks", v, OfferedBlocks()); } },
        { "--psnr", true,
            [&](std::string_view v) { r.targets = ParseChoices("--psnr", v, OfferedTargets()); } },
        { "--archivers", true, [&](std::string_view v) { r.archivers = ParseArchivers(v); } },
        { "--format", true,
            [&](std::string_view v) {
                const auto format = FormatNamed(v);
                if (!format)
                    throw UsageError { "--format " + std::string(v)
                        + " is not one of table, csv, json, markdown" };
                parsed.format = *format;
            } },
        { "--output", true,
            [&](std::string_view v) {
                parsed.output = v;
                if (parsed.output.empty())
                    throw UsageError { "--output needs a file name" };
            } },
        { "--plot", true,
            [&](std::string_view v) {
                parsed.plot = v;
                if (!dctlab::RdChartFormatOf(parsed.plot))
                    throw UsageError { "--plot needs a file name ending in .svg or .png" };
            } },
        { "--size", true,
            [&](std::string_view v) {
                chart("--size");
                if (!dctlab::ParseRdFigureSize(v, parsed.figure))
                    throw UsageError { "--size needs WxH in pixels or WxHmm, not '" + std::string(v)
                        + "'" };
            } },
        { "--dpi", true,
            [&](std::string_view v) {
                chart("--dpi");
                parsed.figure.dpi = ParseRange("--dpi", v, dctlab::kRdLeastDpi, dctlab::kRdMostDpi);
            } },
        { "--font-size", true,
            [&](std::string_view v) {
                chart("--font-size");
                parsed.figure.fontPoints = ParseRange(
                    "--font-size", v, dctlab::kRdLeastFontPoints, dctlab::kRdMostFontPoints);
            } },
        { "--measure", true,
            [&](std::string_view v) {
                chart("--measure");
                parsed.figure.measure = v == "all"
                    ? std::nullopt
                    : std::optional(ParseChartName("--measure", v, &dctlab::RdMeasureNamed,
                        dctlab::RdMeasureKeys() + ", all"));
            } },
        { "--x", true,
            [&](std::string_view v) {
                chart("--x");
                parsed.figure.axes.x = ParseChartName(
                    "--x", v, &dctlab::RdDistortionNamed, dctlab::RdDistortionKeys());
            } },
        { "--y", true,
            [&](std::string_view v) {
                chart("--y");
                parsed.figure.axes.y
                    = ParseChartName("--y", v, &dctlab::RdRateNamed, dctlab::RdRateKeys());
            } },
        { "--per-file", false,
            [&](std::string_view) {
                chart("--per-file");
                parsed.figure.perFile = true;
            } },
        { "--keep", true,
            [&](std::string_view v) {
                r.keepFolder = v;
                if (r.keepFolder.empty())
                    throw UsageError { "--keep needs a folder name" };
            } },
        { "--jobs", true,
            [&](std::string_view v) {
                r.jobs = ParseNumber("--jobs", std::string(v));
                if (r.jobs < 1)
                    throw UsageError { "--jobs needs a number of at least 1" };
            } },
        { "--shard", true,
            [&](std::string_view v) { std::tie(r.shardIndex, r.shardCount) = ParseShard(v); } },
        { "--quiet", false, [&](std::string_view) { parsed.quiet = true; } },
        { "--no-quality", false, [&](std::string_view) { r.measureQuality = false; } },
    };
    WalkArguments(
        args, options,
        [&](std::string_view file) {
            if (file.empty())
                throw UsageError { kEmptyFileName };
            sources.emplace_back(file);
        },
        true);
    if (parsed.help)
        return parsed;
    if (sources.empty())
        throw UsageError { "no source file or folder given" };
    CheckChartOptions(parsed);
    r.files = ExpandSources(sources, parsed.sourceProblems);
    return parsed;
}

// A duration as a clock shows it: "m:ss", or "h:mm:ss" from an hour on.
std::string DurationText(std::chrono::seconds s)
{
    char text[32];
    const auto n = s.count();
    if (n >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(n / 3600),
            static_cast<long long>(n / 60 % 60), static_cast<long long>(n % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(n / 60),
            static_cast<long long>(n % 60));
    return text;
}

// Where a chain of symbolic links ends, whether or not a file is there yet.
std::filesystem::path LinkTarget(std::filesystem::path path)
{
    constexpr int kMostLinkHops = 40; // as many as the system follows before ELOOP
    for (int hop = 0; hop < kMostLinkHops; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            return path;
        const auto target = std::filesystem::read_symlink(path, ec);
        if (ec)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw dctlab::Error(dctlab::SystemErrorCause(ELOOP));
}

// An output named on the command line. A file (new, or replacing one) is an AtomicOutput,
// written where the link leads when the name is a symbolic link; a device or a named pipe
// (/dev/null, a FIFO) is written straight through, since it cannot be replaced.
class OutputFile {
public:
    OutputFile(const std::string& option, std::filesystem::path given)
        : option_(option)
        , given_(std::move(given))
    {
    }
    ~OutputFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws Error with the cause alone.
    void Open()
    {
        struct stat info { };
        if (::stat(given_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            fd_ = ::open(given_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0)
                throw dctlab::Error(dctlab::SystemErrorCause(errno));
            return;
        }
        file_.emplace(LinkTarget(given_));
    }

    void Write(std::string_view text)
    {
        if (file_) {
            file_->Write(text);
            return;
        }
        while (!text.empty()) {
            const ssize_t written = ::write(fd_, text.data(), text.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw dctlab::Error(dctlab::SystemErrorCause(written < 0 ? errno : ENOSPC));
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void Commit()
    {
        if (file_)
            file_->Commit();
    }

    // The message for a failure with `cause`, saying what became of the file.
    std::string Problem(const std::string& cause) const
    {
        const std::string name = given_.string();
        return "cannot write " + option_ + " " + name + ": " + cause
            + (file_ ? "; " + name + " was left as it was" : "");
    }

private:
    std::string option_;
    std::filesystem::path given_;
    std::optional<dctlab::AtomicOutput> file_;
    int fd_ = -1;
};

// Where the rows go: standard output, streamed as they come, or the --output file, which takes
// its name only when the sweep has ended (also when it was interrupted), so that a failure or a
// kill leaves the previous file as it was. The first failed write stops the sweep: its rows
// would be lost.
class RowSink {
public:
    explicit RowSink(OutputFile* file)
        : file_(file)
    {
    }

    void Write(const std::string& text)
    {
        if (error_)
            return;
        if (file_) {
            try {
                file_->Write(text);
            } catch (const dctlab::Error& e) {
                Fail(e.what());
            }
            return;
        }
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()
            || std::fflush(stdout) != 0) {
            const int error = errno; // before anything else can change it
            brokenPipe_ = error == EPIPE;
            Fail(dctlab::SystemErrorCause(error));
        }
    }

    // Gives the --output file its name; the rows on standard output are out already.
    void Commit()
    {
        if (!file_ || error_)
            return;
        try {
            file_->Commit();
        } catch (const dctlab::Error& e) {
            Fail(e.what());
        }
    }

    // Why the rows could not be written, as a message; empty when they were.
    std::string Problem() const
    {
        if (!error_)
            return {};
        if (file_)
            return file_->Problem(*error_);
        return "cannot write the results to standard output: " + *error_;
    }

    bool Failed() const { return error_.has_value(); }
    // Standard output was a pipe whose reader has gone.
    bool BrokenPipe() const { return brokenPipe_; }

private:
    void Fail(std::string cause)
    {
        error_ = std::move(cause);
        gStop.store(true);
    }

    OutputFile* file_;
    std::optional<std::string> error_;
    bool brokenPipe_ = false;
};

// Streams CSV and JSON rows as cells finish, keeps every cell for the table and the chart, and
// redraws one progress line on a terminal.
class CommandObserver : public dctlab::SweepObserver {
public:
    CommandObserver(Format format, RowSink& sink, const dctlab::SweepRequest& request,
        std::size_t total, bool progress)
        : format_(format)
        , sink_(sink)
        , files_(request.files)
        , work_(dctlab::PlannedSweepWork(request))
        , total_(total)
        , progress_(progress)
    {
    }

    void FileStarted(const std::filesystem::path& file, std::size_t) override
    {
        current_ = file.filename().string();
        Redraw();
    }

    void CellDone(const dctlab::SweepCell& cell) override
    {
        cells_.push_back(cell);
        ++finished_;
        work_.Finished(cell.key.file, cell.key.targetPsnr);
        if (format_ == Format::Csv)
            sink_.Write(dctlab::SweepCsvRow(cell));
        else if (format_ == Format::Json)
            sink_.Write(dctlab::SweepJsonLine(cell));
        ReportArchiverFailures(cell);
        Redraw();
    }

    void CellsSkipped(
        const std::filesystem::path& file, const std::string& reason, std::size_t count) override
    {
        finished_ += count;
        const auto at = std::ranges::find(files_, file);
        if (at != files_.end())
            work_.Skipped(static_cast<std::size_t>(at - files_.begin()), count);
        Message(file.string() + ": " + reason);
        Redraw();
    }

    void EndProgress()
    {
        if (progress_ && drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

    const std::vector<dctlab::SweepCell>& Cells() const { return cells_; }

private:
    void ReportArchiverFailures(const dctlab::SweepCell& cell)
    {
        for (const auto& run : cell.archivers)
            if (run && !run->ok)
                Message(cell.file.string() + " (block " + std::to_string(cell.key.block) + ", "
                    + std::to_string(cell.key.targetPsnr) + " dB): " + run->error);
    }

    void Message(const std::string& text)
    {
        EndProgress();
        std::cerr << "dctlab-cli: " << text << std::endl;
    }

    void Redraw()
    {
        if (!progress_)
            return;
        using namespace std::chrono;
        const auto elapsed = duration_cast<seconds>(steady_clock::now() - start_);
        std::string eta = "--:--";
        if (const auto left = work_.Left(elapsed))
            eta = DurationText(*left);
        std::fprintf(stderr, "\r\033[K%zu/%zu cells  %s  elapsed %s  left %s", finished_, total_,
            current_.c_str(), DurationText(elapsed).c_str(), eta.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    Format format_;
    RowSink& sink_;
    std::vector<std::filesystem::path> files_;
    dctlab::SweepWorkTally work_; // what the time left is estimated from
    std::size_t total_;
    bool progress_;
    bool drawn_ = false;
    std::size_t finished_ = 0;
    std::string current_;
    std::vector<dctlab::SweepCell> cells_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// The file a name leads to (through links), when there is one.
std::optional<FileId> IdOf(const std::filesystem::path& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId { info.st_dev, info.st_ino };
}

// Refuses, before anything runs, an output that would destroy a source (the same file by device
// and inode, so that hard and symbolic links count) or that another output of the command also
// names.
// An output named on the command line: the option and the path given with it.
using NamedOutput = std::pair<std::string, std::filesystem::path>;

void RefuseOutputOverSource(
    const NamedOutput& output, const std::vector<std::filesystem::path>& sources)
{
    const auto& [option, path] = output;
    const auto id = IdOf(path);
    if (!id)
        return;
    for (const auto& source : sources)
        if (IdOf(source) == id)
            throw dctlab::Error(
                option + " " + path.string() + " would overwrite the source " + source.string());
}

// Two outputs are one file when they lead to the same one, or, while neither exists yet, when
// their paths resolve alike.
void RefuseOneFileForTwoOutputs(const NamedOutput& first, const NamedOutput& second)
{
    const auto& a = first.second;
    const auto& b = second.second;
    const auto idA = IdOf(a), idB = IdOf(b);
    std::error_code ec1, ec2;
    const bool same = idA || idB
        ? idA == idB
        : std::filesystem::weakly_canonical(std::filesystem::absolute(a), ec1)
            == std::filesystem::weakly_canonical(std::filesystem::absolute(b), ec2);
    if (same)
        throw dctlab::Error(first.first + " " + a.string() + " and " + second.first + " "
            + b.string() + " name the same file");
}

void RefuseClashingOutputs(const SweepArguments& parsed)
{
    std::vector<NamedOutput> outputs;
    if (!parsed.output.empty())
        outputs.emplace_back("--output", parsed.output);
    if (!parsed.plot.empty())
        outputs.emplace_back("--plot", parsed.plot);
    for (const auto& output : outputs)
        RefuseOutputOverSource(output, parsed.request.files);
    if (outputs.size() == 2)
        RefuseOneFileForTwoOutputs(outputs[0], outputs[1]);
}

// Why no file can be written under `target`'s name, when that can be told before writing.
std::optional<std::string> FolderProblem(const std::filesystem::path& folder)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return "the folder " + folder.string() + " does not exist";
        if (error == ENOTDIR)
            return "a part of " + folder.string() + " is not a folder";
        return folder.string() + ": " + dctlab::SystemErrorCause(error);
    }
    if (!S_ISDIR(info.st_mode))
        return folder.string() + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        return "the folder " + folder.string() + " cannot be written ("
            + dctlab::SystemErrorCause(error) + ")";
    }
    return std::nullopt;
}

std::filesystem::path FolderOf(const std::filesystem::path& file)
{
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// Opens the output named by `option` before the first cell, or says why it cannot be written:
// "cannot write --output /nonexistent/dir/o.csv: the folder /nonexistent/dir does not exist".
std::unique_ptr<OutputFile> OpenOutput(
    const std::string& option, const std::filesystem::path& target)
{
    const std::string head = "cannot write " + option + " " + target.string() + ": ";
    struct stat info { };
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw dctlab::Error(head + "it is a folder");
    if (auto problem = FolderProblem(FolderOf(target)))
        throw dctlab::Error(head + *problem);
    auto output = std::make_unique<OutputFile>(option, target);
    try {
        output->Open();
    } catch (const dctlab::Error& e) {
        throw dctlab::Error(head + e.what());
    }
    return output;
}

// Makes `folder` and the folders above it that are missing; throws Error (after `head`) saying
// what is wrong at the nearest one that exists, from which they would be made.
void MakeFolders(const std::filesystem::path& folder, const std::string& head)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec)
        return;
    auto existing = folder.parent_path();
    struct stat any { };
    while (!existing.empty() && existing != existing.root_path()
        && ::stat(existing.c_str(), &any) != 0)
        existing = existing.parent_path();
    const auto problem = FolderProblem(existing.empty() ? "." : existing);
    throw dctlab::Error(head
        + (ec.value() == ENOTDIR ? "a part of its path is not a folder"
                : problem        ? *problem
                                 : dctlab::SystemErrorCause(ec.value())));
}

// Makes the keep folder when it is not there, and checks that files can be written in it.
void PrepareKeepFolder(const std::filesystem::path& folder)
{
    const std::string head = "cannot write to --keep " + folder.string() + ": ";
    struct stat info { };
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw dctlab::Error(head + "it is a file, not a folder");
    } else {
        MakeFolders(folder, head);
    }
    if (auto problem = FolderProblem(folder))
        throw dctlab::Error(head + *problem);
    try {
        const dctlab::AtomicOutput probe(folder / "probe"); // an unnamed file, gone at once
    } catch (const dctlab::Error& e) {
        throw dctlab::Error(head + e.what());
    }
}

// A hang-up and a closed pipe stop the sweep like an interrupt: the rows so far are written and
// the temporary files go. Writes to a closed pipe then fail with EPIPE, which stops it too. A
// file-size limit fails the write with EFBIG, reported as a full disk, instead of killing the
// sweep without a word.
void InstallStopHandlers()
{
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaction(signal, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

// The --output and --plot files, opened before the first cell; null when not asked for.
struct SweepOutputs {
    std::unique_ptr<OutputFile> rows;
    std::unique_ptr<OutputFile> plot;
};

// Checks and opens every output, and prepares the keep folder, before the first cell.
SweepOutputs PrepareOutputs(const SweepArguments& parsed)
{
    RefuseClashingOutputs(parsed);
    SweepOutputs outputs;
    if (!parsed.output.empty())
        outputs.rows = OpenOutput("--output", parsed.output);
    if (!parsed.plot.empty())
        outputs.plot = OpenOutput("--plot", parsed.plot);
    if (!parsed.request.keepFolder.empty())
        PrepareKeepFolder(parsed.request.keepFolder);
    return outputs;
}

// Writes the table or Markdown of every finished cell, whatever stopped the sweep, and gives the
// rows their file; a sweep cut short before its first cell leaves a previous --output as it was.
void FinishRows(const SweepArguments& parsed, const CommandObserver& observer, RowSink& sink,
    bool cutShort, bool toFile)
{
    if (parsed.format == Format::Table)
        sink.Write(dctlab::SweepTableText(observer.Cells()));
    else if (parsed.format == Format::Markdown)
        sink.Write(dctlab::SweepMarkdown(observer.Cells()));
    if (!cutShort || !observer.Cells().empty())
        sink.Commit();
    else if (toFile && !sink.Failed())
        std::cerr << "dctlab-cli: no cell finished: " << parsed.output.string()
                  << " was left as it was\n";
}

// The exit status of a sweep that did not run to its end (its rows could not be written, a
// closed pipe or `signal` stopped it), after saying why; nothing for one that did.
std::optional<int> StatusOfAStop(
    const RowSink& sink, const dctlab::SweepSummary& summary, int signal, bool chartAsked)
{
    if (sink.BrokenPipe()) {
        std::cerr << "dctlab-cli: standard output was closed: stopped after " << summary.done
                  << " of " << summary.cells << " cells\n";
        return StoppedStatus(SIGPIPE);
    }
    if (signal != 0) {
        std::cerr << "dctlab-cli: interrupted after " << summary.done << " of " << summary.cells
                  << " cells";
        if (chartAsked)
            std::cerr << "; no chart was drawn";
        std::cerr << "\n";
        return StoppedStatus(signal);
    }
    if (sink.Failed())
        return 1;
    return std::nullopt;
}

// Qt's application, started for drawing charts offscreen: no display is needed or used, the
// platform's remarks about the session (no runtime folder, no fonts database) are no concern of
// a chart written to a file, and Qt gets a private runtime folder that goes with it when none is
// set (it would make one under TMPDIR and leave it).
class OffscreenQt {
public:
    OffscreenQt()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::cerr << text.toStdString() << "\n";
        });
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            runtime_.emplace();
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
        }
        application_.emplace(argc_, argv_);
    }

private:
    int argc_ = 1;
    char name_[11] = "dctlab-cli";
    char* argv_[2] = { name_, nullptr };
    std::optional<QTemporaryDir> runtime_; // outlives the application: declared first
    std::optional<QApplication> application_;
};

// Draws the chart of the finished cells into the --plot file; says so when there is none.
void DrawChart(const std::vector<dctlab::SweepCell>& cells, OutputFile& plot,
    const std::filesystem::path& plotPath, const dctlab::RdFigure& figure)
{
    if (cells.empty()) {
        std::cerr << "dctlab-cli: no cells to chart: " << plotPath.string() << " was not written\n";
        return;
    }
    const OffscreenQt qt;
    const QByteArray bytes
        = dctlab::RenderRdChart(cells, *dctlab::RdChartFormatOf(plotPath), figure);
    try {
        plot.Write({ bytes.constData(), static_cast<std::size_t>(bytes.size()) });
        plot.Commit();
    } catch (const dctlab::Error& e) {
        throw dctlab::Error(plot.Problem(e.what()));
    }
}

} // namespace

const char* const kSweepUsage
    = R"(       dctlab-cli sweep FILE|DIR... [--blocks LIST|all] [--psnr LIST|all]
                 [--archivers LIST|none] [--format table|csv|json|markdown] [--output FILE]
                 [--plot FILE.svg|FILE.png [--size WxH[mm]] [--dpi N] [--font-size PT]
                  [--measure NAME|all] [--x AXIS] [--y AXIS] [--per-file]]
                 [--keep DIR] [--jobs N] [--shard I/N] [--quiet] [--no-quality]
)";

const char* const kSweepHelp = R"(
sweep codes every file (a folder stands for its .wav files) at every chosen block length and
target, each cell exactly as run codes it, and measures the memoryless entropy H0 of the indices
(entropy_bits, ratio_entropy: what a coder of independent symbols with one set of statistics
would reach), the entropy with statistics per frequency band (h_band_bits), dctlab's own coder
of the indices (ratio_coder, bits_coder, ms_coder; it always runs) and each chosen archiver's
ratio. H0 is not a limit: coders that use context, as dctlab's does, go below it.
Each cell also gets the measures of its restored samples (as the restored file holds them):
the segmental SNR (segsnr_db: the mean over 30 ms frames, each clamped to -10..35 dB, so quiet
passages weigh as much as loud ones; segsnr_p5_db and segsnr_min_db: its 5th percentile and
worst frame) and the log-spectral distance (lsd_db: the mean over 512-sample frames of the RMS
dB difference of the spectra, which sees lost bands); and each size (entropy, each archive, the
coder) as kbit/s (kbps_*) and bits per sample (bits_*).
  --blocks LIST     comma-separated block lengths, or all (the default)
  --psnr LIST       comma-separated targets in dB, or all (the default)
  --archivers LIST  comma-separated of rar, rk, bzip (all by default), or none
  --format F        table (default) and markdown print at the end, with means across files;
                    csv and json (one object per line) stream as cells finish
  --output FILE     write the rows to FILE instead of standard output; FILE takes its new
                    content whole when the sweep ends, or keeps its old one
  --plot FILE       draw the rate-distortion chart as SVG or PNG: one curve per block length,
                    one panel per measure, the rate up and the distortion across
  --size WxH        the chart's size in pixels (1600x560 by default), or WxHmm in millimetres
  --dpi N           its resolution (96 by default): pixels per inch for a size in millimetres
                    and for the fonts, and the resolution a PNG records
  --font-size PT    its texts' size in points (9 by default)
  --measure NAME    one panel: entropy (the memoryless entropy H0), rar, rk, bzip or coder
                    (dctlab's coder); all (the default) draws each measured
  --x AXIS          the distortion across: psnr (the default), snr, segsnr (segmental SNR) or
                    lsd (log-spectral distance, lower is better)
  --y AXIS          the rate up: ratio (the compression ratio, log scale; the default) or kbps
  --per-file        with several files, each file's curves too, thin, under the mean's
  --keep DIR        keep each cell's <base>_b<block>_p<target>Compress.dct, ...Restore.wav
                    and ...Compress.dctz
  --jobs N          archiver programs running at once (default: one per core)
  --shard I/N       run only the I-th of N disjoint parts of the cell list
  --quiet           no progress line
  --no-quality      skip the segmental SNR and log-spectral distance (their columns stay empty)
  -h, --help        this help
Outputs are checked before the first cell; one that is a source, or named twice, is refused.
The PSNR is that of the DCT coefficients against a fixed peak: 10*log10(10^8 / their mean square
error), not a full-scale PSNR of the samples: a 1 kHz sine at half of full scale (44.1 kHz, block
256) coded at 30 dB reads 29.96 dB PSNR and 31.24 dB SNR, where a full-scale PSNR would read
about 40 dB. The SNR is the restored samples' against the source. Points whose target could not
be reached (a signal so quiet that every index is 0 and the PSNR stays above the target) are
drawn hollow.
A file or folder that cannot be swept is named on stderr and the others go on; the exit status
is then 1. An interrupted sweep (SIGINT, SIGTERM, SIGHUP, or a closed standard output) writes the
rows of the cells finished so far and exits with 130 (129 after SIGHUP, 141 after a closed pipe).
)";

int RunSweepCommand(const std::vector<std::string_view>& args)
{
    InstallStopHandlers();
    SweepArguments parsed = ParseSweep(args);
    if (parsed.help) {
        // The usage lines are indented to follow "Usage: " in the program's whole usage.
        constexpr std::size_t kUsageIndent = 7;
        std::cout << "Usage: " << std::string_view(kSweepUsage).substr(kUsageIndent) << kSweepHelp;
        return 0;
    }
    for (const std::string& problem : parsed.sourceProblems)
        std::cerr << "dctlab-cli: " << problem << "\n";
    const std::size_t total = dctlab::SweepCells(parsed.request).size();
    const SweepOutputs outputs = PrepareOutputs(parsed);

    RowSink sink(outputs.rows.get());
    CommandObserver observer(
        parsed.format, sink, parsed.request, total, !parsed.quiet && isatty(STDERR_FILENO));
    if (parsed.format == Format::Csv)
        sink.Write(dctlab::SweepCsvHeader());
    dctlab::SweepSummary summary;
    std::optional<std::string> sweepError;
    try {
        summary = dctlab::RunSweep(parsed.request, observer, gStop);
    } catch (const dctlab::Error& e) {
        sweepError = e.what(); // the finished rows are still written below
    }
    observer.EndProgress();
    FinishRows(parsed, observer, sink, summary.stopped || sweepError, outputs.rows != nullptr);

    const int signal = gStopSignal.load();
    if (sink.Failed() && !sink.BrokenPipe())
        std::cerr << "dctlab-cli: " << sink.Problem() << "\n";
    if (sweepError)
        throw dctlab::Error(*sweepError);
    if (const auto status = StatusOfAStop(sink, summary, signal, outputs.plot != nullptr))
        return *status;
    if (outputs.plot)
        DrawChart(observer.Cells(), *outputs.plot, parsed.plot, parsed.figure);
    const bool problems
        = !parsed.sourceProblems.empty() || summary.skipped > 0 || summary.archiverFailures > 0;
    return problems ? 1 : 0;
}
