#include "CellForm.h"

#include "AppFont.h"
#include "AutoSizeLabel.h"
#include "Conversions.h"
#include "DrawingPanel.h"
#include "GrowthChart.h"
#include "RChart.h"
#include "UndoHistoryLimit.h"
#include "Wrapping.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdint>

using sorvanel::EConvertError;

QString TForm1::ReportCaption()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QStringLiteral("sorvanel") : name;
}

namespace {

// The size of the client area: what an outer size of 800 x 468 leaves
// inside a classic sizeable frame.
constexpr int ClientWidth = 792;
constexpr int ClientHeight = 434;

// The conversion's message for a text that is no real number. Built by
// appending: "'" + text, which inserts in front of a temporary, makes GCC 12
// see an overlapping copy that cannot happen (-Wrestrict at -O3).
std::string FloatErrorMessage(const std::string& text)
{
    std::string message;
    message.reserve(text.size() + 40);
    message += '\'';
    message += text;
    message += "' is not a valid floating point value";
    return message;
}

QString IntCaption(int32_t value)
{
    return QString::fromStdString(sorvanel::IntToStr(value));
}

} // namespace

TForm1::TForm1(QWidget* parent) : TForm1(sorvanel::TWindowSettings(), parent) {}

TForm1::TForm1(const sorvanel::TWindowSettings& settings, QWidget* parent) : QWidget(parent), FSettings(settings)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Sorvanel"));
    resize(ClientWidth, ClientHeight);
    setFont(sorvanel::WindowFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    CreateControls();
    CreateActions();
    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
}

void TForm1::CreateControls()
{
    auto label = [this](const char* name, Qt::Alignment alignment, QRect geometry, const char* caption) {
        auto* l = new TAutoSizeLabel(alignment, this);
        l->setObjectName(QLatin1String(name));
        // The table places the label; its text then sets the width, from
        // the anchored edge.
        l->setGeometry(geometry);
        l->setText(QString::fromUtf8(caption));
        l->FitToText();
        return l;
    };
    auto button = [this](const char* name, QRect geometry, const char* caption) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        // setText, unlike a caption with '&', never makes a shortcut.
        b->setText(QString::fromUtf8(caption));
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setGeometry(geometry);
        return b;
    };
    auto edit = [this](const char* name, QRect geometry, const QString& text) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setText(text);
        e->setGeometry(geometry);
        new TUndoHistoryLimit(e);
        return e;
    };

    lbl_Steps = label("lbl_Steps", Qt::AlignLeft, QRect(662, 76, 39, 12), "lbl_Steps");
    lbl_timesteps = label("lbl_timesteps", Qt::AlignRight, QRect(605, 76, 50, 12), "Timesteps :");
    Lbl_Sphere = label("Lbl_Sphere", Qt::AlignRight, QRect(423, 76, 96, 12), "Sphere of Influence :");
    Lbl_statProb = label("Lbl_statProb", Qt::AlignLeft, QRect(488, 52, 31, 12), "Noise :");
    Lbl_death = label("Lbl_death", Qt::AlignLeft, QRect(593, 52, 62, 12), "Die with age :");

    ZeichenPanel = new TDrawingPanel(this);
    ZeichenPanel->setObjectName(QStringLiteral("ZeichenPanel"));
    ZeichenPanel->setGeometry(8, 9, 404, 404);

    B_setup = button("B_setup", QRect(526, 8, 75, 25), "new Setup");
    B_stop = button("B_stop", QRect(444, 8, 75, 25), "start / stop");
    CreateGrowthChart();
    E_dist = edit("E_dist", QRect(526, 72, 27, 20), FSettings.Sphere);
    E_Noise = edit("E_Noise", QRect(526, 48, 27, 20), FSettings.Noise);

    Cb_aging = new QCheckBox(this);
    Cb_aging->setObjectName(QStringLiteral("Cb_aging"));
    Cb_aging->setText(QStringLiteral("activate aging"));
    Cb_aging->setChecked(FSettings.Aging);
    Cb_aging->setGeometry(616, 8, 129, 17);

    E_death = edit("E_death", QRect(662, 48, 27, 20), FSettings.Death);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(FSettings.Interval);

    // The edit below comes before the edit above.
    setTabOrder(B_setup, B_stop);
    setTabOrder(B_stop, E_dist);
    setTabOrder(E_dist, E_Noise);
    setTabOrder(E_Noise, Cb_aging);
    setTabOrder(Cb_aging, E_death);

    connect(B_setup, &QPushButton::clicked, this, &TForm1::B_setupClick);
    connect(B_stop, &QPushButton::clicked, this, &TForm1::B_stopClick);
    // Only what the user types counts as a change; setting a text from code
    // (and so creating the window) runs no handler.
    connect(E_dist, &QLineEdit::textEdited, this, &TForm1::E_distChange);
    connect(E_Noise, &QLineEdit::textEdited, this, &TForm1::E_NoiseChange);
    // Any new text of the death age is news for its failure report.
    connect(E_death, &QLineEdit::textChanged, this, [this] { FDeathAgeReportDue = true; });
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // The run is live from the moment the window exists; the first tick
    // comes from the event loop, after creation has finished.
    Timer1->start();
}

