// The main window Form1: the form, its handlers, and the state the handlers share.
#pragma once

#include "dctlab/archiver_comparison.h"
#include "dctlab/compression_run.h"
#include "dctlab/wav_reader.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class Form1;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Asks for the source file, starting from `fileName` (the last name chosen, or empty); no
    // value when the person cancels.
    using OpenDialogFunction
        = std::function<std::optional<QString>(QWidget* parent, const QString& fileName)>;
    // Shows the text of an error that ended a handler and returns when the person has read it.
    using ErrorBoxFunction = std::function<void(QWidget* parent, const QString& message)>;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The file dialog and the error box ask a person; tests answer in their place. By default
    // they are QFileDialog and QMessageBox.
    void SetOpenDialog(OpenDialogFunction openDialog) { openDialog_ = std::move(openDialog); }
    void SetErrorBox(ErrorBoxFunction errorBox) { errorBox_ = std::move(errorBox); }
    // The pause inside the timed stage of a run; 1000 ms unless a test shortens it.
    void SetStagePause(std::chrono::milliseconds pause) { stagePause_ = pause; }
    // Where the run looks for the archiver programs; by default this program's folder, then PATH.
    void SetArchiverSearch(dctlab::ArchiverSearch search) { archiverSearch_ = std::move(search); }

    // Replaces the first line of the status box Memo2 (the only way anything writes there) and
    // paints it at once, since a run keeps the event loop from doing so.
    void StatusLine(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class RunObserver;

    void FormCreate();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();

    // Runs a handler; an exception that leaves it goes to the error box, and the window stays
    // as the handler left it.
    void Handle(void (TForm1::*handler)());

    std::unique_ptr<Ui::Form1> ui;
    OpenDialogFunction openDialog_;
    ErrorBoxFunction errorBox_;
    std::chrono::milliseconds stagePause_ { 1000 };
    dctlab::ArchiverSearch archiverSearch_;

    // The open dialog's file name: the last name chosen, even if that file then failed to open.
    // The dialog starts from it next time.
    QString openDialogFileName_;
    // The last file that was read into the store. Runs name their output files after it, so the
    // samples and the names always belong to the same file.
    std::filesystem::path sourcePath_;
    dctlab::SampleStore store_;
    dctlab::RunState run_;
};
