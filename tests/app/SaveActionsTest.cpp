// Saving and copying what the window shows: the picture as PNG, the curve as
// CSV, the picture to the clipboard; through the context menu, the keyboard
// and the file dialog; and failures that are reported and lose nothing.

#include "AppFont.h"
#include "CellForm.h"
#include "DrawingPanel.h"
#include "FixedParameters.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using sorvanel::TCurvePoint;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file equals an expected
// empty content but differs from any non-empty one.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// QVERIFY and QCOMPARE here return only from this helper on failure; the failure is still
// recorded, but the calling test carries on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The model's pixels, word for word.
std::vector<uint32_t> CanvasWords(const sorvanel::TGrowthModel& model)
{
    // Assumes Bits() points at Width times Height contiguous 32-bit words with no row padding; for
    // the 404 by 404 canvas that is 163216 words.
    const uint32_t* bits = model.DrawingImage.Bits();
    return std::vector<uint32_t>(bits, bits + static_cast<size_t>(model.DrawingImage.Width()) *
                                                   static_cast<size_t>(model.DrawingImage.Height()));
}

std::vector<uint32_t> ImageWords(const QImage& picture)
{
    // Converting to RGB32 puts PNG-loaded and clipboard images in one word layout, so they compare
    // with the canvas word for word; each scan line is copied only up to width(), so any padding
    // at the end of a row is left out.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<uint32_t> words;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        words.insert(words.end(), line, line + image.width());
    }
    return words;
}

// The same run without a window, as the batch runner makes it: its curve.
QByteArray HeadlessCurve(uint32_t seed, const sorvanel::TFixedParameters& parameters, int ticks)
{
    // Uses the window's 404 by 404 size and a chart that draws nothing. The CSV is built by hand,
    // with the header and one line per tick, so the comparison checks the saved format as well as
    // the counts.
    sorvanel::TNullChart chart;
    sorvanel::TGrowthModel model(404, 404, parameters, chart);
    model.StepCount = 0;
    model.MaxRadius = 1;
    model.Random.Seed(seed);
    QByteArray csv("step,developed\n");
    for (int i = 0; i < ticks; ++i) {
        model.Tick();
        csv += QByteArray::number(model.StepCount) + ',' + QByteArray::number(model.DevelopedCount) + '\n';
    }
    return csv;
}

// Files a failed save might have left behind.
QStringList Leftovers(const QString& folder, const QStringList& expected)
{
    // Hidden and System are included so dot-prefixed files count too; with expected {"grid.png"},
    // a folder holding grid.png and one other file yields just that other name.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : expected) names.removeAll(name);
    return names;
}

} // namespace

// QtTest calls init before and cleanup after every slot, so each test gets a new window and a new,
// empty temporary folder.
class TSaveActionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { sorvanel::RegisterWindowFont(); }
    void init();
    void cleanup();

    void savedPictureIsTheModelsCanvas();
    void savedCurveIsTheHeadlessRunsCurve_data();
    void savedCurveIsTheHeadlessRunsCurve();
    void curveStartsAfreshAtEveryNewSetup();
    void contextMenuOfPanelAndChart();
    void dialogSavesWhatTheWindowShowedWhenAsked();
    void keyboardShortcuts();
    void copyPictureFillsTheClipboard();
    void failuresAreReportedAndLoseNoEarlierFile();

private:
    QList<QMessageBox*> OpenReports() const;
    QFileDialog* OpenDialog() const;

    // Owned per test; cleanup destroys it before the folder, and the folder's destructor removes
    // the folder with everything written into it.
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTemporaryDir> folder;
};

void TSaveActionsTest::init()
{
    form = std::make_unique<TForm1>();
    // Ticks by hand unless a test wants the timer.
    form->Timer1->stop();
    // isValid() is false when the folder could not be created, and the test stops there.
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
}

void TSaveActionsTest::cleanup()
{
    // Reports left open by a failing test are closed before the window that owns them is
    // destroyed.
    for (QMessageBox* box : OpenReports()) box->close();
    form.reset();
    folder.reset();
}

// Counts only visible message boxes that are children of the window. A closed report may stay
// alive as a hidden child, so it is not counted again; this is why tests close each report before
// the next count.
QList<QMessageBox*> TSaveActionsTest::OpenReports() const
{
    QList<QMessageBox*> open;
    for (QMessageBox* box : form->findChildren<QMessageBox*>())
        if (box->isVisible()) open.append(box);
    return open;
}

