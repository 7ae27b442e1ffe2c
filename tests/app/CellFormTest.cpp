// The main window as a user meets it: its layout, the run control, the
// parameter edits and the error reports. Ticks are handed to the window
// directly wherever a test counts steps; the real timer runs only where the
// timing itself is what is checked.

#include "AppFont.h"
#include "AutoSizeLabel.h"
#include "CellForm.h"
#include "DrawingPanel.h"
#include "FixedParameters.h"
#include "WindowOptions.h"

#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Side of the square drawing canvas in pixels. startUpState expects a grid of 101 columns, and
// CanvasIsFreshSetup paints the centre cell as a 4-pixel square, so the canvas is 101 × 4 = 404
// pixels across. The panel's client area shows only the first 400 of them.
constexpr int CanvasSize = 404;
// Opaque black and white as 32-bit ARGB values with the alpha byte set. They are compared directly
// with TRasterCanvas::Pixel results, so the alpha byte must match too.
constexpr uint32_t Black = 0xff000000u;
constexpr uint32_t White = 0xffffffffu;

} // namespace

// Qt Test fixture. Each test slot gets a new TForm1 from init, which cleanup destroys. No timer
// state, open report or edit text carries over from one test into the next. Each slot ending in
// _data supplies rows to the test slot of the same name.
class TCellFormTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any form exists, so every window built later can resolve the registered
    // font.
    void initTestCase();
    void init();
    void cleanup();

    void layoutMatchesTheFormTable_data();
    void layoutMatchesTheFormTable();
    void windowFrameFontAndBackground();
    void controlsStayPutWhenTheWindowIsResized();
    void labelsKeepTheirAnchoredEdge();
    void labelsShowTheirWholeText();
    void tabOrderFocusAndAccelerators();
    void panelShowsTheCanvasClippedToItsClientArea();

    void startUpState();
    void runStartsByItselfOnTheTimer();
    void autoPauseAtDeathAgeAndResumePastIt();
    void startStopTogglesWithoutStepping();
    void deathAgeChangedDuringRun_data();
    void deathAgeChangedDuringRun();
    void newSetupWhileRunning();
    void newSetupWhilePaused();
    void agingCheckBoxIsReadByTheStep();
    void closingTheWindowEndsTheProgram();

    void sphereOfInfluenceEdit_data();
    void sphereOfInfluenceEdit();
    void noiseEdit_data();
    void noiseEdit();
    void noiseSeparatorFollowsSystemLocale();
    void textSetFromCodeRunsNoHandler();
    void failingNewSetupReportsAndKeepsWhatItDid();
    void runGoesOnUnderAnOpenEditReport();

    void deathAgeFailureIsReportedOnceAndContained();
    void deathAgeFailureOfSetupAndTicksSharesOneReport();
    void deathAgeFailureIsReportedAgainAfterTheTextChanged();

    void commandLineParsing_data();
    void commandLineParsing();
    void helpAndParserReadOneTable();
    void settingsPresetTheWindow();

private:
    void Ticks(int count);
    void UserReplaces(QLineEdit* edit, const QString& text);
    QList<QMessageBox*> OpenReports() const;
    void CheckSingleReport(const QString& text);
    void CloseReports();
    bool CanvasIsFreshSetup() const;
    std::vector<uint32_t> CanvasPixels() const;

    // Owned by the fixture and rebuilt for every test. settingsPresetTheWindow swaps in a form
    // built from settings, and the assignment destroys the default one first.
    std::unique_ptr<TForm1> form;
};

void TCellFormTest::initTestCase()
{
    sorvanel::RegisterWindowFont();
}

void TCellFormTest::init()
{
    form = std::make_unique<TForm1>();
}

void TCellFormTest::cleanup()
{
    form.reset();
}

// Calls the timer handler directly, count times, without the event loop. Step counts are therefore
// exact and do not depend on the real timer's interval or on machine speed.
void TCellFormTest::Ticks(int count)
{
    for (int i = 0; i < count; ++i) form->Timer1Timer();
}

// One change by the user that replaces the whole text, as a paste over a
// selection does: the edit reports it as edited, so its handler runs once.
void TCellFormTest::UserReplaces(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    if (text.isEmpty())
        edit->del();
    else
        edit->insert(text);
    // Confirms the edit holds exactly the requested text before the caller checks what the handler
    // made of it.
    QCOMPARE(edit->text(), text);
}

QList<QMessageBox*> TCellFormTest::OpenReports() const
{
    // Only visible message boxes count. A report that was closed can still be found among the
    // form's children, and without the filter it would keep being counted.
    QList<QMessageBox*> open;
    for (QMessageBox* box : form->findChildren<QMessageBox*>())
        if (box->isVisible()) open.append(box);
    return open;
}

void TCellFormTest::CheckSingleReport(const QString& text)
{
    // Requires exactly one open report. Plain-text format makes a markup row such as "<b>1</b>"
    // show literally. The report must also have a critical icon, a single OK button and be modal.
    const QList<QMessageBox*> reports = OpenReports();
    QCOMPARE(reports.size(), 1);
    QMessageBox* box = reports.front();
    QCOMPARE(box->text(), text);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    // The running program's executable: this test's.
    QCOMPARE(box->windowTitle(), QStringLiteral("app_tests"));
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    QVERIFY(box->isModal());
}

void TCellFormTest::CloseReports()
{
    // Each report is closed by clicking its OK button, the way a user closes it, rather than by
    // hiding it. The check afterwards proves none is left open.
    for (QMessageBox* box : OpenReports()) QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(OpenReports().isEmpty());
}

std::vector<uint32_t> TCellFormTest::CanvasPixels() const
{
    // Copies the model's buffer as CanvasSize × CanvasSize contiguous 32-bit pixels. Two snapshots
    // can then be compared across clicks or ticks that must not change the picture.
    const uint32_t* bits = form->Model().DrawingImage.Bits();
    return std::vector<uint32_t>(bits, bits + CanvasSize * CanvasSize);
}

// Black everywhere but the centre cell's square, which is white.
bool TCellFormTest::CanvasIsFreshSetup() const
{
    const sorvanel::TRasterCanvas& canvas = form->Model().DrawingImage;
    for (int y = 0; y < CanvasSize; ++y)
        for (int x = 0; x < CanvasSize; ++x) {
            // The centre cell is cell 50 of 101, which covers pixels 50 × 4 = 200 through 203 on
            // both axes. Any other pixel must be black for the canvas to count as freshly set up.
            const bool centre = x >= 200 && x <= 203 && y >= 200 && y <= 203;
            if (canvas.Pixel(x, y) != (centre ? White : Black)) return false;
        }
    return true;
}

// ---------------------------------------------------------------------------
// Layout

