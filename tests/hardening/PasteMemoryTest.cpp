// Long pastes into the parameter edits, over and over, while the run goes on:
// the window's heap must stay within a fixed bound, however many pastes
// come. Each paste replaces the whole text with one of the longest an edit
// takes (32767 characters); the edit's undo history used to keep every
// character of every paste, about 1 MB a paste that was never given back.
//
// Typing stays as it was: a few keys can still be undone.

#include "AppFont.h"
#include "CellForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <malloc.h>

#include <cstdint>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (GCC ships no header
// for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr int Pastes = 30;
constexpr int LongestText = 32767;
// What 30 pastes may add in all, well under the 30 MB they used to add to
// one edit.
constexpr int64_t AllowedGrowth = 6 * 1024 * 1024;

// Bytes the program holds on its heap now.
int64_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps freed blocks in quarantine, so the
    // process's memory says little; its count of live bytes does not.
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

} // namespace

class TPasteMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sorvanel::RegisterWindowFont(); }
    void init();
    void cleanup();

    void longPastesKeepTheHeapBounded_data();
    void longPastesKeepTheHeapBounded();
    void typingCanStillBeUndone();

private:
    void Paste(QLineEdit* edit, const QString& text);
    void CloseReports();
    QLineEdit* Edit(const QString& name) const;

    std::unique_ptr<TForm1> form;
};

void TPasteMemoryTest::init()
{
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TPasteMemoryTest::cleanup()
{
    CloseReports();
    form.reset();
}

QLineEdit* TPasteMemoryTest::Edit(const QString& name) const
{
    return form->findChild<QLineEdit*>(name);
}

void TPasteMemoryTest::CloseReports()
{
    if (!form) return;
    for (QMessageBox* box : form->findChildren<QMessageBox*>())
        if (box->isVisible()) QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    // Closed reports delete themselves once the loop comes round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Select all and paste, with the keys a user presses.
void TPasteMemoryTest::Paste(QLineEdit* edit, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), text);
    // Let the timer tick and the window do what it does after a change.
    QTest::qWait(1);
    CloseReports();
}

void TPasteMemoryTest::longPastesKeepTheHeapBounded_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QChar>("first");
    QTest::addColumn<QChar>("second");
    // Texts that fail (and are reported) and texts that convert.
    QTest::newRow("E_dist digits") << "E_dist" << QChar('9') << QChar('8');
    QTest::newRow("E_Noise digits") << "E_Noise" << QChar('7') << QChar('6');
    QTest::newRow("E_Noise spaces") << "E_Noise" << QChar(' ') << QChar('x');
    QTest::newRow("E_death digits") << "E_death" << QChar('5') << QChar('4');
}

void TPasteMemoryTest::longPastesKeepTheHeapBounded()
{
    QFETCH(QString, edit);
    QFETCH(QChar, first);
    QFETCH(QChar, second);
    QLineEdit* target = Edit(edit);
    QVERIFY(target);
    const QString texts[] = {QString(LongestText, first), QString(LongestText, second)};

    // A few pastes first, so that what is made once (fonts, caches, the
    // clipboard's copy) is counted before the measure starts.
    for (int i = 0; i < 4; ++i) Paste(target, texts[i % 2]);
    const int64_t before = HeapInUse();
    for (int i = 0; i < Pastes; ++i) Paste(target, texts[i % 2]);
    const int64_t after = HeapInUse();
    const int64_t growth = after - before;
    qInfo("%s: heap %.1f MB before, %.1f MB after %d pastes of %d characters (%+.2f MB)", qPrintable(edit),
          before / 1048576.0, after / 1048576.0, Pastes, LongestText, growth / 1048576.0);
    QVERIFY2(growth < AllowedGrowth,
             qPrintable(QStringLiteral("the heap grew by %1 bytes over %2 pastes").arg(growth).arg(Pastes)));
}

void TPasteMemoryTest::typingCanStillBeUndone()
{
    form->Timer1->stop();
    QLineEdit* edit = form->E_dist;
    edit->setFocus();
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("12"));
    QCOMPARE(edit->text(), QStringLiteral("2012"));
    QCOMPARE(form->Model().InfluenceRange, 2012);
    QVERIFY(edit->isUndoAvailable());
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("20"));
    QCOMPARE(form->Model().InfluenceRange, 20);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(edit->text(), QStringLiteral("2012"));
    QCOMPARE(form->Model().InfluenceRange, 2012);

    // After a long paste the typing that follows is undone as before.
    Paste(edit, QString(LongestText, QChar('3')));
    form->Timer1->stop();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("42"));
    QCOMPARE(form->Model().InfluenceRange, 42);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QStringLiteral("4"));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("42"));
}

QTEST_MAIN(TPasteMemoryTest)
#include "PasteMemoryTest.moc"
