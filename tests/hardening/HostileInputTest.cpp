// The main window under hostile typing: hundreds of random and malicious
// texts go into each parameter edit in turn while the timer runs. After each
// change the window must have taken a text that converts, kept the previous
// value for one that does not and shown exactly one report saying so; a death
// age that does not convert must stop the steps and stay at one open report.
// A crash, a sanitizer report or a hang (the CTest timeout) fails the test.
//
// The texts come from a fixed list of edge cases and from a generator with
// a fixed seed; SORVANEL_HOSTILE_SEED picks another seed, and a failure
// names the text and its number.

#include "AppFont.h"
#include "CellForm.h"
#include "Conversions.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using sorvanel::EConvertError;

namespace {

constexpr int TextsPerEdit = 300;

QString Chars(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units) s += QChar(u);
    return s;
}

// Texts that have broken or nearly broken conversions somewhere.
QStringList EdgeTexts()
{
    QStringList texts = {
        "", " ", "    ", "+", "-", "+-", "-+1", "--1", "++1", "- 1", "$", "x", "X", "0x", "0X", "-$", "$-1",
        "0", "-0", "+0", "00000000000000000000000000000000000000000000000001",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "99999999999999999999999999999999", "-99999999999999999999999999999999",
        "$FFFFFFFF", "$100000000", "0x7FFFFFFF", "0x80000000", "-0x80000000", "-$80000000", "x0",
        "0xFFFFFFFF0", "$0000000000000000000000000000FFFFFFFF", "0x-1", "0x 1", "0xG", "$ffffffff",
        "1e308", "1e309", "-1e309", "1.7976931348623157e308", "1.7976931348623159e308", "1e4932",
        "1.18973149535723176502e4932", "1.2e4932", "1e4933", "-1e99999", "1e-400", "1e-4950", "4.9e-324",
        "0.0", "-0.0", ".5", "5.", ".", ",", "1,5", "1.5", "1..5", "1.5.", "1e", "1e+", "e5", "E", "1E5",
        "1e0005", "1e99999999999999999999", "1e-99999999999999999999", " 5 ", "5 ", " 5", "\t5", "5\t",
        "\n5", "5\r", "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "0x1p3", "1_000", "1 000", "1'000",
        "%s", "%n%n%n", "'", "''", "\\", "<b>5</b>", "&amp;", "20 20", "５", "٣", "1٫5", "1٫5x", "٫٫", "1٫5e", "1،5", "ß", "€",
    };
    texts << Chars({0}) << Chars({'5', 0}) << Chars({0, '2', '0'}) << Chars({'2', 0, '0'})
          << Chars({0x00a0, '5'}) << Chars({'5', 0x200b}) << Chars({0x200f, '5'}) << Chars({'5', 0x0301})
          << Chars({0xfeff, '5'}) << Chars({0xd83d, 0xde00}) << Chars({'5', 0xd800}) << Chars({0xdc00})
          << Chars({0xfffd}) << Chars({0xffff}) << Chars({0x2212, '5'}) << Chars({0xff0b, '5'});
    // Very long texts; the edit keeps at most maxLength() characters.
    texts << QString(40000, '9') << QString("1") + QString(5000, '0') << QString(5000, ' ') + "5"
          << QString(20000, '0') + "1" << "1e" + QString(3000, '9') << "0." + QString(8000, '0') + "1"
          << QString(1000, '-') << QString(3000, QChar(0x00e9)) << "5" + QString(10000, ' ');
    return texts;
}

// Random texts, mostly from characters the conversions care about.
QString RandomText(std::mt19937& random)
{
    static const QString alphabet = QStringLiteral(" +-0123456789$xXeE.,abcdefABCDEF");
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> unit(1, 0xffff);
    QString text;
    for (int n = length(random); n > 0; --n) {
        const int p = percent(random);
        if (p < 90) text += alphabet.at(pick(random));
        else if (p < 92) text += QChar(0);
        else text += QChar(static_cast<char16_t>(unit(random)));
    }
    return text;
}