void TCellFormTest::layoutMatchesTheFormTable_data()
{
    // Each row's data tag is the control's object name; the test looks the widget up by that name.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("order");

    // Name, kind, left/top/width/height, caption or text, creation order.
    QTest::newRow("lbl_Steps") << "QLabel" << QRect(662, 76, 39, 12) << "lbl_Steps" << 0;
    QTest::newRow("lbl_timesteps") << "QLabel" << QRect(605, 76, 50, 12) << "Timesteps :" << 1;
    QTest::newRow("Lbl_Sphere") << "QLabel" << QRect(423, 76, 96, 12) << "Sphere of Influence :" << 2;
    QTest::newRow("Lbl_statProb") << "QLabel" << QRect(488, 52, 31, 12) << "Noise :" << 3;
    QTest::newRow("Lbl_death") << "QLabel" << QRect(593, 52, 62, 12) << "Die with age :" << 4;
    QTest::newRow("ZeichenPanel") << "QFrame" << QRect(8, 9, 404, 404) << QString() << 5;
    QTest::newRow("B_setup") << "QPushButton" << QRect(526, 8, 75, 25) << "new Setup" << 6;
    QTest::newRow("B_stop") << "QPushButton" << QRect(444, 8, 75, 25) << "start / stop" << 7;
    // The chart's caption is the chart's own business.
    QTest::newRow("RChart1") << "QWidget" << QRect(416, 112, 369, 320) << QString() << 8;
    QTest::newRow("E_dist") << "QLineEdit" << QRect(526, 72, 27, 20) << "20" << 9;
    QTest::newRow("E_Noise") << "QLineEdit" << QRect(526, 48, 27, 20) << "5" << 10;
    QTest::newRow("Cb_aging") << "QCheckBox" << QRect(616, 8, 129, 17) << "activate aging" << 11;
    QTest::newRow("E_death") << "QLineEdit" << QRect(662, 48, 27, 20) << "500" << 12;
}

void TCellFormTest::layoutMatchesTheFormTable()
{
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, order);
    // The lookup is restricted to direct children, so a same-named widget nested inside the chart
    // or panel cannot match.
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    QWidget* widget = form->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY2(widget, qPrintable(name));
    QVERIFY(widget->inherits(kind.toLatin1()));
    // Auto-sized labels cannot be held to the table's exact width, because their width follows the
    // rendered text. They get the looser checks below; every other control must match its geometry
    // exactly.
    if (auto* label = qobject_cast<TAutoSizeLabel*>(widget)) {
        // A label sized to its text keeps the table's top, height and
        // anchored edge; its width is that of its text in this font.
        QCOMPARE(label->y(), geometry.y());
        QCOMPARE(label->height(), geometry.height());
        if (label->alignment() & Qt::AlignRight)
            QCOMPARE(label->geometry().right(), geometry.right());
        else
            QCOMPARE(label->x(), geometry.x());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        // The tolerance is 4 pixels either way. For example, "Noise :" with a table width of 31
        // passes at any width from 27 to 35, as long as that width still covers the text's
        // advance.
        QVERIFY(qAbs(label->width() - geometry.width()) <= 4);
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }

    // Creation order is also the stacking order: the children in the order
    // they were made, leaving out what the window makes for itself.
    QList<QObject*> controls;
    for (QObject* child : form->children())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
            controls.append(child);
    QVERIFY(order < controls.size());
    QCOMPARE(controls.at(order), widget);
    // Thirteen table rows (orders 0 to 12) plus Timer1 give 14 named children. The timer is
    // created last, so it closes the list.
    QCOMPARE(controls.size(), 14);
    QCOMPARE(controls.last(), form->Timer1);

    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
    // A QCheckBox is also a QAbstractButton, so this also checks the checkbox caption. The next
    // line adds only its initial unchecked state.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) QCOMPARE(edit->text(), text);
    if (auto* check = qobject_cast<QCheckBox*>(widget)) QVERIFY(!check->isChecked());
}

void TCellFormTest::windowFrameFontAndBackground()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Sorvanel"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The designed client size. The later check for controls lying inside form->rect() relies on
    // it.
    QCOMPARE(form->size(), QSize(792, 434));
    // Every control lies fully inside the client area.
    for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) QVERIFY2(form->rect().contains(child->geometry()), qPrintable(child->objectName()));

    // The window can be resized and maximised like any other.
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::FramelessWindowHint));
    QCOMPARE(form->minimumSize(), QSize(0, 0));
    QCOMPARE(form->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    // The window background is the style's standard button colour. autoFillBackground must be on
    // for that colour to be painted at all.
    const QColor face = form->style()->standardPalette().color(QPalette::Button);
    QCOMPARE(form->palette().color(QPalette::Window), face);
    QVERIFY(form->autoFillBackground());

    // The resolved family can be required to be Tahoma only where the font file is installed.
    // Elsewhere only the requested font is checked, since the platform may substitute another
    // family.
    const bool tahoma = QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) continue;
        // A pixel size of 10, rather than a point size, keeps text the same number of pixels high
        // at any screen resolution. The label widths in the form table depend on that.
        QCOMPARE(child->font().pixelSize(), 10);
        QCOMPARE(child->font().family(), QStringLiteral("Tahoma"));
        QVERIFY(!child->font().bold() && !child->font().italic());
        if (tahoma) QCOMPARE(QFontInfo(child->font()).family(), QStringLiteral("Tahoma"));
    }
}

void TCellFormTest::controlsStayPutWhenTheWindowIsResized()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The step label follows its text; the run stands still here.
    form->Timer1->stop();
    QMap<QString, QRect> before;
    for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        before.insert(child->objectName(), child->geometry());
    // One size much larger than the design and one smaller than the area the controls cover. In
    // both, every control must keep its geometry, neither stretched nor pushed back into view.
    for (const QSize size : {QSize(1400, 900), QSize(300, 200)}) {
        form->resize(size);
        QTest::qWait(20);
        QCOMPARE(form->size(), size);
        for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            QCOMPARE(child->geometry(), before.value(child->objectName()));
    }
    // Maximising goes through the window manager rather than resize(), so it is checked
    // separately.
    form->showMaximized();
    QTest::qWait(20);
    for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        QCOMPARE(child->geometry(), before.value(child->objectName()));
}

