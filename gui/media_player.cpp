#include "media_player.h"

#include <QPainter>
#include <QPolygon>

namespace {

enum class Glyph { Play, Stop };

// A raised button face with a centred glyph, drawn greyed: the player has no device open.
void DrawButton(QPainter& painter, const QRect& face, Glyph glyph, const QPalette& palette)
{
    painter.fillRect(face, palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(face.topLeft(), face.topRight());
    painter.drawLine(face.topLeft(), face.bottomLeft());
    painter.setPen(palette.color(QPalette::Shadow));
    painter.drawLine(face.bottomLeft(), face.bottomRight());
    painter.drawLine(face.topRight(), face.bottomRight());

    const QPoint c = face.center();
    QPolygon shape;
    if (glyph == Glyph::Play)
        shape << QPoint(c.x() - 3, c.y() - 5) << QPoint(c.x() + 3, c.y())
              << QPoint(c.x() - 3, c.y() + 5);
    else
        shape << QPoint(c.x() - 4, c.y() - 4) << QPoint(c.x() + 4, c.y() - 4)
              << QPoint(c.x() + 4, c.y() + 4) << QPoint(c.x() - 4, c.y() + 4);

    // Greyed the way disabled glyphs are: a light copy one pixel down and right, a grey one on top.
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Light));
    painter.drawPolygon(shape.translated(1, 1));
    painter.setBrush(palette.color(QPalette::Disabled, QPalette::WindowText));
    painter.drawPolygon(shape);
}

} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void TMediaPlayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int half = width() / 2;
    DrawButton(painter, QRect(0, 0, half, height()), Glyph::Play, palette());
    DrawButton(painter, QRect(half, 0, width() - half, height()), Glyph::Stop, palette());
}
