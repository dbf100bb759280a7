/*
 * Builds the button glyphs as 16-pixel antialiased pixmaps from a drawing function that takes a
 * main and an edge colour. MakeIcon runs the same function three times: once in its own colours
 * for the normal icon, then twice for the disabled icon, once in white and once in grey.
 */
#include "button_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace glyphs {

namespace {

constexpr int kSize = 16;

using Draw = std::function<void(QPainter&, const QColor& main, const QColor& edge)>;

// Each call starts from a fresh transparent pixmap; `offset` shifts the whole drawing, which is
// how the white copy lands one pixel down and right.
QPixmap Paint(const Draw& draw, const QColor& main, const QColor& edge, QPoint offset = {})
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(offset);
    draw(painter, main, edge);
    return pixmap;
}

// The enabled image in its colours; the greyed image as disabled bitmaps are drawn, a white
// copy one pixel down and right under a grey one.
QIcon MakeIcon(const Draw& draw, const QColor& main, const QColor& edge)
{
    QIcon icon;
    icon.addPixmap(Paint(draw, main, edge), QIcon::Normal);

    QPixmap greyed(kSize, kSize);
    greyed.fill(Qt::transparent);
    {
        QPainter painter(&greyed);
        // White goes first so the grey drawn after it covers it, leaving white only along the
        // lower-right edges.
        painter.drawPixmap(0, 0, Paint(draw, Qt::white, Qt::white, { 1, 1 }));
        painter.drawPixmap(0, 0, Paint(draw, QColor(128, 128, 128), QColor(128, 128, 128)));
    }
    icon.addPixmap(greyed, QIcon::Disabled);
    return icon;
}

void DrawCheckMark(QPainter& painter, const QColor& main, const QColor& edge)
{
    QPainterPath tick;
    tick.moveTo(2, 8);
    tick.lineTo(6, 12);
    tick.lineTo(14, 3);
    // The wider edge stroke goes under the narrower main one, leaving a border of (3.6 − 2.2) / 2
    // = 0.7 pixel on each side.
    painter.setPen(QPen(edge, 3.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPath(tick);
    painter.setPen(QPen(main, 2.2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPath(tick);
}

// Uses the main colour only; the edge colour is ignored.
void DrawNoEntry(QPainter& painter, const QColor& main, const QColor&)
{
    painter.setPen(QPen(main, 2.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    painter.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
}

} // namespace

QIcon CheckMark()
{
    return MakeIcon(DrawCheckMark, QColor(0, 160, 0), QColor(0, 96, 0));
}

QIcon NoEntry()
{
    return MakeIcon(DrawNoEntry, QColor(220, 0, 0), QColor(128, 0, 0));
}

} // namespace glyphs
