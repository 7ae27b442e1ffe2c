#pragma once
// A label that is as wide as its text and keeps one edge in place when the
// text changes: the left edge when the text is left-aligned, the right edge
// when it is right-aligned. Its width covers every pixel the text inks, also
// where a glyph reaches past its advance (the last column of an "s"), so
// nothing of the text is ever cut off.

#include <QLabel>

class TAutoSizeLabel : public QLabel {
    Q_OBJECT
public:
    TAutoSizeLabel(Qt::Alignment alignment, QWidget* parent);

    // New text; the width follows it, the anchored edge stays where it is.
    void SetCaption(const QString& caption);
    // Sizes the label to its text, keeping the anchored edge.
    void FitToText();

protected:
    void changeEvent(QEvent* event) override;
};
