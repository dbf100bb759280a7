/*
 * Runs every archiver on every submitted cell on worker threads, measures the archive each one
 * leaves, and reports the cell once all its archivers have ended. Submit turns one cell into one
 * task per archiver and raises pending_, first waiting while as many cells as threads are pending.
 * Workers take tasks from tasks_ under mutex_, run and measure them, and Finish stores each result
 * in the cell. The last Finish of a cell hands it to ReportCell, which removes its folder, reports
 * it and lowers pending_. Under a stop or an abort, workers skip running, but each task still
 * reaches Finish, so pending_ returns to zero and Drain ends.
 */
#include "sweep/archiver_pool.h"

#include "common/steady_time.h"
#include "dctlab/archive_check.h"
#include "dctlab/error.h"
#include "dctlab/ratio.h"
#include "io/byte_source.h"
#include "run/archiver_process.h"
#include "sweep/sweep_seams.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace dctlab::detail {

namespace {

// Index of the first thread StartThreads refuses, as if the system refused it; a negative value
// refuses none.
int failThreadsFrom = -1;

} // namespace

void FailArchiverThreadsFrom(int count)
{
    // Applies to pools constructed afterwards; 0 refuses the very first thread.
    failThreadsFrom = count;
}

std::vector<ArchiverProgram> FindArchiverPrograms(
    const std::vector<Archiver>& archivers, const ArchiverSearch& search)
{
    std::vector<ArchiverProgram> programs;
    for (const Archiver a : archivers) {
        // Duplicates are skipped, so the archivers {x, y, x} give two programs, x then y.
        if (std::ranges::find(programs, a, &ArchiverProgram::archiver) != programs.end())
            continue;
        ArchiverProgram& found
            = programs.emplace_back(ArchiverProgram { a, FindArchiver(a, search), {} });
        if (!found.program)
            found.notFound = ArchiverNotFoundText(a, search);
    }
    return programs;
}

ArchiverPool::ArchiverPool(const std::vector<ArchiverProgram>& archivers, int jobs,
    const std::atomic<bool>& stop, SweepObserver& observer, std::mutex& observerMutex,
    SweepSummary& summary)
    : archivers_(archivers)
    , stop_(stop)
    , observer_(observer)
    , observerMutex_(observerMutex)
    , summary_(summary)
    , maxPending_(static_cast<std::size_t>(jobs))
{
    // Threads start last, after every member Work reads has been initialized.
    StartThreads(jobs);
}

void ArchiverPool::StartThreads(int jobs)
{
    int started = 0;
    try {
        // A bad_alloc from reserve reaches the second handler, which ends the threads already
        // started before passing it on.
        workers_.reserve(static_cast<std::size_t>(jobs));
        for (; started < jobs; ++started) {
            if (failThreadsFrom >= 0 && started >= failThreadsFrom)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            workers_.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error& error) {
        Close(); // the threads started so far end and are joined
        // `started` counts the threads made before the refusal, so with 4 jobs and the third
        // refused the text reads "2 of 4 started".
        throw Error("the system refused a thread for the archivers (" + std::to_string(started)
            + " of " + std::to_string(jobs) + " started): " + error.what());
    } catch (...) {
        // Without Close the workers would wait on changed_ forever and the jthread destructors
        // would never finish joining, since Work ignores the stop token.
        Close();
        throw;
    }
}

void ArchiverPool::Submit(std::unique_ptr<PendingCell> cell)
{
    std::unique_lock lock(mutex_);
    // The wait is timed because a stop or an Abort changes Halted() without notifying changed_.
    while (pending_ >= maxPending_ && !Halted())
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    // A halted pool destroys the cell here, so its kept files are never committed and pending_ is
    // unchanged.
    if (Halted())
        return;
    cell->archiversLeft = static_cast<int>(archivers_.size());
    // The tasks share the raw pointer; the Finish that takes archiversLeft to zero gives it back
    // to ReportCell.
    PendingCell* raw = cell.release();
    ++pending_;
    for (std::size_t a = 0; a < archivers_.size(); ++a)
        tasks_.push_back({ raw, a });
    changed_.notify_all();
}

void ArchiverPool::Drain()
{
    std::unique_lock lock(mutex_);
    // This relies on every task reaching Finish, even when halted, because ReportCell is what
    // lowers pending_.
    changed_.wait(lock, [&] { return pending_ == 0; });
}

void ArchiverPool::Close()
{
    {
        const std::lock_guard lock(mutex_);
        // Setting closing_ under the lock keeps a worker from missing the wakeup between testing
        // the predicate and waiting.
        closing_ = true;
    }
    changed_.notify_all();
    // A worker leaves only when tasks_ is empty, so queued tasks are finished first; after Abort
    // they skip RunOne and go straight to Finish.
    workers_.clear(); // joins
}

std::exception_ptr ArchiverPool::Failure()
{
    const std::lock_guard lock(mutex_);
    return failure_;
}

void ArchiverPool::Fail(std::exception_ptr failure)
{
    {
        const std::lock_guard lock(mutex_);
        // Only the first failure is kept; later ones are discarded.
        if (!failure_)
            failure_ = std::move(failure);
    }
    // failed_ is set after failure_ is stored, so the sweep, which polls Failed(), then finds the
    // failure in Failure().
    failed_.store(true);
    Abort();
}

// The next queued archiver, waiting for one; nothing once the pool closes with none left.
std::optional<ArchiverPool::Task> ArchiverPool::NextTask()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
    // The queue is empty here only once closing_ is set, and the worker then ends.
    if (tasks_.empty())
        return std::nullopt;
    const Task task = tasks_.front();
    tasks_.pop_front();
    return task;
}

