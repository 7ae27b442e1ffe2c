#include "UndoHistoryLimit.h"

#include <QLineEdit>
#include <QMetaObject>

#include <algorithm>

namespace {

// Characters removed plus characters inserted to turn `before` into `after`,
// counted outside their common start and end.
qsizetype ChangedCharacters(const QString& before, const QString& after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == after.at(head)) ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail)) ++tail;
    return (before.size() - head - tail) + (after.size() - head - tail);
}

} // namespace

TUndoHistoryLimit::TUndoHistoryLimit(QLineEdit* edit) : QObject(edit), FEdit(edit), FLastText(edit->text())
{
    connect(edit, &QLineEdit::textEdited, this, &TUndoHistoryLimit::TextEdited);
    // The text as it stands after any change, from code as well; the
    // edit's own edits come first (textEdited is sent before textChanged).
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { FLastText = text; });
}

void TUndoHistoryLimit::TextEdited(const QString& text)
{
    FChanged += ChangedCharacters(FLastText, text);
    FLastText = text;
    if (FChanged <= Budget || FResetPending) return;
    // Not from inside the edit's own change: it is still emitting its
    // signals for it.
    FResetPending = true;
    QMetaObject::invokeMethod(this, &TUndoHistoryLimit::Reset, Qt::QueuedConnection);
}

void TUndoHistoryLimit::Reset()
{
    FResetPending = false;
    const QString text = FEdit->text();
    const int cursor = FEdit->cursorPosition();
    const int start = FEdit->selectionStart();
    const int length = FEdit->selectionLength();
    const bool modified = FEdit->isModified();
    // Setting the text, even the same one, begins a new history. The edit
    // tells of no change the user made, so no change handler runs.
    FEdit->setText(text);
    if (length > 0) {
        if (cursor == start)
            FEdit->setSelection(start + length, -length);
        else
            FEdit->setSelection(start, length);
    } else {
        FEdit->setCursorPosition(cursor);
    }
    FEdit->setModified(modified);
    FChanged = 0;
}