void TCellFormTest::labelsKeepTheirAnchoredEdge()
{
    QCOMPARE(form->lbl_Steps->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(form->lbl_timesteps->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(form->Lbl_Sphere->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(form->Lbl_statProb->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(form->Lbl_death->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

    // At the designed size each label is about as wide as its text (the
    // table's widths were measured with another rasteriser).
    for (TAutoSizeLabel* label :
         {form->lbl_Steps, form->lbl_timesteps, form->Lbl_Sphere, form->Lbl_statProb, form->Lbl_death}) {
        const int advance = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(qAbs(advance - label->width()) <= 4, qPrintable(label->objectName()));
    }

    // The step label grows to the right from its left edge as the count
    // gets longer, and shrinks back to its text after a short one.
    Ticks(1);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("1"));
    QCOMPARE(form->lbl_Steps->x(), 662);
    const int narrow = form->lbl_Steps->width();
    QVERIFY(narrow < 39);
    QVERIFY(narrow >= form->lbl_Steps->fontMetrics().horizontalAdvance(QStringLiteral("1")));
    // Twelve digits are wider than the designed 39 pixels, so growth is visible. The left edge
    // must stay at 662 while the width grows.
    form->lbl_Steps->SetCaption(QStringLiteral("123456789012"));
    QCOMPARE(form->lbl_Steps->x(), 662);
    QVERIFY(form->lbl_Steps->width() > 39);
    QCOMPARE(form->lbl_Steps->height(), 12);

    // A right-aligned label keeps its right edge.
    const int right = form->lbl_timesteps->geometry().right();
    form->lbl_timesteps->SetCaption(QStringLiteral("Steps done so far :"));
    QCOMPARE(form->lbl_timesteps->geometry().right(), right);
    QVERIFY(form->lbl_timesteps->width() > 50);
    // A single colon is narrower than the designed 50 pixels, so this checks shrinking with the
    // right edge fixed at the same place.
    form->lbl_timesteps->SetCaption(QStringLiteral(":"));
    QCOMPARE(form->lbl_timesteps->geometry().right(), right);
    QVERIFY(form->lbl_timesteps->width() < 50);
}

// Each label shows every pixel of its text: the same text in a label with
// room to spare on every side draws nothing outside the label's own area.
void TCellFormTest::labelsShowTheirWholeText()
{
    struct Anchor {
        TAutoSizeLabel* Label;
        int Edge; // the left edge, or the right edge of a right-aligned label
    };
    // Right edges follow QRect::right, which is left + width − 1. So lbl_timesteps ends at 605 +
    // 50 − 1 = 654 and Lbl_Sphere at 423 + 96 − 1 = 518.
    const Anchor anchors[] = {
        {form->lbl_Steps, 662}, {form->lbl_timesteps, 605 + 50 - 1}, {form->Lbl_Sphere, 423 + 96 - 1},
        {form->Lbl_statProb, 488}, {form->Lbl_death, 593},
    };
    form->Timer1->stop();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    constexpr int Room = 20;
    const auto check = [&](TAutoSizeLabel* label, int edge) {
        const bool right = label->alignment() & Qt::AlignRight;
        QCOMPARE(right ? label->geometry().right() : label->x(), edge);
        QCOMPARE(label->height(), 12);

        // Made a child of the form so it picks up the same style and palette as the label it
        // mirrors. It is destroyed when the lambda returns.
        QLabel roomy(form.get());
        roomy.setFont(label->font());
        roomy.setTextFormat(Qt::PlainText);
        roomy.setAlignment(label->alignment());
        // The text sits where it sits in the label, but nothing cuts it: the
        // label draws it into an area that reaches far past its other end.
        roomy.setContentsMargins(label->contentsMargins() + QMargins(right ? 0 : Room, 0, right ? Room : 0, 0));
        roomy.setText(label->text());
        // Room extra pixels on every side place the label-sized area at (Room, Room) inside the
        // roomy label, which is the rectangle named inside below.
        roomy.resize(label->size() + QSize(2 * Room, 2 * Room));
        const QImage whole = roomy.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect inside(QPoint(Room, Room), label->size());
        // The real label's own drawing must be identical, pixel for pixel, to the same area of the
        // unclipped drawing.
        QCOMPARE(shown, whole.copy(inside));
        const QRgb face = roomy.palette().color(QPalette::Window).rgb();
        int outside = 0, ink = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                // Every pixel that differs from the window colour counts as ink. Requiring some
                // ink keeps the test from passing when nothing is drawn at all.
                const bool inked = whole.pixel(x, y) != face;
                ink += inked;
                outside += inked && !inside.contains(x, y);
            }
        QVERIFY(ink > 0);
        QVERIFY2(outside == 0, qPrintable(label->text() + QStringLiteral(": %1 pixels cut off").arg(outside)));
    };
    for (const Anchor& a : anchors) check(a.Label, a.Edge);
    // The counts the step label shows on the way.
    for (const char* count : {"1", "17", "500", "1234", "-2147483648"}) {
        form->lbl_Steps->SetCaption(QString::fromLatin1(count));
        check(form->lbl_Steps, 662);
    }
}

void TCellFormTest::tabOrderFocusAndAccelerators()
{
    form->show();
    // The window must be active for the simulated Tab and Alt keys to reach its focus chain.
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->Timer1->stop();

    form->B_setup->setFocus();
    QCOMPARE(QApplication::focusWidget(), form->B_setup);
    // Tabbing from B_setup visits these in turn. The final Tab from E_death wraps back to B_setup,
    // which closes the cycle.
    const QList<QWidget*> expected = {form->B_stop, form->E_dist, form->E_Noise, form->Cb_aging, form->E_death,
                                      form->B_setup};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    QCOMPARE(form->ZeichenPanel->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form->RChart1->focusPolicy(), Qt::NoFocus);
    // The panel and chart take no focus, so clicks on them must leave focus on B_setup.
    QTest::mouseClick(form->ZeichenPanel, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseClick(form->RChart1, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(QApplication::focusWidget(), form->B_setup);

    // No default button: Return in an edit presses nothing.
    QSignalSpy setupClicks(form->B_setup, &QPushButton::clicked);
    QSignalSpy stopClicks(form->B_stop, &QPushButton::clicked);
    for (QPushButton* button : {form->B_setup, form->B_stop}) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    form->E_Noise->setFocus();
    // Return would trigger a default button and Escape would trigger a cancel button, if either
    // existed. The click spies prove neither did.
    QTest::keyClick(form->E_Noise, Qt::Key_Return);
    QTest::keyClick(form->E_Noise, Qt::Key_Escape);
    QCOMPARE(setupClicks.count(), 0);
    QCOMPARE(stopClicks.count(), 0);

    // No accelerators: no caption marks a key, and Alt with a caption's
    // letters does nothing.
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{form->B_setup, form->B_stop, form->Cb_aging}) {
        QVERIFY(button->shortcut().isEmpty());
        // A mnemonic comes from an ampersand in the caption; an empty result means the caption
        // marks no key.
        QVERIFY(QKeySequence::mnemonic(button->text()).isEmpty());
    }
    // A label with a buddy would let Alt plus its letter move focus, so no label may have one.
    for (QLabel* label : form->findChildren<QLabel*>()) QVERIFY(!label->buddy());
    // N, S and A are the first letters of "new Setup", "start / stop" and "activate aging", the
    // likeliest accelerators if any existed.
    for (const Qt::Key key : {Qt::Key_N, Qt::Key_S, Qt::Key_A})
        QTest::keyClick(form->E_Noise, key, Qt::AltModifier);
    QCOMPARE(setupClicks.count(), 0);
    QCOMPARE(stopClicks.count(), 0);
    QVERIFY(!form->Cb_aging->isChecked());
}

void TCellFormTest::panelShowsTheCanvasClippedToItsClientArea()
{
    TDrawingPanel* panel = form->ZeichenPanel;
    // A 2-pixel frame leaves a 400 × 400 client area at (2, 2). The 404-pixel canvas therefore has
    // its last 4 columns and rows outside it.
    QCOMPARE(panel->frameWidth(), 2);
    QCOMPARE(panel->contentsRect(), QRect(2, 2, 400, 400));

    // The panel shows the model's own buffer, not a copy of it.
    const QImage& image = panel->Image();
    QCOMPARE(image.size(), QSize(CanvasSize, CanvasSize));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    // Equal pixel pointers show the panel draws straight from the model's buffer. A tick therefore
    // needs no copy step before the panel shows it.
    QCOMPARE(reinterpret_cast<const void*>(image.constBits()),
             reinterpret_cast<const void*>(form->Model().DrawingImage.Bits()));

    // Thirty steps make the picture differ from a fresh setup, so the comparison below covers more
    // than the centre square.
    Ticks(30);
    // Mark grid column 100 and row 100, which the model paints but which lie
    // beyond the client area.
    uint32_t* bits = form->Model().DrawingImage.Bits();
    const uint32_t marker = 0xffff0000u;
    // Writes the marker into pixels 400 to 403 along both axes. That is the 4-pixel strip of grid
    // column and row 100, since 100 × 4 = 400.
    for (int i = 0; i < CanvasSize; ++i)
        for (int k = 400; k < CanvasSize; ++k) {
            bits[i * CanvasSize + k] = marker;
            bits[k * CanvasSize + i] = marker;
        }

    const QImage shown = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(CanvasSize, CanvasSize));
    const sorvanel::TRasterCanvas& canvas = form->Model().DrawingImage;
    // Client pixel (x, y) sits 2 pixels in from the frame in the grab. It must equal canvas pixel
    // (x, y), unscaled and unshifted.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if (shown.pixel(x + 2, y + 2) != canvas.Pixel(x, y))
                QFAIL(qPrintable(QStringLiteral("client pixel %1,%2 differs from the picture").arg(x).arg(y)));
    // The whole grab is searched, frame included, so even a single strip pixel drawn anywhere
    // fails the test.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == marker)
                QFAIL(qPrintable(QStringLiteral("column or row 100 shows at %1,%2").arg(x).arg(y)));
}

// ---------------------------------------------------------------------------
// Run control

void TCellFormTest::startUpState()
{
    const sorvanel::TGrowthModel& model = form->Model();
    // Before any tick the timer already runs at 1 ms and the step label still shows its
    // design-time caption. The model starts at step 0 with MaxRadius 1.
    QVERIFY(form->Timer1->isActive());
    QCOMPARE(form->Timer1->interval(), 1);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("lbl_Steps"));
    QCOMPARE(model.GridCols, 101);
    QCOMPARE(model.GridRows, 101);
    QCOMPARE(model.StepCount, 0);
    QCOMPARE(model.MaxRadius, 1);
    QCOMPARE(model.NoiseAmplitude, 5.0);
    QCOMPARE(model.InfluenceRange, 20);
    QVERIFY(CanvasIsFreshSetup());
    QVERIFY(OpenReports().isEmpty());
}

void TCellFormTest::runStartsByItselfOnTheTimer()
{
    form->show();
    // No click: the run advances as soon as the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(form->Model().StepCount >= 20, 10000);
    QVERIFY(form->lbl_Steps->text().toInt() >= 1);
    QVERIFY(form->Timer1->isActive());
}

void TCellFormTest::autoPauseAtDeathAgeAndResumePastIt()
{
    // With the default death age of 500, the timer still runs after step 499. Step 500 pauses it.
    Ticks(499);
    QVERIFY(form->Timer1->isActive());
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("499"));
    Ticks(1);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("500"));
    QCOMPARE(form->Model().StepCount, 500);
    QVERIFY(!form->Timer1->isActive());

    // Resuming makes no step by itself. Later ticks are not paused again, because the count has
    // moved past the age: 502 plus 200 gives 702 with the timer still active.
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QVERIFY(form->Timer1->isActive());
    QCOMPARE(form->Model().StepCount, 500);
    Ticks(1);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("501"));
    Ticks(1);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("502"));
    Ticks(200);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("702"));
    QVERIFY(form->Timer1->isActive());
}