// ---------------------------------------------------------------------------
// Growth chart: our chart widget with the window's settings, driven through
// the model's chart port.

void TForm1::CreateGrowthChart()
{
    RChart1 = new sorvanel::TRChart(this);
    RChart1->setObjectName(QStringLiteral("RChart1"));
    RChart1->setGeometry(416, 112, 369, 320);
    RChart1->setFocusPolicy(Qt::NoFocus);
    sorvanel::ApplyGrowthChartSettings(*RChart1);
    FGrowthChart = std::make_unique<sorvanel::TGrowthChart>(*RChart1);
}

void TForm1::ConfigureGrowthChart()
{
    // The step axis runs from 0 to the death age, the count axis from 0 to 600.
    FGrowthChart->ConfigureGrowthChart(FModel->ReadDeathAge());
}

// ---------------------------------------------------------------------------

void TForm1::FormCreate()
{
    // Sizes the grid from the panel, creates the picture and the cells and
    // sets them up, reading the parameters from the edits.
    FModel = std::make_unique<sorvanel::TGrowthModel>(ZeichenPanel->width(), ZeichenPanel->height(), *this,
                                                      *FGrowthChart);
    FSeed = FSettings.Seed ? *FSettings.Seed : sorvanel::TRandomSource::ClockSeed();
    FModel->Random.Seed(FSeed);

    // The panel shows the model's pixel buffer itself: wrapped once, never
    // copied, so every repaint shows what the cells last painted.
    sorvanel::TRasterCanvas& canvas = FModel->DrawingImage;
    ZeichenPanel->SetImage(QImage(reinterpret_cast<const uchar*>(canvas.Bits()), canvas.Width(), canvas.Height(),
                                  canvas.BytesPerLine(), QImage::Format_RGB32));
    // Qt composes every widget off screen already; the panel covers all of
    // its pixels, so nothing need be cleared under it first.
    ZeichenPanel->setAttribute(Qt::WA_OpaquePaintEvent);

    FModel->StepCount = 0;
    // The first run after start-up begins with the smallest cluster radius;
    // every later setup leaves the model's own starting value.
    FModel->MaxRadius = 1;
    ConfigureGrowthChart();
}

void TForm1::FormDestroy()
{
    Timer1->stop();
    ZeichenPanel->SetImage(QImage());
    delete ZeichenPanel;
    ZeichenPanel = nullptr;
}

std::string TForm1::NoiseText() const
{
    // A separator the conversion cannot take as one character is handed
    // over as '.', which is then the separator (see DecimalSeparator).
    return sorvanel::NoiseConversionText(E_Noise->text());
}

std::string TForm1::SphereText() const
{
    return E_dist->text().toStdString();
}

std::string TForm1::DeathText() const
{
    return E_death->text().toStdString();
}

bool TForm1::AgingChecked() const
{
    return Cb_aging->isChecked();
}

char TForm1::DecimalSeparator() const
{
    return sorvanel::NoiseConversionSeparator();
}

double TForm1::NoiseValue() const
{
    return sorvanel::ToDouble(sorvanel::StrToFloat(NoiseText(), DecimalSeparator()));
}

