// The media player control: two buttons side by side, Play and Stop.
#pragma once

#include <QString>
#include <QWidget>

// For now the player plays nothing: it draws its two buttons greyed, takes no mouse clicks and
// no focus, and Open and Close only remember the file name. The window already calls them where
// the real player will need them.
class TMediaPlayer : public QWidget {
    Q_OBJECT

public:
    explicit TMediaPlayer(QWidget* parent = nullptr);

    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }
    void Open() { }
    void Close() { }

    QSize sizeHint() const override { return { 57, 30 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString fileName_;
};