void TCellFormTest::startStopTogglesWithoutStepping()
{
    Ticks(7);
    const std::vector<uint32_t> picture = CanvasPixels();
    // Two clicks pause and resume. Neither may step, relabel or repaint, as the unchanged count,
    // caption and pixel snapshot show.
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QVERIFY(!form->Timer1->isActive());
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QVERIFY(form->Timer1->isActive());
    QCOMPARE(form->Model().StepCount, 7);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("7"));
    QVERIFY(CanvasPixels() == picture);

    // Paused for real: with the event loop running no tick comes.
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::qWait(100);
    QCOMPARE(form->Model().StepCount, 7);
    // Resumed: ticks come again.
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QTRY_VERIFY(form->Model().StepCount > 7);
}

void TCellFormTest::deathAgeChangedDuringRun_data()
{
    QTest::addColumn<int>("changeAt");
    QTest::addColumn<QString>("deathAge");
    QTest::addColumn<int>("runTo");
    QTest::addColumn<int>("pausesAt"); // 0: never

    // Each row gives the step after which the death age is typed, the typed text, the last step
    // tried, and the step that pauses (0 for never). A pause happens only when the count reaches
    // the age exactly, so an age below the current count never triggers one. "$64" is hexadecimal
    // 100.
    QTest::newRow("lowered below the count never pauses") << 300 << "200" << 900 << 0;
    QTest::newRow("raised pauses at the new age") << 300 << "800" << 900 << 800;
    QTest::newRow("raised to the next step") << 300 << "301" << 900 << 301;
    QTest::newRow("zero never pauses") << 0 << "0" << 600 << 0;
    QTest::newRow("negative never pauses") << 0 << "-5" << 600 << 0;
    QTest::newRow("hexadecimal") << 0 << "$64" << 600 << 100;
}

void TCellFormTest::deathAgeChangedDuringRun()
{
    QFETCH(int, changeAt);
    QFETCH(QString, deathAge);
    QFETCH(int, runTo);
    QFETCH(int, pausesAt);

    Ticks(changeAt);
    QVERIFY(form->Timer1->isActive());
    form->E_death->setFocus();
    form->E_death->selectAll();
    // The typing replaces the selection key by key, so every intermediate text passes through the
    // edit's handler, just as when the user types it.
    QTest::keyClicks(form->E_death, deathAge);
    QCOMPARE(form->E_death->text(), deathAge);

    int pausedAt = 0;
    // Steps one tick at a time from changeAt + 1. The first tick after which the timer is inactive
    // is the pause step.
    for (int step = changeAt + 1; step <= runTo; ++step) {
        form->Timer1Timer();
        if (!form->Timer1->isActive()) {
            pausedAt = step;
            break;
        }
    }
    QCOMPARE(pausedAt, pausesAt);
    if (pausesAt) QCOMPARE(form->lbl_Steps->text(), QString::number(pausesAt));
    // Every death age in the table converts, "-5" and "$64" included, so none may open a report.
    QVERIFY(OpenReports().isEmpty());
}

