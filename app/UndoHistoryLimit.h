#pragma once
// Keeps the undo history of a line edit within a bound.
//
// A line edit remembers every character a change inserts or removes, so that
// the change can be undone, and keeps all of it for as long as it lives: a
// paste of 32767 characters over as many costs about 2 MB that is never
// given back, and a few dozen such pastes take a hundred megabytes. Once the
// characters changed since the history last began pass a budget, the
// history starts afresh (the text, the cursor and the selection stay as they
// are). Typing comes nowhere near the budget between two resets, so a
// keystroke or a short paste can be undone as before; a long paste cannot.

#include <QObject>
#include <QString>

class QLineEdit;

class TUndoHistoryLimit : public QObject {
    Q_OBJECT
public:
    // Characters inserted or removed by the user before the history starts
    // afresh.
    static constexpr qsizetype Budget = 4096;

    // Watches `edit`, whose child it becomes.
    explicit TUndoHistoryLimit(QLineEdit* edit);

    qsizetype ChangedSinceReset() const { return FChanged; }

private:
    void TextEdited(const QString& text);
    void Reset();

    QLineEdit* FEdit;
    QString FLastText;
    qsizetype FChanged = 0;
    bool FResetPending = false;
};