int32_t TForm1::SphereValue() const
{
    return sorvanel::StrToInt(SphereText());
}

int32_t TForm1::DeathValue() const
{
    return sorvanel::StrToInt(DeathText());
}

void TForm1::Timer1Timer()
{
    sorvanel::TGrowthModel& model = *FModel;
    try {
        // The step reads the death age before it changes anything, so a
        // failing text leaves grid, count and label as they were.
        model.Step();
        FDeathAgeReportDue = true;
        model.StepCount = sorvanel::WrappingAdd(model.StepCount, 1);
        if (FCurve.size() < MaxCurvePoints) FCurve.push_back({model.StepCount, model.DevelopedCount});
        ZeichenPanel->update();
        lbl_Steps->SetCaption(IntCaption(model.StepCount));
        if (model.ReadDeathAge() == model.StepCount) Timer1->stop();
    } catch (const std::exception& error) {
        // With the timer at 1 ms a failing death age would raise a report
        // every tick: only a failure the user has not been told of is.
        if (FDeathAgeReportDue && !DeathAgeReportOpen()) ReportDeathAge(error);
    }
}

void TForm1::B_stopClick()
{
    if (Timer1->isActive())
        Timer1->stop();
    else
        Timer1->start();
}

void TForm1::B_setupClick()
{
    // The grid starts afresh even when a read fails, and so does the curve.
    FCurve.clear();
    try {
        FModel->StepCount = 0;
        FModel->SetupCells();
    } catch (const std::exception& error) {
        // The cells were reset and repainted before the failing read.
        ZeichenPanel->update();
        if (!SetupStopsAtDeathAge()) {
            ReportError(error);
            return;
        }
        // Every tick will fail on the same text: this report stands for
        // them, and one that is already open says it all.
        if (!DeathAgeReportOpen()) ReportDeathAge(error);
        return;
    }
    ZeichenPanel->update();
}

bool TForm1::DeathAgeReportOpen() const
{
    return FDeathAgeReport && FDeathAgeReport->isVisible();
}

void TForm1::ReportDeathAge(const std::exception& error)
{
    FDeathAgeReport = ReportError(error);
    FDeathAgeReportDue = false;
}