void TCellFormTest::newSetupWhileRunning()
{
    Ticks(50);
    QVERIFY(!CanvasIsFreshSetup());
    // A new setup resets the count to 0 and repaints the fresh picture. The step label keeps
    // showing 50 until the next tick rewrites it, and the timer keeps running.
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    QCOMPARE(form->Model().StepCount, 0);
    QCOMPARE(form->Model().MaxRadius, 4);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("50"));
    QVERIFY(form->Timer1->isActive());
    QVERIFY(CanvasIsFreshSetup());

    Ticks(1);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("1"));
    // Two developed cells after one tick: the centre cell plus one more. This matches
    // agingCheckBoxIsReadByTheStep, where 40 ticks give 41.
    QCOMPARE(form->Model().DevelopedCount, 2);
}

void TCellFormTest::newSetupWhilePaused()
{
    Ticks(500);
    QVERIFY(!form->Timer1->isActive());
    // A setup while paused leaves the run paused. The label still shows 500 from the last tick.
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    QVERIFY(!form->Timer1->isActive());
    QCOMPARE(form->Model().StepCount, 0);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("500"));
    QVERIFY(CanvasIsFreshSetup());

    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QVERIFY(form->Timer1->isActive());
    int steps = 0;
    // The 600 cap ends the loop if the run never pauses. Since the count restarted at 0, the death
    // age of 500 must pause it after exactly 500 ticks.
    while (form->Timer1->isActive() && steps < 600) {
        form->Timer1Timer();
        ++steps;
    }
    QCOMPARE(steps, 500);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("500"));
}

void TCellFormTest::agingCheckBoxIsReadByTheStep()
{
    // Setting the text from code runs no handler. The step itself reads the death age from the
    // edit on each tick.
    form->E_death->setText(QStringLiteral("5"));
    Ticks(40);
    const int32_t withoutAging = form->Model().DevelopedCount;
    // Without aging, each of the 40 ticks adds one cell to the centre cell: 1 + 40 = 41.
    QCOMPARE(withoutAging, 41);

    QTest::mouseClick(form->Cb_aging, Qt::LeftButton);
    QVERIFY(form->AgingChecked());
    Ticks(40);
    // Cells older than five steps die again.
    QVERIFY(form->Model().DevelopedCount <= 6);
}

void TCellFormTest::closingTheWindowEndsTheProgram()
{
    // The program's own loop: closing the window during a run ends it.
    form->show();
    // After 300 ms the first timer records the count and closes the window. The second is a
    // 20-second watchdog that ends the loop and sets gaveUp. Returning 0 without the watchdog
    // firing shows that closing the window alone ended exec().
    int32_t stepsAtClose = -1;
    bool gaveUp = false;
    QTimer::singleShot(300, form.get(), [&] {
        stepsAtClose = form->Model().StepCount;
        form->close();
    });
    QTimer::singleShot(20000, qApp, [&] {
        gaveUp = true;
        QCoreApplication::quit();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!gaveUp);
    QVERIFY(stepsAtClose > 0);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!form->isVisible());

    // Destroying the window takes the panel and the timer with it.
    QPointer<TDrawingPanel> panel = form->ZeichenPanel;
    QPointer<QTimer> timer = form->Timer1;
    form.reset();
    QVERIFY(panel.isNull());
    QVERIFY(timer.isNull());
}

// ---------------------------------------------------------------------------
// Parameters

void TCellFormTest::sphereOfInfluenceEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // the value kept afterwards
    QTest::addColumn<QString>("report"); // empty: none

    // The sphere of influence starts at 20 and keeps it on any failure. A leading space is
    // accepted but a trailing one is not. "0x1F" is 31. "2147483648" is one past the largest
    // 32-bit int, so it fails.
    QTest::newRow("leading space") << " 7" << 7 << QString();
    QTest::newRow("trailing space") << "7 " << 20 << "'7 ' is not a valid integer value.";
    QTest::newRow("cleared") << "" << 20 << "'' is not a valid integer value.";
    QTest::newRow("sign only") << "-" << 20 << "'-' is not a valid integer value.";
    QTest::newRow("negative") << "-3" << -3 << QString();
    QTest::newRow("zero") << "0" << 0 << QString();
    QTest::newRow("hexadecimal") << "0x1F" << 31 << QString();
    QTest::newRow("beyond 32 bits") << "2147483648" << 20 << "'2147483648' is not a valid integer value.";
    QTest::newRow("decimal fraction") << "2.5" << 20 << "'2.5' is not a valid integer value.";
    QTest::newRow("markup stays text") << "<b>1</b>" << 20 << "'<b>1</b>' is not a valid integer value.";
}

void TCellFormTest::sphereOfInfluenceEdit()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(QString, report);

    // The edit's handler converts the text at once, so the model's range is checked right after
    // the edit with no tick in between.
    UserReplaces(form->E_dist, text);
    QCOMPARE(form->Model().InfluenceRange, expected);
    if (report.isEmpty()) {
        QVERIFY(OpenReports().isEmpty());
    } else {
        CheckSingleReport(report);
        // The report pauses nothing.
        QVERIFY(form->Timer1->isActive());
        // Three ticks with the modal report open still make exactly three steps.
        Ticks(3);
        QCOMPARE(form->Model().StepCount, 3);
    }
}

void TCellFormTest::noiseEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("report");

    // Unlike the integer edit, the noise edit accepts spaces on both sides. "25E-1" is 25 × 10⁻¹ =
    // 2.5. Overflow beyond the double range gets its own message, and every failure leaves the
    // start value 5.
    QTest::newRow("spaces both sides") << " 3 " << 3.0 << QString();
    QTest::newRow("negative") << "-3" << -3.0 << QString();
    QTest::newRow("exponent") << "25E-1" << 2.5 << QString();
    QTest::newRow("overflow") << "1e400" << 5.0 << "Floating point overflow.";
    QTest::newRow("negative overflow") << "-2e308" << 5.0 << "Floating point overflow.";
    QTest::newRow("beyond extended") << "1e5000" << 5.0 << "'1e5000' is not a valid floating point value.";
    QTest::newRow("cleared") << "" << 5.0 << "'' is not a valid floating point value.";
    QTest::newRow("letters") << "5 x" << 5.0 << "'5 x' is not a valid floating point value.";
}

void TCellFormTest::noiseEdit()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QFETCH(QString, report);

    UserReplaces(form->E_Noise, text);
    QCOMPARE(form->Model().NoiseAmplitude, expected);
    if (report.isEmpty())
        QVERIFY(OpenReports().isEmpty());
    else
        CheckSingleReport(report);

    // " 5 " brings the start value back.
    CloseReports();
    UserReplaces(form->E_Noise, QStringLiteral(" 5 "));
    QCOMPARE(form->Model().NoiseAmplitude, 5.0);
    QVERIFY(OpenReports().isEmpty());
}

