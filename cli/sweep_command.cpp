// dctlab-cli sweep: every chosen block length and target on one or more files.
#include "sweep_command.h"

#include "dctlab/dct.h"
#include "dctlab/error.h"
#include "dctlab/quantizer.h"
#include "dctlab/sweep.h"
#include "dctlab/sweep_report.h"
#include "rd_chart.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> gStop { false };
static_assert(std::atomic<bool>::is_always_lock_free); // set from a signal handler

extern "C" void OnStopSignal(int)
{
    gStop.store(true);
}

enum class Format { Table, Csv, Json, Markdown };

struct SweepArguments {
    dctlab::SweepRequest request;
    Format format = Format::Table;
    std::filesystem::path output;
    std::filesystem::path plot;
    bool quiet = false;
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
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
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

std::vector<dctlab::Archiver> ParseArchivers(std::string_view text)
{
    if (text == "none")
        return {};
    if (text == "all")
        return { dctlab::Archiver::Rar, dctlab::Archiver::Rk, dctlab::Archiver::Bzip };
    std::vector<dctlab::Archiver> archivers;
    for (const std::string& item : SplitList(text)) {
        std::optional<dctlab::Archiver> found;
        for (const auto a : { dctlab::Archiver::Rar, dctlab::Archiver::Rk, dctlab::Archiver::Bzip })
            if (item == dctlab::ArchiverProgramName(a))
                found = a;
        if (!found)
            throw UsageError { "--archivers " + item + " is not one of rar, rk, bzip, none" };
        if (std::ranges::find(archivers, *found) == archivers.end())
            archivers.push_back(*found);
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

bool HasWavExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    std::ranges::transform(
        extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".wav";
}

// A folder stands for its .wav files, sorted by name; anything else is taken as a file, so that
// a missing one is reported like any other file that cannot be read.
std::vector<std::filesystem::path> ExpandSources(const std::vector<std::filesystem::path>& sources)
{
    std::vector<std::filesystem::path> files;
    for (const auto& source : sources) {
        std::error_code ec;
        if (!std::filesystem::is_directory(source, ec)) {
            files.push_back(source);
            continue;
        }
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(source, ec))
            if (HasWavExtension(entry.path()) && !entry.is_directory(ec))
                found.push_back(entry.path());
        std::ranges::sort(found);
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

SweepArguments ParseSweep(const std::vector<std::string_view>& args)
{
    SweepArguments parsed;
    auto& r = parsed.request;
    std::vector<int> blocks(std::begin(dctlab::kBlockSizes), std::end(dctlab::kBlockSizes));
    std::vector<int> targets;
    for (const auto& row : dctlab::QuantTargets())
        targets.push_back(row.targetPsnr);
    r.blocks = blocks;
    r.targets = targets;
    r.archivers = { dctlab::Archiver::Rar, dctlab::Archiver::Rk, dctlab::Archiver::Bzip };
    std::vector<std::filesystem::path> sources;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= args.size())
                throw UsageError { std::string(arg) + " needs a value" };
            return args[++i];
        };
        if (optionsEnded || !arg.starts_with("-") || arg == "-") {
            if (arg.empty())
                throw UsageError { "an empty file name was given" };
            sources.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--blocks") {
            r.blocks = ParseChoices(arg, value(), blocks);
        } else if (arg == "--psnr") {
            r.targets = ParseChoices(arg, value(), targets);
        } else if (arg == "--archivers") {
            r.archivers = ParseArchivers(value());
        } else if (arg == "--format") {
            const std::string_view f = value();
            if (f == "table")
                parsed.format = Format::Table;
            else if (f == "csv")
                parsed.format = Format::Csv;
            else if (f == "json")
                parsed.format = Format::Json;
            else if (f == "markdown")
                parsed.format = Format::Markdown;
            else
                throw UsageError { "--format " + std::string(f)
                    + " is not one of table, csv, json, markdown" };
        } else if (arg == "--output") {
            parsed.output = value();
        } else if (arg == "--plot") {
            parsed.plot = value();
            const auto extension = parsed.plot.extension();
            if (extension != ".svg" && extension != ".png")
                throw UsageError { "--plot needs a file name ending in .svg or .png" };
        } else if (arg == "--keep") {
            r.keepFolder = value();
        } else if (arg == "--jobs") {
            r.jobs = ParseNumber(arg, std::string(value()));
            if (r.jobs < 1)
                throw UsageError { "--jobs needs a number of at least 1" };
        } else if (arg == "--shard") {
            std::tie(r.shardIndex, r.shardCount) = ParseShard(value());
        } else if (arg == "--quiet") {
            parsed.quiet = true;
        } else {
            throw UsageError { "unknown option '" + std::string(arg) + "'" };
        }
    }
    if (sources.empty())
        throw UsageError { "no source file or folder given" };
    r.files = ExpandSources(sources);
    return parsed;
}

std::string Clock(std::chrono::seconds s)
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

// Streams CSV and JSON rows as cells finish, keeps every cell for the table and the chart, and
// redraws one progress line on a terminal.
class CommandObserver : public dctlab::SweepObserver {
public:
    CommandObserver(Format format, std::FILE* out, std::size_t total, bool progress)
        : format_(format)
        , out_(out)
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
        if (format_ == Format::Csv)
            Write(dctlab::SweepCsvRow(cell));
        else if (format_ == Format::Json)
            Write(dctlab::SweepJsonLine(cell));
        for (std::size_t a = 0; a < cell.archivers.size(); ++a)
            if (cell.archivers[a] && !cell.archivers[a]->ok)
                Message(cell.file.string() + " (block " + std::to_string(cell.key.block) + ", "
                    + std::to_string(cell.key.targetPsnr) + " dB): " + cell.archivers[a]->error);
        Redraw();
    }