// Setup reads noise, sphere of influence and death age in this order; the
// reads change nothing, so they can be asked again which one fails.
bool TForm1::SetupStopsAtDeathAge() const
{
    try {
        FModel->ReadNoiseAmplitude();
        FModel->ReadInfluenceRange();
    } catch (const std::exception&) {
        return false;
    }
    try {
        FModel->ReadDeathAge();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

void TForm1::E_NoiseChange()
{
    try {
        FModel->NoiseAmplitude = FModel->ReadNoiseAmplitude();
    } catch (const std::exception& error) {
        ReportError(error);
    }
}

void TForm1::E_distChange()
{
    try {
        FModel->InfluenceRange = FModel->ReadInfluenceRange();
    } catch (const std::exception& error) {
        ReportError(error);
    }
}

QMessageBox* TForm1::ReportError(const std::exception& error)
{
    // A conversion error's what() ends at a NUL character that the text may
    // hold; its Message() is whole.
    const auto* convert = dynamic_cast<const EConvertError*>(&error);
    std::string message = convert ? convert->Message() : std::string(error.what());
    // The noise text reaches the conversion with "." for a separator it
    // cannot take as one character; the report quotes what the user typed.
    if (message == FloatErrorMessage(NoiseText())) message = FloatErrorMessage(E_Noise->text().toStdString());

    return ReportMessage(QString::fromStdString(message), QMessageBox::Critical);
}

QMessageBox* TForm1::ReportMessage(const QString& message, int icon)
{
    // Opened without an event loop of its own, so the handler returns at
    // once and the timer goes on ticking while the report is shown.
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), ReportCaption(),
                                QString::fromStdString(sorvanel::ReportText(message.toStdString())), QMessageBox::Ok,
                                this);
    box->setObjectName(QStringLiteral("ErrorReport"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

// ---------------------------------------------------------------------------
// Saving and copying what the window shows

void TForm1::CreateActions()
{
    auto action = [this](const QString& text, const QKeySequence& keys, void (TForm1::*handler)()) {
        auto* a = new QAction(text, this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, handler);
        addAction(a);
        return a;
    };
    SavePictureAction = action(QStringLiteral("Save picture\u2026"), QKeySequence(Qt::CTRL | Qt::Key_S),
                               &TForm1::SavePictureClick);
    SaveCurveAction = action(QStringLiteral("Save curve\u2026"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                             &TForm1::SaveCurveClick);
    CopyPictureAction = action(QStringLiteral("Copy picture"), QKeySequence(Qt::CTRL | Qt::Key_C),
                               &TForm1::CopyPictureClick);
    for (QWidget* source : std::initializer_list<QWidget*>{ZeichenPanel, RChart1}) {
        source->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(source, &QWidget::customContextMenuRequested, this,
                [this, source](const QPoint& position) { ShowContextMenu(source, position); });
    }
}

void TForm1::ShowContextMenu(QWidget* source, const QPoint& position)
{
    if (ContextMenu) ContextMenu->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(SavePictureAction);
    menu->addAction(SaveCurveAction);
    menu->addAction(CopyPictureAction);
    ContextMenu = menu;
    // No event loop of its own: the run goes on while the menu is open.
    menu->popup(source->mapToGlobal(position));
}

QImage TForm1::Picture() const
{
    const sorvanel::TRasterCanvas& canvas = FModel->DrawingImage;
    return QImage(reinterpret_cast<const uchar*>(canvas.Bits()), canvas.Width(), canvas.Height(),
                  canvas.BytesPerLine(), QImage::Format_RGB32)
        .copy();
}

void TForm1::AskFileName(const QString& title, const QString& name, const QString& filter, const QString& suffix,
                         std::function<void(const QString&)> save)
{
    const QString folder = FSaveFolder.isEmpty() ? QDir::currentPath() : FSaveFolder;
    auto* dialog = new QFileDialog(this, title, QDir(folder).filePath(name), filter);
    dialog->setObjectName(QStringLiteral("SaveDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(suffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this, save](const QString& path) {
        FSaveFolder = QFileInfo(path).absolutePath();
        save(path);
    });
    // The run goes on while the user chooses; what is saved is what the
    // window showed when the action was chosen.
    dialog->open();
}

void TForm1::SavePictureClick()
{
    const QImage picture = Picture();
    AskFileName(QStringLiteral("Save picture"), QStringLiteral("sorvanel-%1.png").arg(FModel->StepCount),
                QStringLiteral("PNG pictures (*.png)"), QStringLiteral("png"),
                [this, picture](const QString& path) { SavePicture(path, picture); });
}

void TForm1::SaveCurveClick()
{
    std::vector<sorvanel::TCurvePoint> curve = FCurve;
    AskFileName(QStringLiteral("Save curve"), QStringLiteral("sorvanel-%1.csv").arg(FModel->StepCount),
                QStringLiteral("CSV files (*.csv)"), QStringLiteral("csv"),
                [this, curve = std::move(curve)](const QString& path) { SaveCurve(path, curve); });
}

void TForm1::CopyPictureClick()
{
    QGuiApplication::clipboard()->setImage(Picture());
}

bool TForm1::SavePicture(const QString& path, const QImage& picture)
{
    if (const std::optional<QString> failure = sorvanel::WritePictureFile(path, picture)) {
        ReportMessage(QStringLiteral("The picture could not be saved to '%1': %2").arg(path, *failure),
                      QMessageBox::Critical);
        return false;
    }
    return true;
}

bool TForm1::SaveCurve(const QString& path, const std::vector<sorvanel::TCurvePoint>& curve)
{
    if (const std::optional<QString> failure = sorvanel::WriteCurveFile(path, curve)) {
        ReportMessage(QStringLiteral("The curve could not be saved to '%1': %2").arg(path, *failure),
                      QMessageBox::Critical);
        return false;
    }
    // A run longer than the window keeps: the file says less than the run did.
    if (curve.size() >= MaxCurvePoints)
        ReportMessage(QStringLiteral("The curve in '%1' ends at step %2: the window keeps the first %3 steps of a run")
                          .arg(path)
                          .arg(curve.back().Step)
                          .arg(MaxCurvePoints),
                      QMessageBox::Warning);
    return true;
}
