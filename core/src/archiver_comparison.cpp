#include "dctlab/archiver_comparison.h"

#include "archiver_process.h"
#include "byte_source.h"
#include "dctlab/error.h"
#include "dctlab/rounding.h"
#include "dctlab/time_of_day.h"

#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace dctlab {

namespace {

struct Slot {
    const char* program;
    const char* startMessage;
    const char* failureMessage;
    int progressAfter;
};

// RAR's failure message has no closing blank; RK's and BZIP's have one.
constexpr Slot kSlots[] = {
    { "rar", "Выполняется архивация с помощью RAR", "Ошибка: Не удалось запустить процесс", 10 },
    { "rk", "Выполняется архивация с помощью RK", "Ошибка: Не удалось запустить процесс ", 90 },
    { "bzip", "Выполняется архивация с помощью BZIP", "Ошибка: Не удалось запустить процесс ",
        100 },
};
constexpr Archiver kRunOrder[] = { Archiver::Rar, Archiver::Rk, Archiver::Bzip };
constexpr Archiver kRatioOrder[] = { Archiver::Bzip, Archiver::Rar, Archiver::Rk };

const Slot& SlotOf(Archiver a)
{
    return kSlots[static_cast<std::size_t>(a)];
}

std::filesystem::path RunningProgramFolder()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

bool IsExecutableFile(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

QString ToQString(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

} // namespace

namespace detail {

bool RunProgramToEnd(const std::filesystem::path& program,
    const std::vector<std::string>& arguments, const std::atomic<bool>* stop)
{
    QStringList args;
    for (const auto& a : arguments)
        args << QString::fromStdString(a);
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(ToQString(program), args, QIODevice::NotOpen);
    if (!process.waitForStarted(-1))
        return false;
    if (!stop) {
        process.waitForFinished(-1);
        return true;
    }
    // Looks at the stop flag ten times a second; a stopped program is killed and waited for,
    // so no child outlives the call.
    while (!process.waitForFinished(100)) {
        if (stop->load()) {
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    return true;
}

} // namespace detail

namespace {

std::int64_t ArchiveSize(const std::filesystem::path& archive)
{
    return static_cast<std::int64_t>(detail::FileSource(archive).Size());
}

} // namespace

std::filesystem::path ArchiveFileName(
    Archiver archiver, const std::filesystem::path& compressedFileName)
{
    const std::string name = compressedFileName.string();
    const std::string base = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    switch (archiver) {
    case Archiver::Rar:
        return base + ".rar";
    case Archiver::Rk:
        return base + ".rk";
    case Archiver::Bzip:
        break;
    }
    return name + ".bz2";
}

std::string ArchiverProgramName(Archiver archiver)
{
    return SlotOf(archiver).program;
}

std::vector<std::string> ArchiverArguments(
    Archiver archiver, const std::filesystem::path& compressedFileName)
{
    const std::string input = compressedFileName.string();
    const std::string archive = ArchiveFileName(archiver, compressedFileName).string();
    switch (archiver) {
    case Archiver::Rar:
        return { "a", "-m3", archive, input };
    case Archiver::Rk:
        return { "-mx", archive, input };
    case Archiver::Bzip:
        break;
    }
    return { input, "-z" };
}

std::optional<std::filesystem::path> FindArchiver(Archiver archiver, const ArchiverSearch& search)
{
    const std::string name = ArchiverProgramName(archiver);
    const auto ownFolder = search.ownFolder.empty() ? RunningProgramFolder() : search.ownFolder;
    if (!ownFolder.empty() && IsExecutableFile(ownFolder / name))
        return ownFolder / name;
    if (search.searchPath) {
        // findExecutable looks only in PATH's folders, so a relative name cannot pick up a
        // program from the current folder.
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
        if (!found.isEmpty())
            return std::filesystem::path(found.toStdString());
    }
    return std::nullopt;
}

std::int64_t RatioHundredths(std::int64_t sourceBytes, std::int64_t archiveBytes)
{
    if (archiveBytes == 0)
        throw Error(kFloatingPointDivisionByZero);
    const long double quotient
        = static_cast<long double>(sourceBytes) / static_cast<long double>(archiveBytes);
    return RoundHalfEven(quotient * 100);
}

std::string RatioText(
    std::int64_t sourceBytes, std::int64_t archiveBytes, const std::string& decimalSeparator)
{
    return HundredthsText(RatioHundredths(sourceBytes, archiveBytes), decimalSeparator);
}

std::string HundredthsText(std::int64_t k, const std::string& decimalSeparator)
{
    // K / 100 written exactly: the whole part, then up to two decimals without trailing zeros.
    std::string text = std::to_string(k / 100);
    const std::int64_t hundredths = k % 100;
    if (hundredths != 0) {
        text += decimalSeparator;
        text += static_cast<char>('0' + hundredths / 10);
        if (hundredths % 10 != 0)
            text += static_cast<char>('0' + hundredths % 10);
    }
    return text;
}

std::string LocaleDecimalSeparator()
{
    const QString separator = QLocale::system().decimalPoint();
    return separator.isEmpty() ? "." : separator.toStdString();
}

ArchiverComparison CompareArchivers(const std::filesystem::path& compressedFileName,
    std::int64_t dataByteCount, RunObserver& observer, const ArchiverSearch& search)
{
    ArchiverComparison result;
    observer.SetMaxValue(100);
    observer.SetProgress(0);
    for (Archiver a : kRatioOrder) {
        std::error_code ignored; // an archive that is not there is no error
        std::filesystem::remove(ArchiveFileName(a, compressedFileName), ignored);
    }

    for (Archiver a : kRunOrder) {
        const Slot& slot = SlotOf(a);
        ArchiverRun& run = result[a];
        observer.StatusLine(slot.startMessage);
        const double start = TimeOfDayReading();
        run.archive = ArchiveFileName(a, compressedFileName);
        run.arguments = ArchiverArguments(a, compressedFileName);
        if (const auto program = FindArchiver(a, search))
            run.program = *program;
        run.started = !run.program.empty() && detail::RunProgramToEnd(run.program, run.arguments);
        if (!run.started)
            observer.StatusLine(slot.failureMessage);
        observer.SetProgress(slot.progressAfter);
        const double end = TimeOfDayReading();
        run.timeText = ElapsedText(start, end);
        run.milliseconds = ElapsedMilliseconds(start, end);
        observer.ArchiverTimed(a, run.timeText);
    }

    const std::int64_t sourceBytes = dataByteCount + 44;
    const std::string separator = LocaleDecimalSeparator();
    for (Archiver a : kRatioOrder) {
        ArchiverRun& run = result[a];
        run.archiveBytes = ArchiveSize(run.archive);
        run.ratioText = RatioText(sourceBytes, run.archiveBytes, separator);
        observer.RatioMeasured(a, run.ratioText);
    }
    return result;
}

} // namespace dctlab
