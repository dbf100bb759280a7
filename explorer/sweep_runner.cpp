/*
 * Runs dctlab::RunSweep on a thread of its own and turns the sweep's observer reports and its end
 * into queued calls that emit the runner's signals on the runner's thread. stop_ is the sweep's
 * cancel flag, and done_ marks that the thread body has ended, so Running() turns false before the
 * thread is joined.
 */
#include "sweep_runner.h"

#include "dctlab/display_name.h"
#include "dctlab/error.h"

#include <QMetaObject>

namespace {

// Forwards the sweep's reports to the runner's thread; each call is queued (carrying copies, not
// references to this forwarder), so the sweep never waits for the window.
class Forwarder final : public dctlab::SweepObserver {
public:
    explicit Forwarder(SweepRunner& runner)
        : runner_(runner)
    {
    }
    // Each report copies what it needs into the lambda along with a pointer to the runner, so the
    // queued call does not depend on the sweep's arguments.
    void FileStarted(const std::filesystem::path& file, std::size_t) override
    {
        const QString name = QString::fromStdString(dctlab::DisplayName(file));
        QMetaObject::invokeMethod(
            &runner_, [runner = &runner_, name] { emit runner->FileStarted(name); },
            Qt::QueuedConnection);
    }
    void CellDone(const dctlab::SweepCell& cell) override
    {
        QMetaObject::invokeMethod(
            &runner_, [runner = &runner_, cell] { emit runner->CellDone(cell); },
            Qt::QueuedConnection);
    }
    void CellsSkipped(
        const std::filesystem::path& file, const std::string& reason, std::size_t count) override
    {
        const QString name = QString::fromStdString(dctlab::DisplayName(file));
        const QString text = QString::fromStdString(reason);
        const int cells = static_cast<int>(count);
        QMetaObject::invokeMethod(
            &runner_,
            [runner = &runner_, name, text, cells] {
                emit runner->CellsSkipped(name, text, cells);
            },
            Qt::QueuedConnection);
    }

private:
    SweepRunner& runner_;
};

} // namespace

SweepRunner::SweepRunner(QObject* parent)
    : QObject(parent)
{
}

SweepRunner::~SweepRunner()
{
    Cancel();
    Join();
}

bool SweepRunner::Start(const dctlab::SweepRequest& request)
{
    if (Running())
        return false;
    // A finished thread must be joined before thread_ is reassigned, since assigning to a joinable
    // std::thread terminates the program.
    Join();
    stop_ = false;
    done_ = false;
    thread_ = std::thread([this, request] {
        Forwarder forwarder(*this);
        dctlab::SweepSummary summary;
        QString error;
        try {
            summary = dctlab::RunSweep(request, forwarder, stop_);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            // After an exception the summary stays default except for whether a stop was asked.
            summary.stopped = stop_.load();
        }
        // done_ is set before Finished is queued, so a handler of Finished sees Running() false
        // and may start again.
        done_ = true;
        QMetaObject::invokeMethod(
            this, [this, summary, error] { emit Finished(summary, error); }, Qt::QueuedConnection);
    });
    return true;
}

void SweepRunner::Cancel()
{
    stop_ = true;
}

void SweepRunner::Join()
{
    if (thread_.joinable())
        thread_.join();
}
