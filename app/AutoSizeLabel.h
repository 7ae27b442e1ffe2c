#pragma once
// A label that is as wide as its text and keeps one edge in place when the
// text changes: the left edge when the text is left-aligned, the right edge
// when it is right-aligned.

#include <QLabel>

class TAutoSizeLabel : public QLabel {
    Q_OBJECT
public:
    TAutoSizeLabel(Qt::Alignment alignment, QWidget* parent);

    // New text; the width follows it, the anchored edge stays where it is.
    void SetCaption(const QString& caption);
};