    void CellsSkipped(
        const std::filesystem::path& file, const std::string& reason, std::size_t count) override
    {
        finished_ += count;
        Message(file.string() + ": " + reason);
        Redraw();
    }

    void Write(const std::string& text)
    {
        if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0)
            writeFailed_ = true;
    }

    void EndProgress()
    {
        if (progress_ && drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

    const std::vector<dctlab::SweepCell>& Cells() const { return cells_; }
    bool WriteFailed() const { return writeFailed_; }

private:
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
        if (finished_ > 0 && finished_ < total_)
            eta = Clock(seconds(elapsed.count() * static_cast<long long>(total_ - finished_)
                / static_cast<long long>(finished_)));
        std::fprintf(stderr, "\r\033[K%zu/%zu cells  %s  elapsed %s  left %s", finished_, total_,
            current_.c_str(), Clock(elapsed).c_str(), eta.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    Format format_;
    std::FILE* out_;
    std::size_t total_;
    bool progress_;
    bool drawn_ = false;
    bool writeFailed_ = false;
    std::size_t finished_ = 0;
    std::string current_;
    std::vector<dctlab::SweepCell> cells_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

const char* const kSweepUsage
    = R"(       dctlab-cli sweep FILE|DIR... [--blocks LIST|all] [--psnr LIST|all]
                 [--archivers LIST|none] [--format table|csv|json|markdown] [--output FILE]
                 [--plot FILE.svg|FILE.png] [--keep DIR] [--jobs N] [--shard I/N] [--quiet]
)";

const char* const kSweepHelp = R"(
sweep codes every file (a folder stands for its .wav files) at every chosen block length and
target, each cell exactly as run codes it, and measures the zero-order entropy of the indices
(the ratio an ideal coder of independent symbols would reach) and each chosen archiver's ratio.
  --blocks LIST     comma-separated block lengths, or all (the default)
  --psnr LIST       comma-separated targets in dB, or all (the default)
  --archivers LIST  comma-separated of rar, rk, bzip (all by default), or none
  --format F        table (default) and markdown print at the end, with means across files;
                    csv and json (one object per line) stream as cells finish
  --output FILE     write the rows to FILE instead of standard output
  --plot FILE       draw the rate-distortion chart as SVG or PNG
  --keep DIR        keep each cell's <base>_b<block>_p<target>Compress.dct and ...Restore.wav
  --jobs N          archiver programs running at once (default: one per core)
  --shard I/N       run only the I-th of N disjoint parts of the cell list
  --quiet           no progress line
A file that cannot be coded is named on stderr and the others go on; the exit status is then 1.
An interrupted sweep (SIGINT, SIGTERM) keeps the rows written so far and exits with 130.
)";

int RunSweepCommand(const std::vector<std::string_view>& args)
{
    struct sigaction action { };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    SweepArguments parsed = ParseSweep(args);
    const std::size_t total = dctlab::SweepCells(parsed.request).size();

    std::FILE* out = stdout;
    if (!parsed.output.empty()) {
        out = std::fopen(parsed.output.c_str(), "w");
        if (!out)
            throw dctlab::Error(dctlab::IoErrorText(errno, parsed.output));
    }
    struct Closer {
        std::FILE* f;
        ~Closer()
        {
            if (f != stdout)
                std::fclose(f);
        }
    } closer { out };

    if (!parsed.request.keepFolder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parsed.request.keepFolder, ec);
        if (ec)
            throw dctlab::Error(dctlab::IoErrorText(ec.value(), parsed.request.keepFolder / "x"));
    }

    CommandObserver observer(parsed.format, out, total, !parsed.quiet && isatty(STDERR_FILENO));
    if (parsed.format == Format::Csv)
        observer.Write(dctlab::SweepCsvHeader());
    const dctlab::SweepSummary summary = dctlab::RunSweep(parsed.request, observer, gStop);
    observer.EndProgress();
    if (summary.stopped) {
        std::cerr << "dctlab-cli: interrupted after " << summary.done << " of " << summary.cells
                  << " cells\n";
        return 130;
    }

    if (parsed.format == Format::Table)
        observer.Write(dctlab::SweepTableText(observer.Cells()));
    else if (parsed.format == Format::Markdown)
        observer.Write(dctlab::SweepMarkdown(observer.Cells()));
    if (observer.WriteFailed())
        throw dctlab::Error("cannot write the results: " + std::string(std::strerror(errno)));

    if (!parsed.plot.empty() && !observer.Cells().empty()) {
        // Charts are drawn offscreen: no display is needed or used.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The platform's remarks about the session (no runtime folder, no fonts database) are
        // no concern of a chart written to a file.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::cerr << text.toStdString() << "\n";
        });
        int argc = 1;
        char name[] = "dctlab-cli";
        char* argv[] = { name, nullptr };
        // Qt wants a runtime folder and makes one under TMPDIR when none is set: give it a
        // private one that goes with the chart's application.
        std::optional<QTemporaryDir> runtime;
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            runtime.emplace();
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        }
        QApplication application(argc, argv);
        dctlab::WriteRdChart(observer.Cells(), parsed.plot);
    }
    return summary.skipped > 0 || summary.archiverFailures > 0 ? 1 : 0;
}