uint32_t Seed()
{
    const QByteArray given = qgetenv("SORVANEL_HOSTILE_SEED");
    return given.isEmpty() ? 20261215u : given.toUInt();
}

bool SameDouble(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The start of a text for a failure message, with what cannot be printed
// as \uXXXX.
QString Shown(const QString& text)
{
    QString shown;
    for (const QChar c : text.left(40)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

// Typed key by key only where QTest has a key for every character.
bool Typeable(const QString& text)
{
    if (text.size() > 12) return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

} // namespace

class THostileInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sphereOfInfluenceEdit();
    void noiseEdit();
    void deathAgeEdit();

private:
    enum class TEditKind { Sphere, Noise, Death };

    std::vector<QString> Texts();
    // One change by the user: the whole text replaced at once, as a paste
    // does, or typed key by key after clearing the edit. Runs the checks
    // after every change the edit reports.
    void Enter(TEditKind kind, QLineEdit* edit, const QString& text, bool typed);
    void CheckChange(TEditKind kind, const QString& label, bool changed);
    void CheckDeathAge(const QString& label);
    QList<QMessageBox*> OpenReports() const;
    void CheckReportText(const QMessageBox* report, const QString& expected, const QString& label);
    void CloseReports();
    // Lets the real timer tick a little.
    void LetTimerRun();
    void KeepRunning();

    std::unique_ptr<TForm1> form;
    std::mt19937 random;
    int32_t influenceRange = 0;
    double noiseAmplitude = 0;
    // While a series of failing death ages lasts: the report that opened it.
    std::optional<QString> deathReport;
    // What a slot met, for the log.
    int accepted = 0, rejected = 0, unchanged = 0;
    int64_t ticks = 0;
    void Summary(const char* edit);
};

void THostileInputTest::Summary(const char* edit)
{
    qInfo("%s: %d changes accepted, %d rejected, %d keys refused by the edit; %lld steps made meanwhile", edit,
          accepted, rejected, unchanged, static_cast<long long>(ticks));
}

void THostileInputTest::initTestCase()
{
    sorvanel::RegisterWindowFont();
    qInfo("texts from seed %u (SORVANEL_HOSTILE_SEED)", Seed());
}

void THostileInputTest::init()
{
    random.seed(Seed());
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(form->Timer1->isActive());
    influenceRange = form->Model().InfluenceRange;
    noiseAmplitude = form->Model().NoiseAmplitude;
    deathReport.reset();
    accepted = rejected = unchanged = 0;
    ticks = 0;
}

void THostileInputTest::cleanup()
{
    CloseReports();
    form.reset();
}

std::vector<QString> THostileInputTest::Texts()
{
    std::vector<QString> texts;
    for (const QString& t : EdgeTexts()) texts.push_back(t);
    while (texts.size() < TextsPerEdit) texts.push_back(RandomText(random));
    std::shuffle(texts.begin(), texts.end(), random);
    return texts;
}

QList<QMessageBox*> THostileInputTest::OpenReports() const
{
    QList<QMessageBox*> open;
    if (!form) return open;
    for (QMessageBox* box : form->findChildren<QMessageBox*>())
        if (box->isVisible()) open.append(box);
    return open;
}

void THostileInputTest::CheckReportText(const QMessageBox* report, const QString& expected, const QString& label)
{
    const QString text = report->text();
    QVERIFY2(text == expected, qPrintable(label + ": the report says \"" + Shown(text) + "\" (" +
                                          QString::number(text.size()) + " characters), not \"" + Shown(expected) +
                                          "\" (" + QString::number(expected.size()) + ")"));
}

void THostileInputTest::CloseReports()
{
    for (QMessageBox* box : OpenReports()) QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(OpenReports().isEmpty());
}

void THostileInputTest::LetTimerRun()
{
    const int32_t before = form->Model().StepCount;
    QTest::qWait(2);
    ticks += static_cast<uint32_t>(form->Model().StepCount - before);
}

// The run pauses by itself when a death age equals the step count; the
// texts are meant to meet a running timer, so resume it.
void THostileInputTest::KeepRunning()
{
    if (!form->Timer1->isActive()) QTest::mouseClick(form->B_stop, Qt::LeftButton);
    QVERIFY(form->Timer1->isActive());
}

void THostileInputTest::Enter(TEditKind kind, QLineEdit* edit, const QString& text, bool typed)
{
    const QString label = QStringLiteral("text of %1 characters starting \"%2\"").arg(text.size()).arg(Shown(text));
    // The edit reports every change the user makes.
    int changes = 0;
    const QMetaObject::Connection counting =
        connect(edit, &QLineEdit::textEdited, this, [&changes] { ++changes; });

    edit->setFocus();
    auto step = [&](const QString& what, const auto& change) {
        const int before = changes;
        change();
        QVERIFY2(changes - before <= 1, qPrintable(what));
        CheckChange(kind, what, changes != before);
    };
    if (!typed) {
        step(label, [&] {
            edit->selectAll();
            if (text.isEmpty()) edit->del();
            else edit->insert(text);
        });
    } else {
        step(label + " (cleared)", [&] {
            edit->selectAll();
            edit->del();
        });
        for (const QChar c : text) {
            if (QTest::currentTestFailed()) break;
            step(label + " (typing '" + Shown(QString(c)) + "' after \"" + Shown(edit->text()) + "\")",
                 [&] { QTest::keyClicks(edit, QString(c)); });
        }
    }
    disconnect(counting);
}

// After one change of E_dist or E_Noise: the new value or the old one with
// one report; an edit that did not change (a key it refused) runs no handler.
// After a change of E_death: see CheckDeathAge.
void THostileInputTest::CheckChange(TEditKind kind, const QString& label, bool changed)
{
    const QByteArray where = label.toUtf8();
    if (kind == TEditKind::Death) {
        CheckDeathAge(label);
        return;
    }
    const sorvanel::TGrowthModel& model = form->Model();
    std::optional<std::string> failure;
    if (!changed) {
        // Nothing to convert: the value stays.
    } else if (kind == TEditKind::Sphere) {
        try {
            influenceRange = sorvanel::StrToInt(form->SphereText());
        } catch (const EConvertError& e) {
            failure = e.Message();
        }
    } else {
        try {
            noiseAmplitude = sorvanel::ToDouble(sorvanel::StrToFloat(form->NoiseText(), form->DecimalSeparator()));
        } catch (const EConvertError& e) {
            failure = e.Message();
            // The report quotes the text as the user typed it, also where
            // the window hands the conversion another separator.
            if (failure->starts_with('\''))
                failure = "'" + form->E_Noise->text().toStdString() + "' is not a valid floating point value";
        }
    }
    QVERIFY2(model.InfluenceRange == influenceRange, where.constData());
    QVERIFY2(SameDouble(model.NoiseAmplitude, noiseAmplitude), where.constData());
    const QList<QMessageBox*> reports = OpenReports();
    ++(!changed ? unchanged : failure ? rejected : accepted);
    if (!failure) {
        QVERIFY2(reports.isEmpty(), where.constData());
    } else {
        QVERIFY2(reports.size() == 1, where.constData());
        CheckReportText(reports.front(), QString::fromStdString(sorvanel::ReportText(*failure)), label);
        QCOMPARE(reports.front()->icon(), QMessageBox::Critical);
        CloseReports();
    }
    // The edit's report pauses nothing.
    QVERIFY2(form->Timer1->isActive() || model.StepCount == model.ReadDeathAge(), where.constData());
    LetTimerRun();
    KeepRunning();
}

// The death age is read by every tick. A text that converts lets the steps
// go on; one that does not stops them with exactly one report open for the
// whole series of failing texts, the one its first tick opened.
void THostileInputTest::CheckDeathAge(const QString& label)
{
    const QByteArray where = label.toUtf8();
    sorvanel::TGrowthModel& model = form->Model();
    std::optional<std::string> failure;
    try {
        sorvanel::StrToInt(form->DeathText());
    } catch (const EConvertError& e) {
        failure = e.Message();
    }

    KeepRunning();
    const int32_t before = model.StepCount;
    // Ticks by hand and by the timer.
    for (int i = 0; i < 3; ++i) form->Timer1Timer();
    LetTimerRun();
    const QList<QMessageBox*> reports = OpenReports();
    ++(failure ? rejected : accepted);
    if (!failure) {
        ticks += static_cast<uint32_t>(model.StepCount - before);
        QVERIFY2(model.StepCount != before, where.constData());
        // A series of failures has ended; its report stays until closed.
        QVERIFY2(reports.size() == (deathReport ? 1 : 0), where.constData());
        CloseReports();
        deathReport.reset();
        KeepRunning();
        return;
    }
    QVERIFY2(model.StepCount == before, where.constData());
    QVERIFY2(reports.size() == 1, where.constData());
    if (!deathReport) deathReport = QString::fromStdString(sorvanel::ReportText(*failure));
    CheckReportText(reports.front(), *deathReport, label);
    // The report does not stop the timer; the run stays paused in effect.
    QVERIFY2(form->Timer1->isActive(), where.constData());
}

void THostileInputTest::sphereOfInfluenceEdit()
{
    int n = 0;
    for (const QString& text : Texts()) {
        ++n;
        const bool typed = Typeable(text) && n % 4 == 0;
        Enter(TEditKind::Sphere, form->E_dist, text, typed);
        if (QTest::currentTestFailed()) {
            qWarning("failed at text number %d", n);
            return;
        }
    }
    // Afterwards the window works as before.
    Summary("E_dist");
    form->E_dist->setText(QStringLiteral("20"));
    form->B_setupClick();
    QCOMPARE(form->Model().InfluenceRange, 20);
    QVERIFY(OpenReports().isEmpty());
    const int32_t step = form->Model().StepCount;
    QTRY_VERIFY(form->Model().StepCount > step);
}

void THostileInputTest::noiseEdit()
{
    int n = 0;
    for (const QString& text : Texts()) {
        ++n;
        const bool typed = Typeable(text) && n % 4 == 0;
        Enter(TEditKind::Noise, form->E_Noise, text, typed);
        if (QTest::currentTestFailed()) {
            qWarning("failed at text number %d", n);
            return;
        }
    }
    Summary("E_Noise");
    form->E_Noise->setText(QStringLiteral("5"));
    form->B_setupClick();
    QCOMPARE(form->Model().NoiseAmplitude, 5.0);
    QVERIFY(OpenReports().isEmpty());
    const int32_t step = form->Model().StepCount;
    QTRY_VERIFY(form->Model().StepCount > step);
}

void THostileInputTest::deathAgeEdit()
{
    int n = 0;
    for (const QString& text : Texts()) {
        ++n;
        const bool typed = Typeable(text) && n % 4 == 0;
        Enter(TEditKind::Death, form->E_death, text, typed);
        if (QTest::currentTestFailed()) {
            qWarning("failed at text number %d", n);
            return;
        }
        // Now and then a good text, so that series of failures end and new
        // ones begin.
        if (n % 7 == 0) Enter(TEditKind::Death, form->E_death, QStringLiteral("100000"), false);
        // The second half with ageing on, where the death ages that convert
        // make cells die.
        if (n == TextsPerEdit / 2) QTest::mouseClick(form->Cb_aging, Qt::LeftButton);
    }
    QVERIFY(form->Cb_aging->isChecked());
    Summary("E_death");
    form->E_death->setText(QStringLiteral("500"));
    CloseReports();
    form->B_setupClick();
    QVERIFY(OpenReports().isEmpty());
    const int32_t step = form->Model().StepCount;
    QTRY_VERIFY(form->Model().StepCount > step);
}

QTEST_MAIN(THostileInputTest)
#include "HostileInputTest.moc"
