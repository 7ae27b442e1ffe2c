#include "AutoSizeLabel.h"

TAutoSizeLabel::TAutoSizeLabel(Qt::Alignment alignment, QWidget* parent) : QLabel(parent)
{
    setAlignment(alignment | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
}

void TAutoSizeLabel::SetCaption(const QString& caption)
{
    if (caption == text()) return;
    const QRect old = geometry();
    setText(caption);
    const int width = fontMetrics().horizontalAdvance(caption);
    if (alignment() & Qt::AlignRight)
        setGeometry(old.right() + 1 - width, old.top(), width, old.height());
    else
        setGeometry(old.left(), old.top(), width, old.height());
}