// Returns the first visible file dialog child, or null. Tests call it straight after trigger(),
// which works only if the action shows the dialog without a blocking event loop.
QFileDialog* TSaveActionsTest::OpenDialog() const
{
    for (QFileDialog* dialog : form->findChildren<QFileDialog*>())
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

void TSaveActionsTest::savedPictureIsTheModelsCanvas()
{
    // Eighty ticks by hand; Picture() is taken at the moment of the call.
    for (int i = 0; i < 80; ++i) form->Timer1Timer();
    const QString path = folder->filePath(QStringLiteral("grid.png"));
    // A successful save returns true and opens no report.
    QVERIFY(form->SavePicture(path, form->Picture()));
    QVERIFY(OpenReports().isEmpty());
    QImage saved;
    QVERIFY(saved.load(path, "PNG"));
    QCOMPARE(saved.size(), QSize(404, 404));
    QVERIFY(ImageWords(saved) == CanvasWords(form->Model()));
    // Nothing beside it: the temporary file became the picture.
    QCOMPARE(Leftovers(folder->path(), {QStringLiteral("grid.png")}), QStringList());
}

void TSaveActionsTest::savedCurveIsTheHeadlessRunsCurve_data()
{
    // death is typed into E_death as text, aging sets the checkbox, and ticks is the number of
    // timer calls.
    QTest::addColumn<QString>("death");
    QTest::addColumn<bool>("aging");
    QTest::addColumn<int>("ticks");
    // 500 is also the text E_death shows by default, as keyboardShortcuts copies it.
    QTest::newRow("defaults, 120 ticks") << "500" << false << 120;
    // Ageing past a short death age: counts fall again.
    QTest::newRow("ageing, death age 40, 150 ticks") << "40" << true << 150;
}

void TSaveActionsTest::savedCurveIsTheHeadlessRunsCurve()
{
    QFETCH(QString, death);
    QFETCH(bool, aging);
    QFETCH(int, ticks);
    // The same seed 42 goes to HeadlessCurve below, so the two runs draw the same random numbers.
    form->Model().Random.Seed(42);
    form->E_death->setText(death);
    form->Cb_aging->setChecked(aging);
    for (int i = 0; i < ticks; ++i) form->Timer1Timer();
    // One curve point per tick: 120 ticks give 120 points.
    QCOMPARE(form->Curve().size(), size_t(ticks));

    const QString path = folder->filePath(QStringLiteral("curve.csv"));
    QVERIFY(form->SaveCurve(path, form->Curve()));
    sorvanel::TFixedParameters parameters;
    // The headless run parses the same text with StrToInt, so both runs use the same value.
    parameters.Death = sorvanel::StrToInt(death.toStdString());
    parameters.Aging = aging;
    QCOMPARE(ReadAll(path), HeadlessCurve(42, parameters, ticks));
}

void TSaveActionsTest::curveStartsAfreshAtEveryNewSetup()
{
    for (int i = 0; i < 30; ++i) form->Timer1Timer();
    QCOMPARE(form->Curve().size(), size_t(30));
    // Setup empties the curve and steps restart, so three more ticks give steps 1 to 3.
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    QVERIFY(form->Curve().empty());
    for (int i = 0; i < 3; ++i) form->Timer1Timer();
    QCOMPARE(form->Curve().size(), size_t(3));
    QCOMPARE(form->Curve().front().Step, 1);
    QCOMPARE(form->Curve().back().Step, 3);

    // A setup that fails has reset the grid all the same; ticks that fail
    // add nothing.
    form->E_death->setText(QStringLiteral("x"));
    // "x" is not a number, so this setup fails.
    QTest::mouseClick(form->B_setup, Qt::LeftButton);
    QVERIFY(form->Curve().empty());
    for (int i = 0; i < 5; ++i) form->Timer1Timer();
    QVERIFY(form->Curve().empty());
    const QString path = folder->filePath(QStringLiteral("empty.csv"));
    // Reports opened by the failed setup and ticks are closed before the save.
    for (QMessageBox* box : OpenReports()) box->close();
    // Saving an empty curve still succeeds and writes the header alone.
    QVERIFY(form->SaveCurve(path, form->Curve()));
    QCOMPARE(ReadAll(path), QByteArray("step,developed\n"));
}

void TSaveActionsTest::contextMenuOfPanelAndChart()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Panel and chart must offer the same menu with the same actions.
    for (QWidget* source : std::initializer_list<QWidget*>{form->ZeichenPanel, form->RChart1}) {
        QCOMPARE(source->contextMenuPolicy(), Qt::CustomContextMenu);
        // The signal is emitted directly instead of simulating a right click; QTRY_VERIFY then
        // waits until the menu has appeared.
        emit source->customContextMenuRequested(QPoint(100, 100));
        QTRY_VERIFY(form->ContextMenu && form->ContextMenu->isVisible());
        const QList<QAction*> actions = form->ContextMenu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), QStringLiteral("Save picture\u2026"));
        QCOMPARE(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(actions[1]->text(), QStringLiteral("Save curve\u2026"));
        QCOMPARE(actions[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        QCOMPARE(actions[2]->text(), QStringLiteral("Copy picture"));
        QCOMPARE(actions[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
        // The menu opens where it was asked for.
        QVERIFY(form->ContextMenu->geometry().contains(source->mapToGlobal(QPoint(101, 101))));
        form->ContextMenu->close();
    }
    // The menu and the actions change nothing of the layout.
    QCOMPARE(form->ZeichenPanel->geometry(), QRect(8, 9, 404, 404));
    // The chart's fixed place in the window, 416,112 with size 369 by 320.
    QCOMPARE(form->RChart1->geometry(), QRect(416, 112, 369, 320));
}

void TSaveActionsTest::dialogSavesWhatTheWindowShowedWhenAsked()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    for (int i = 0; i < 40; ++i) form->Timer1Timer();
    // Snapshot of the canvas at the moment the save is asked for.
    const std::vector<uint32_t> asked = CanvasWords(form->Model());

    form->SavePictureAction->trigger();
    QFileDialog* dialog = OpenDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save picture"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The run goes on while the dialog is open.
    for (int i = 0; i < 25; ++i) form->Timer1Timer();
    // The canvas must have changed, or the check below could not tell the picture at asking time
    // from the picture at accept time.
    QVERIFY(CanvasWords(form->Model()) != asked);
    const QString picture = folder->filePath(QStringLiteral("asked"));
    // Given without a suffix; the saved file is expected at the same path with ".png" appended.
    dialog->selectFile(picture);
    static_cast<QDialog*>(dialog)->accept();
    QVERIFY(OpenReports().isEmpty());
    QImage saved;
    QVERIFY(saved.load(picture + QStringLiteral(".png"), "PNG"));
    QVERIFY(ImageWords(saved) == asked);

    const std::vector<TCurvePoint> curveAsked = form->Curve();
    form->SaveCurveAction->trigger();
    for (int i = 0; i < 10; ++i) form->Timer1Timer();
    dialog = OpenDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save curve"));
    // The curve dialog starts in the folder the picture was just saved to.
    QVERIFY(dialog->selectedFiles().value(0).startsWith(folder->path()));
    const QString curve = folder->filePath(QStringLiteral("asked.csv"));
    dialog->selectFile(curve);
    static_cast<QDialog*>(dialog)->accept();
    // The file holds the curve as it was at trigger time; the ten ticks after it are not in it.
    QCOMPARE(ReadAll(curve), sorvanel::CurveCsv(curveAsked));
    // The run went on: the window's curve has ten points more than the snapshot.
    QCOMPARE(form->Curve().size(), curveAsked.size() + 10);

    // Cancelled: nothing is written.
    form->SavePictureAction->trigger();
    dialog = OpenDialog();
    QVERIFY(dialog);
    // Rejecting the dialog writes nothing, so only the two earlier files remain.
    dialog->reject();
    QCOMPARE(Leftovers(folder->path(), {QStringLiteral("asked.png"), QStringLiteral("asked.csv")}), QStringList());
}

void TSaveActionsTest::keyboardShortcuts()
{
    form->show();
    // Window shortcuts reach the form only while it is the active window.
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Focus sits on a button, which takes no Ctrl+C itself, so the window's shortcuts handle the
    // keys.
    form->B_setup->setFocus();

    struct Case {
        QKeyCombination Keys;
        const char* Title;
    };
    // Ctrl+S opens the picture dialog, Ctrl+Shift+S the curve dialog.
    for (const Case& c : {Case{Qt::CTRL | Qt::Key_S, "Save picture"}, Case{Qt::CTRL | Qt::SHIFT | Qt::Key_S, "Save curve"}}) {
        QTest::keyClick(form->B_setup, c.Keys.key(), c.Keys.keyboardModifiers());
        QFileDialog* dialog = OpenDialog();
        QVERIFY2(dialog, c.Title);
        QCOMPARE(dialog->windowTitle(), QString::fromLatin1(c.Title));
        dialog->reject();
        // Waits until the rejected dialog is hidden, so the next round cannot find it again.
        QTRY_VERIFY(!OpenDialog());
    }

    // Clearing first means a leftover image from an earlier run cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(form->B_setup, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(ImageWords(QGuiApplication::clipboard()->image()) == CanvasWords(form->Model()));

    // In an edit Ctrl+C copies the edit's text, as everywhere else.
    form->E_death->setFocus();
    form->E_death->selectAll();
    QTest::keyClick(form->E_death, Qt::Key_C, Qt::ControlModifier);
    // 500 is the default text of E_death.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("500"));
}

void TSaveActionsTest::copyPictureFillsTheClipboard()
{
    for (int i = 0; i < 60; ++i) form->Timer1Timer();
    // The action puts the picture on the clipboard at once; the full 404 by 404 canvas is
    // compared.
    form->CopyPictureAction->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(404, 404));
    QVERIFY(ImageWords(copied) == CanvasWords(form->Model()));
}

void TSaveActionsTest::failuresAreReportedAndLoseNoEarlierFile()
{
    for (int i = 0; i < 30; ++i) form->Timer1Timer();
    const QByteArray earlier("an earlier file that must survive\n");
    const QString picture = folder->filePath(QStringLiteral("kept.png"));
    const QString curve = folder->filePath(QStringLiteral("kept.csv"));
    // The 34-byte earlier content is written before the size limit is set.
    WriteAll(picture, earlier);
    WriteAll(curve, earlier);
    const QStringList kept = {QStringLiteral("kept.png"), QStringLiteral("kept.csv")};

    // The disk takes no more than a few bytes per file: the write fails
    // part way through the temporary file.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit tight = previous;
    // A 16-byte limit: even the curve header alone is 15 bytes, so both writes fail part way
    // through.
    tight.rlim_cur = 16;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool pictureSaved = form->SavePicture(picture, form->Picture());
    const bool curveSaved = form->SaveCurve(curve, form->Curve());
    // The limit and handler are restored before any assertion, so a failing check cannot leave
    // them in place.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!pictureSaved);
    QVERIFY(!curveSaved);
    QList<QMessageBox*> reports = OpenReports();
    // One report per failed save, expected in the order the saves were made.
    QCOMPARE(reports.size(), 2);
    for (QMessageBox* report : reports) {
        QCOMPARE(report->icon(), QMessageBox::Critical);
        QCOMPARE(report->windowTitle(), QStringLiteral("app_save_tests"));
        // The text must carry the system's message for the failed write.
        QVERIFY2(report->text().contains(QStringLiteral("File too large")), qPrintable(report->text()));
        report->close();
    }
    QVERIFY(reports[0]->text().startsWith(QStringLiteral("The picture could not be saved to '") + picture + "': "));
    QVERIFY(reports[1]->text().startsWith(QStringLiteral("The curve could not be saved to '") + curve + "': "));
    // The earlier 34-byte files are unchanged, and no partly written file is left beside them.
    QCOMPARE(ReadAll(picture), earlier);
    QCOMPARE(ReadAll(curve), earlier);
    QCOMPARE(Leftovers(folder->path(), kept), QStringList());

    // A folder that does not exist, a folder where the file should be, and
    // a path through a file.
    QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("folder.png")));
    for (const QString& path : {folder->filePath(QStringLiteral("missing/grid.png")),
                                folder->filePath(QStringLiteral("folder.png")),
                                folder->filePath(QStringLiteral("kept.csv/grid.png"))}) {
        // Each bad path fails with exactly one report that names the path.
        QVERIFY(!form->SavePicture(path, form->Picture()));
        reports = OpenReports();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0]->text().contains(path), qPrintable(reports[0]->text()));
        reports[0]->close();
    }
    // The directory in the way is left as it is.
    QVERIFY(QFileInfo(folder->filePath(QStringLiteral("folder.png"))).isDir());
    QCOMPARE(ReadAll(curve), earlier);
    QCOMPARE(Leftovers(folder->path(), kept), QStringList());

    // A device is no file to replace.
    QVERIFY(!form->SaveCurve(QStringLiteral("/dev/null"), form->Curve()));
    reports = OpenReports();
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports[0]->text().endsWith(QStringLiteral("it is not a regular file.")), qPrintable(reports[0]->text()));
    reports[0]->close();
    // The device is still there and still not a regular file.
    QVERIFY(QFileInfo(QStringLiteral("/dev/null")).exists() && !QFileInfo(QStringLiteral("/dev/null")).isFile());

    // Afterwards a save that can succeed replaces the earlier file, through
    // a symbolic link too, which stays a link.
    QVERIFY(form->SaveCurve(curve, form->Curve()));
    QCOMPARE(ReadAll(curve), sorvanel::CurveCsv(form->Curve()));
    const QString link = folder->filePath(QStringLiteral("link.png"));
    // link.png points at kept.png, which still holds the earlier text.
    QVERIFY(QFile::link(picture, link));
    // Saving through the link writes into kept.png, which is why the picture is loaded from there.
    QVERIFY(form->SavePicture(link, form->Picture()));
    QVERIFY(QFileInfo(link).isSymLink());
    QImage saved;
    QVERIFY(saved.load(picture, "PNG"));
    QVERIFY(ImageWords(saved) == CanvasWords(form->Model()));
    QVERIFY(OpenReports().isEmpty());
}

// QTEST_MAIN provides main() and runs every private slot in order; the included moc file is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TSaveActionsTest)
#include "SaveActionsTest.moc"