// Run under several locales by CTest; the expected separator comes with it.
void TCellFormTest::noiseSeparatorFollowsSystemLocale()
{
    // The separator comes from the system locale. The optional environment variable lets each
    // locale run state which separator it must be.
    const QString separator = QLocale::system().decimalPoint();
    const QByteArray expected = qgetenv("SORVANEL_EXPECTED_DECIMAL_POINT");
    if (!expected.isEmpty()) QCOMPARE(separator, QString::fromUtf8(expected));

    struct Case {
        QString text;
        bool accepted;
    };
    std::vector<Case> cases;
    if (separator == QLatin1String(".")) {
        cases = {{"2.5", true}, {"2,5", false}};
    } else if (separator == QLatin1String(",")) {
        cases = {{"2,5", true}, {"2.5", false}};
    } else {
        // A separator the conversion cannot take as one character: the
        // locale's own and "." both separate decimals.
        cases = {{QStringLiteral("2") + separator + QStringLiteral("5"), true}, {"2.5", true}, {"2,5", false}};
    }
    for (const Case& c : cases) {
        // Setting 7 first makes a rejected text visibly leave the value alone and an accepted one
        // visibly change it to 2.5.
        form->Model().NoiseAmplitude = 7.0;
        UserReplaces(form->E_Noise, c.text);
        QCOMPARE(form->Model().NoiseAmplitude, c.accepted ? 2.5 : 7.0);
        if (c.accepted) {
            QVERIFY(OpenReports().isEmpty());
        } else {
            CheckSingleReport(QStringLiteral("'%1' is not a valid floating point value.").arg(c.text));
            CloseReports();
        }
    }

    // A new setup reads the edit the same way.
    form->Model().NoiseAmplitude = 7.0;
    // Setting the text from code runs no handler, so only the setup can turn 7.0 into 2.5.
    // cases.front() is an accepted text in every branch.
    form->E_Noise->setText(cases.front().text);
    form->B_setupClick();
    QCOMPARE(form->Model().NoiseAmplitude, 2.5);
}

void TCellFormTest::textSetFromCodeRunsNoHandler()
{
    // Texts set from code leave the model at its start values 5 and 20. Even the invalid "abc"
    // opens no report.
    form->E_Noise->setText(QStringLiteral("7"));
    form->E_dist->setText(QStringLiteral("9"));
    QCOMPARE(form->Model().NoiseAmplitude, 5.0);
    QCOMPARE(form->Model().InfluenceRange, 20);
    form->E_dist->setText(QStringLiteral("abc"));
    QVERIFY(OpenReports().isEmpty());

    // Typing runs the handler once per keystroke.
    form->E_dist->setText(QStringLiteral("1"));
    form->E_dist->setCursorPosition(1);
    QTest::keyClicks(form->E_dist, QStringLiteral("23"));
    QCOMPARE(form->Model().InfluenceRange, 123);
    QTest::keyClick(form->E_dist, Qt::Key_Backspace);
    QCOMPARE(form->Model().InfluenceRange, 12);
}

void TCellFormTest::failingNewSetupReportsAndKeepsWhatItDid()
{
    // The setup reads the noise (4) before failing on the sphere of influence. The reset and
    // repaint done before the failure stay, the label still shows the 20 steps, and the timer
    // keeps running.
    Ticks(20);
    form->E_Noise->setText(QStringLiteral("4"));
    form->E_dist->setText(QStringLiteral("abc"));
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    CheckSingleReport(QStringLiteral("'abc' is not a valid integer value."));
    // Reset and repainted, noise read; the sphere of influence kept.
    QCOMPARE(form->Model().StepCount, 0);
    QVERIFY(CanvasIsFreshSetup());
    QCOMPARE(form->Model().NoiseAmplitude, 4.0);
    QCOMPARE(form->Model().InfluenceRange, 20);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("20"));
    QVERIFY(form->Timer1->isActive());

    CloseReports();
    // With the sphere mended, an empty death age also fails the setup, which shows the setup reads
    // that edit too.
    form->E_dist->setText(QStringLiteral("20"));
    form->E_death->setText(QString());
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    CheckSingleReport(QStringLiteral("'' is not a valid integer value."));
}

void TCellFormTest::runGoesOnUnderAnOpenEditReport()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Opens a modal report under the real timer. The run must still advance 20 steps, keep its
    // label in step with the count, and keep the range at 20.
    UserReplaces(form->E_dist, QStringLiteral("x"));
    CheckSingleReport(QStringLiteral("'x' is not a valid integer value."));
    const int32_t before = form->Model().StepCount;
    QTRY_VERIFY_WITH_TIMEOUT(form->Model().StepCount >= before + 20, 10000);
    QCOMPARE(form->lbl_Steps->text(), QString::number(form->Model().StepCount));
    QCOMPARE(OpenReports().size(), 1);
    QCOMPARE(form->Model().InfluenceRange, 20);
}

// ---------------------------------------------------------------------------
// Death age that does not convert

void TCellFormTest::deathAgeFailureIsReportedOnceAndContained()
{
    Ticks(10);
    const std::vector<uint32_t> picture = CanvasPixels();
    // A trailing space makes "500 " invalid as an integer. Set from code, it is met only by the
    // ticks.
    form->E_death->setText(QStringLiteral("500 "));

    // Ten thousand failing ticks: one report, and not a step made.
    Ticks(10000);
    // Ten thousand failing ticks produce one report. The count, label and picture are unchanged,
    // and the timer has not been paused.
    CheckSingleReport(QStringLiteral("'500 ' is not a valid integer value."));
    QCOMPARE(form->Model().StepCount, 10);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("10"));
    QVERIFY(CanvasPixels() == picture);
    QVERIFY(form->Timer1->isActive());

    // Closed, the report does not come back while the text stays wrong.
    CloseReports();
    Ticks(1000);
    QVERIFY(OpenReports().isEmpty());
    QCOMPARE(form->Model().StepCount, 10);

    // The user can still pause and resume ...
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QVERIFY(!form->Timer1->isActive());
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QVERIFY(form->Timer1->isActive());

    // ... and mend the text, after which the run goes on at once.
    form->E_death->setFocus();
    // Moving the cursor to the end without selecting lets Backspace delete only the trailing
    // space. That user edit leaves "500".
    form->E_death->end(false);
    QTest::keyClick(form->E_death, Qt::Key_Backspace);
    QCOMPARE(form->E_death->text(), QStringLiteral("500"));
    Ticks(1);
    QCOMPARE(form->Model().StepCount, 11);
    QCOMPARE(form->lbl_Steps->text(), QStringLiteral("11"));

    // A new failure after a good tick is reported again, once.
    QTest::keyClick(form->E_death, Qt::Key_X);
    Ticks(500);
    CheckSingleReport(QStringLiteral("'500x' is not a valid integer value."));
    QCOMPARE(form->Model().StepCount, 11);

    // Under the real timer, with the report open, nothing piles up either.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::qWait(300);
    QCOMPARE(OpenReports().size(), 1);
    QCOMPARE(form->Model().StepCount, 11);
    CloseReports();
    // Removing the "x" mends the text again, and the real timer resumes stepping without a click.
    QTest::keyClick(form->E_death, Qt::Key_Backspace);
    QTRY_VERIFY(form->Model().StepCount > 11);
    QVERIFY(OpenReports().isEmpty());
}

