// Runs a sweep off the window's thread and hands its results to the window's thread as signals.
#pragma once

#include "dctlab/sweep.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class SweepRunner : public QObject {
    Q_OBJECT

public:
    explicit SweepRunner(QObject* parent = nullptr);
    // Cancels a sweep still running and waits for it to end.
    ~SweepRunner() override;

    // Starts `request` on a thread of its own; false when a sweep is running already.
    bool Start(const dctlab::SweepRequest& request);
    // Stops the sweep: no new cell starts, running archivers are killed, its temporary files
    // go. Finished follows once it has ended.
    void Cancel();
    bool Running() const { return thread_.joinable() && !done_; }

signals:
    void CellDone(const dctlab::SweepCell& cell);
    void CellsSkipped(const QString& file, const QString& reason, int count);
    void FileStarted(const QString& file);
    void Finished(const dctlab::SweepSummary& summary, const QString& error);

private:
    void Join();

    std::thread thread_;
    std::atomic<bool> stop_ { false };
    std::atomic<bool> done_ { false };
};
