#include "AutoSizeLabel.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

TAutoSizeLabel::TAutoSizeLabel(Qt::Alignment alignment, QWidget* parent) : QLabel(parent)
{
    setAlignment(alignment | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

void TAutoSizeLabel::SetCaption(const QString& caption)
{
    if (caption == text()) return;
    setText(caption);
    FitToText();
}

void TAutoSizeLabel::FitToText()
{
    // Glyphs are placed at fractional positions: a right-aligned text whose
    // advance is 51.4 pixels would start 0.4 pixels left of a 51-pixel
    // label, so every extent is rounded outwards.
    const QFontMetricsF metrics(font());
    const int advance = static_cast<int>(std::ceil(metrics.horizontalAdvance(text())));
    // The ink's extent, measured from the text's origin; it may start left
    // of the origin and end right of the advance.
    const QRectF ink = metrics.boundingRect(text());
    const int before = std::max(0, static_cast<int>(std::ceil(-ink.left())));
    const int after = std::max(0, static_cast<int>(std::ceil(ink.right())) - advance);
    // The text is laid out in exactly its advance, so the label never clips
    // it; the margins hold what the glyphs ink beyond.
    setContentsMargins(before, 0, after, 0);
    const int width = before + advance + after;
    const QRect old = geometry();
    if (alignment() & Qt::AlignRight)
        setGeometry(old.right() + 1 - width, old.top(), width, old.height());
    else
        setGeometry(old.left(), old.top(), width, old.height());
}

void TAutoSizeLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) FitToText();
}