void TCellFormTest::deathAgeFailureOfSetupAndTicksSharesOneReport()
{
    Ticks(5);
    form->E_death->setText(QStringLiteral("abc"));
    Ticks(3);
    CheckSingleReport(QStringLiteral("'abc' is not a valid integer value."));

    // "new Setup" meets the same text: the open report already says it.
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    QCOMPARE(form->Model().StepCount, 0);
    QVERIFY(CanvasIsFreshSetup());
    CheckSingleReport(QStringLiteral("'abc' is not a valid integer value."));

    // Closed, a new setup reports it once more, and the ticks that follow
    // fail on it without adding to it.
    CloseReports();
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    CheckSingleReport(QStringLiteral("'abc' is not a valid integer value."));
    Ticks(100);
    CheckSingleReport(QStringLiteral("'abc' is not a valid integer value."));
    QCOMPARE(form->Model().StepCount, 0);

    // A setup that stops earlier, at the sphere of influence, reports that;
    // the ticks still fail on the death age and stay quiet.
    CloseReports();
    // A sphere of "x" makes the setup fail first and report that. The death age remains invalid,
    // but the ticks that follow open nothing.
    form->E_dist->setText(QStringLiteral("x"));
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    CheckSingleReport(QStringLiteral("'x' is not a valid integer value."));
    CloseReports();
    Ticks(100);
    QVERIFY(OpenReports().isEmpty());

    // Both edits mended from code, two ticks step normally from 0.
    form->E_dist->setText(QStringLiteral("20"));
    form->E_death->setText(QStringLiteral("500"));
    Ticks(2);
    QCOMPARE(form->Model().StepCount, 2);
    QVERIFY(OpenReports().isEmpty());
}

// Closing a report, pausing and typing texts that fail again: each new text
// is a failure the user has not been told of yet.
void TCellFormTest::deathAgeFailureIsReportedAgainAfterTheTextChanged()
{
    Ticks(5);
    UserReplaces(form->E_death, QStringLiteral("abc"));
    Ticks(3);
    CheckSingleReport(QStringLiteral("'abc' is not a valid integer value."));
    CloseReports();
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    // The run is paused while the text changes to a valid value and then to a new invalid one.
    // After resuming, the new text "xyz" is reported even though the user has already closed one
    // report.
    UserReplaces(form->E_death, QStringLiteral("500"));
    UserReplaces(form->E_death, QStringLiteral("xyz"));
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    Ticks(3);
    CheckSingleReport(QStringLiteral("'xyz' is not a valid integer value."));
    Ticks(100);
    CheckSingleReport(QStringLiteral("'xyz' is not a valid integer value."));
    // Five steps were made before "abc", and none since: each failing tick leaves the count alone.
    QCOMPARE(form->Model().StepCount, 5);
    // The same text, closed: the user has been told.
    CloseReports();
    Ticks(100);
    QVERIFY(OpenReports().isEmpty());
    // A text changed while the report is open does not open a second one,
    // but is reported once the first is closed.
    UserReplaces(form->E_death, QStringLiteral("q"));
    Ticks(3);
    QVERIFY(OpenReports().isEmpty() == false);
    CheckSingleReport(QStringLiteral("'q' is not a valid integer value."));
    // A change to "qq" while the "q" report is open adds no second report. The next tick after
    // closing reports "qq".
    UserReplaces(form->E_death, QStringLiteral("qq"));
    Ticks(3);
    CheckSingleReport(QStringLiteral("'q' is not a valid integer value."));
    CloseReports();
    Ticks(1);
    CheckSingleReport(QStringLiteral("'qq' is not a valid integer value."));
    CloseReports();

    // After a failing "new Setup" the same holds.
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    CheckSingleReport(QStringLiteral("'qq' is not a valid integer value."));
    CloseReports();
    Ticks(10);
    QVERIFY(OpenReports().isEmpty());
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    UserReplaces(form->E_death, QStringLiteral("500"));
    UserReplaces(form->E_death, QStringLiteral("5o0"));
    QTest::mouseClick(form->B_stop, Qt::LeftButton);
    Ticks(3);
    CheckSingleReport(QStringLiteral("'5o0' is not a valid integer value."));
    QCOMPARE(form->Model().StepCount, 0);
    CloseReports();

    // Typed back to the text last reported: still a change the user made.
    UserReplaces(form->E_death, QStringLiteral("5"));
    UserReplaces(form->E_death, QStringLiteral("5o0"));
    Ticks(2);
    QCOMPARE(form->Model().StepCount, 0);
    CheckSingleReport(QStringLiteral("'5o0' is not a valid integer value."));
    CloseReports();
    // A valid age of 500 lets the two ticks step from 0 to 2 with no report.
    UserReplaces(form->E_death, QStringLiteral("500"));
    Ticks(2);
    QCOMPARE(form->Model().StepCount, 2);
    QVERIFY(OpenReports().isEmpty());
}

// ---------------------------------------------------------------------------
// Command line

void TCellFormTest::commandLineParsing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("none") << QStringList() << QString();
    // The "all" row uses every option, each with a separate value. Texts are kept verbatim, so "
    // $14" keeps its leading space and "$" for the edit to convert later.
    QTest::newRow("all") << QStringList{"--seed", "7", "--noise", "-3", "--sphere", " $14", "--death", "0",
                                        "--aging", "--interval", "250"}
                         << QString();
    // 4294967295 is the largest 32-bit unsigned seed. An inline value keeps its spaces, as " 5 "
    // shows.
    QTest::newRow("inline values") << QStringList{"--seed=4294967295", "--noise= 5 ", "--interval=0"} << QString();
    QTest::newRow("help") << QStringList{"--help"} << QString();
    QTest::newRow("version") << QStringList{"--version"} << QString();

    QTest::newRow("seed sign") << QStringList{"--seed", "-1"} << "--seed: '-1' is not a seed from 0 to 4294967295";
    QTest::newRow("seed too big") << QStringList{"--seed", "4294967296"}
                                  << "--seed: '4294967296' is not a seed from 0 to 4294967295";
    QTest::newRow("seed hex") << QStringList{"--seed", "$10"} << "--seed: '$10' is not a seed from 0 to 4294967295";
    QTest::newRow("seed missing") << QStringList{"--seed"} << "--seed needs a value";
    QTest::newRow("noise") << QStringList{"--noise", "abc"} << "--noise: 'abc' is not a valid floating point value";
    QTest::newRow("noise overflow") << QStringList{"--noise", "1e400"} << "--noise: Floating point overflow";
    QTest::newRow("noise empty") << QStringList{"--noise="} << "--noise: '' is not a valid floating point value";
    QTest::newRow("sphere") << QStringList{"--sphere", "20 "} << "--sphere: '20 ' is not a valid integer value";
    QTest::newRow("death") << QStringList{"--death", "2147483648"}
                           << "--death: '2147483648' is not a valid integer value";
    // 32768 characters is one more than the limit the error names, so the text is refused before
    // it reaches the form.
    QTest::newRow("too long") << QStringList{"--death", QString(32768, QChar('1'))}
                              << "--death: the text is longer than the edit's 32767 characters";
    QTest::newRow("interval") << QStringList{"--interval", "3600001"}
                              << "--interval: '3600001' is not an interval from 0 to 3600000 milliseconds";
    QTest::newRow("interval sign") << QStringList{"--interval", "+5"}
                                   << "--interval: '+5' is not an interval from 0 to 3600000 milliseconds";
    QTest::newRow("flag with value") << QStringList{"--aging=1"} << "--aging takes no value";
    QTest::newRow("unknown") << QStringList{"--steps", "5"} << "unknown option '--steps' (--help lists the options)";
    // A single-dash option is refused like any unknown name, since the parser is handed the
    // argument list as it stands.
    QTest::newRow("qt option") << QStringList{"-platform", "xcb"}
                               << "unknown option '-platform' (--help lists the options)";
    QTest::newRow("argument") << QStringList{"picture.png"}
                              << "unexpected argument 'picture.png' (--help lists the options)";
}

