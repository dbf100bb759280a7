// The window with a person's answers queued in advance, for tests that drive it through its
// controls: the file dialog takes the next answer (a path, or nothing for Cancel) and the error
// box records its text.
#pragma once

#include "main_window.h"
#include "media_player.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <deque>
#include <optional>

struct WindowHarness {
    WindowHarness()
    {
        form.SetOpenDialog([this](QWidget*, const QString& fileName) -> std::optional<QString> {
            dialogStartedFrom << fileName;
            if (answers.empty()) {
                qWarning("the file dialog was shown with no answer queued");
                return std::nullopt;
            }
            const std::optional<QString> answer = answers.front();
            answers.pop_front();
            return answer;
        });
        form.SetErrorBox([this](QWidget*, const QString& message) { errors << message; });
        form.SetStagePause(std::chrono::milliseconds(0));
        form.show();
    }

    template <typename T = QWidget> T* Get(const char* name)
    {
        T* widget = form.findChild<T*>(name);
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    TMediaPlayer& Player(int number)
    {
        return *Get<TMediaPlayer>(number == 1 ? "MediaPlayer1" : "MediaPlayer2");
    }

    void Click(const char* name) { QTest::mouseClick(Get<QPushButton>(name), Qt::LeftButton); }

    void Open(const std::optional<QString>& answer)
    {
        answers.push_back(answer);
        Click("BitBtn1");
    }

    // Open, OK, OK: one run with the parameters as the list boxes stand.
    void OpenAndRun(const QString& path)
    {
        Open(path);
        Click("BitBtn2");
        Click("BitBtn3");
    }

    QStringList Log()
    {
        const QString text = Get<QPlainTextEdit>("Memo1")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    TForm1 form;
    std::deque<std::optional<QString>> answers;
    QStringList dialogStartedFrom; // the name each dialog was shown with
    QStringList errors;
};