void ArchiverPool::Work()
{
    while (const std::optional<Task> task = NextTask()) {
        SweepArchiverResult result;
        // A halted pool leaves the result default-constructed, which Finish does not count as a
        // failure.
        if (!Halted())
            result = RunOne(*task->cell, archivers_[task->archiver]);
        Finish(*task, std::move(result));
    }
}

// Every failure of one archiver on one cell becomes that cell's error for it.
SweepArchiverResult ArchiverPool::RunOne(const PendingCell& cell, const ArchiverProgram& a) const
{
    SweepArchiverResult result;
    const std::string name = ArchiverProgramName(a.archiver);
    try {
        if (!a.program) {
            // The not-found text is used as it stands, without the name prefix added below.
            result.error = a.notFound;
            return result;
        }
        const SteadyTime start = SteadyNow();
        const ProgramEnd end = RunProgramToEnd(*a.program,
            ArchiverArguments(a.archiver, cell.compressed), [this] { return Halted(); });
        // A program ended by a stop leaves an empty result with no error.
        if (end.stopped)
            return result;
        if (!end.started) {
            result.error = name + ": cannot start " + a.program->string() + ": "
                + std::generic_category().message(end.startError);
            return result;
        }
        // The time runs to the program's end and is recorded even when the exit status is then
        // reported as a failure.
        result.milliseconds = MillisecondsSince(start);
        if (const std::string failure = ProgramEndText(end.waitStatus); !failure.empty()) {
            result.error = name + " " + failure;
            return result;
        }
        MeasureArchive(cell, a, result);
    } catch (const Error& error) {
        // The whole result is replaced, so any figures MeasureArchive set before it threw are
        // dropped.
        result = { false, name + ": " + error.what() };
    } catch (const std::bad_alloc&) {
        // bad_alloc must be caught before std::exception, which would otherwise take it.
        result = { false, name + ": not enough memory to measure its archive" };
    } catch (const std::exception& error) {
        result = { false, name + ": " + error.what() };
    } catch (...) {
        result = { false, name + ": an unexpected failure" };
    }
    return result;
}

// The ratio of the archive a program left, and whether it holds exactly the cell's .dct.
void ArchiverPool::MeasureArchive(
    const PendingCell& cell, const ArchiverProgram& a, SweepArchiverResult& result) const
{
    const auto archive = ArchiveFileName(a.archiver, cell.compressed);
    const auto archiveBytes = static_cast<std::int64_t>(FileSource(archive).Size());
    result.archiveBytes = archiveBytes;
    // The ratio is against the source's size, not the .dct's.
    result.ratioHundredths = RatioHundredths(cell.cell.sourceBytes, archiveBytes);
    // A check that cannot run throws, and is this cell's error for this archiver (RunOne).
    result.verified
        = ArchiveHoldsFile(a.archiver, archive, cell.compressed, [this] { return Halted(); });
    // ok means the measurement ran; a check that found the wrong content still gives ok with
    // verified false.
    result.ok = true;
}

void ArchiverPool::Finish(const Task& task, SweepArchiverResult result)
{
    PendingCell& pending = *task.cell;
    bool last = false;
    {
        const std::lock_guard lock(mutex_);
        // Archivers killed by a stop or an abort are not counted as failures.
        if (!result.ok && !Halted())
            ++summary_.archiverFailures;
        // The result's slot comes from the archiver's kind, not its position in archivers_.
        pending.cell.archivers[ArchiverIndex(archivers_[task.archiver].archiver)]
            = std::move(result);
        // The decrement happens under the lock, so exactly one task sees zero, and the cell is
        // reported and deleted once.
        last = --pending.archiversLeft == 0;
    }
    if (last)
        ReportCell(std::unique_ptr<PendingCell>(task.cell));
}

// Reports a cell whose last archiver has ended, its kept files named first, and removes its
// folder; one cell fewer pending. After a stop or an abort the cell is neither reported nor kept.
void ArchiverPool::ReportCell(std::unique_ptr<PendingCell> cell)
{
    std::error_code ignored;
    // The folder is removed whether or not the cell is reported, and errors are ignored.
    std::filesystem::remove_all(cell->folder, ignored);
    if (!Halted()) {
        try {
            // Kept files are named before CellDone; a throw here or from the observer aborts the
            // pool, and the cell is not counted.
            if (cell->kept)
                cell->kept->Commit();
            // observerMutex_ is shared with the sweep's thread, which also updates summary_ and
            // calls the observer.
            const std::lock_guard lock(observerMutex_);
            ++summary_.done;
            observer_.CellDone(cell->cell);
        } catch (...) {
            Fail(std::current_exception());
        }
    }
    {
        const std::lock_guard lock(mutex_);
        // pending_ drops even when the cell was dropped or its report failed, so Drain and a
        // waiting Submit can go on.
        --pending_;
    }
    changed_.notify_all();
}

} // namespace dctlab::detail