void TCellFormTest::commandLineParsing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    std::vector<std::string> raw;
    // The parser takes standard strings, so each argument is converted first.
    for (const QString& a : arguments) raw.push_back(a.toStdString());
    try {
        const sorvanel::TWindowOptions options = sorvanel::ParseWindowOptions(raw);
        // Reaching this point means parsing succeeded. Only a row with an empty error may do so.
        QVERIFY2(error.isEmpty(), "no error");
        // Only the "all" and "none" rows are checked field by field. The others need only to parse
        // without an error.
        if (QTest::currentDataTag() == QByteArray("all")) {
            QCOMPARE(options.Settings.Seed.value_or(0), 7u);
            QCOMPARE(options.Settings.Noise, QStringLiteral("-3"));
            QCOMPARE(options.Settings.Sphere, QStringLiteral(" $14"));
            QCOMPARE(options.Settings.Death, QStringLiteral("0"));
            QVERIFY(options.Settings.Aging);
            QCOMPARE(options.Settings.Interval, 250);
        }
        if (QTest::currentDataTag() == QByteArray("none")) {
            QVERIFY(!options.Settings.Seed);
            QCOMPARE(options.Settings.Interval, 1);
            QCOMPARE(options.Settings.Death, QStringLiteral("500"));
        }
    } catch (const sorvanel::TUsageError& e) {
        // The message is compared verbatim. A row that expects success but throws fails here,
        // because its expected error is empty.
        QCOMPARE(QString::fromStdString(e.what()), error);
    }
}

// --help (and so the manual page made from it) names every option the parser
// takes, with its value, and the parser takes every option --help names.
void TCellFormTest::helpAndParserReadOneTable()
{
    const std::string usage = sorvanel::WindowUsage();
    for (const sorvanel::TOption* o : sorvanel::WindowOptionTable().Options()) {
        // Builds the smallest valid call for each option. An integer option gets its maximum (for
        // --interval that is 3600000), any other option with a value gets "1", and a flag stands
        // alone.
        std::vector<std::string> arguments{o->Name};
        if (o->Kind == sorvanel::TOptionKind::Integer) arguments.push_back(std::to_string(o->Max));
        else if (!o->Value.empty()) arguments.push_back("1");
        try {
            (void)sorvanel::ParseWindowOptions(arguments);
        } catch (const sorvanel::TUsageError& e) {
            QFAIL(qPrintable(QString::fromStdString(o->Name + " refused: " + e.what())));
        }
        // A help line starts with a newline and two spaces, then the name, then its value
        // placeholder if any, then a space. This pattern rules out a match inside another option's
        // name.
        const std::string line = "\n  " + o->Name + (o->Value.empty() ? "" : " " + o->Value) + " ";
        // --help has its own line under the usage.
        if (o->Name == "--help") QVERIFY(usage.find("sorvanel --help | --version\n") != std::string::npos);
        else QVERIFY2(usage.find(line) != std::string::npos, o->Name.c_str());
    }
    // "-h" must be accepted as an alias that sets the same Help flag as "--help".
    QVERIFY(sorvanel::ParseWindowOptions({"-h"}).Help);
    QVERIFY(sorvanel::ParseWindowOptions({"--help"}).Help);
}

// A run started with a seed and texts is the run a headless model makes of
// them; the window shows the texts in its edits and ticks at the interval.
void TCellFormTest::settingsPresetTheWindow()
{
    sorvanel::TWindowSettings settings;
    settings.Noise = QStringLiteral("2.5");
    settings.Sphere = QStringLiteral("7");
    settings.Death = QStringLiteral("60");
    settings.Aging = true;
    settings.Seed = 123;
    settings.Interval = 100;
    form = std::make_unique<TForm1>(settings);
    QCOMPARE(form->E_Noise->text(), QStringLiteral("2.5"));
    QCOMPARE(form->E_dist->text(), QStringLiteral("7"));
    QCOMPARE(form->E_death->text(), QStringLiteral("60"));
    QVERIFY(form->Cb_aging->isChecked());
    QCOMPARE(form->Timer1->interval(), 100);
    QVERIFY(form->Timer1->isActive());
    QCOMPARE(form->Seed(), 123u);
    QCOMPARE(form->Model().NoiseAmplitude, 2.5);
    QCOMPARE(form->Model().InfluenceRange, 7);
    // The chart's horizontal range ends at the death age of 60 given in the settings.
    QCOMPARE(form->RChart1->Scale1X().RangeHigh(), 60.0);

    sorvanel::TFixedParameters texts;
    texts.Noise = 2.5;
    texts.Sphere = 7;
    texts.Death = 60;
    texts.Aging = true;
    sorvanel::TNullChart chart;
    // A windowless model with the same parameters, a canvas of the same size and a chart that
    // draws nothing.
    sorvanel::TGrowthModel headless(404, 404, texts, chart);
    // Brought to the window's start state, step 0 with MaxRadius 1 as startUpState shows, and
    // seeded with the same 123. Both models then draw the same random numbers.
    headless.StepCount = 0;
    headless.MaxRadius = 1;
    headless.Random.Seed(123);
    // The developed counts are compared after every tick, so the first divergence fails at the
    // step where it happens, not only at the end.
    for (int i = 0; i < 90; ++i) {
        headless.Tick();
        form->Timer1Timer();
        QCOMPARE(form->Model().DevelopedCount, headless.DevelopedCount);
    }
    // After 90 steps the two pictures must match pixel for pixel, not just in their cell counts.
    QVERIFY(std::equal(headless.DrawingImage.Bits(), headless.DrawingImage.Bits() + CanvasSize * CanvasSize,
                       form->Model().DrawingImage.Bits()));
}

// Builds the application object widgets need and runs every private slot above as a test.
QTEST_MAIN(TCellFormTest)
#include "CellFormTest.moc"
