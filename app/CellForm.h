#pragma once
// The main window: the drawing panel with the grid's picture, the growth
// chart, the run control and the parameter edits. It holds the growth model
// and supplies its parameter texts; everything it does happens in the
// handlers below, each of which reports a failing conversion itself.

#include "GrowthModel.h"
#include "RChart.h"
#include "SaveFiles.h"
#include "WindowOptions.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QMenu;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTimer;
class TAutoSizeLabel;
class TDrawingPanel;
namespace sorvanel {
class TGrowthChart;
} // namespace sorvanel

class TForm1 : public QWidget, public sorvanel::TParameterSource {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    // Starts with the given texts, check box, seed and timer interval.
    explicit TForm1(const sorvanel::TWindowSettings& settings, QWidget* parent = nullptr);
    ~TForm1() override;

    // The caption of every error report: the name of the running program's
    // executable.
    static QString ReportCaption();

    // Controls, in the order the window creates (and stacks) them.
    TAutoSizeLabel* lbl_Steps = nullptr;
    TAutoSizeLabel* lbl_timesteps = nullptr;
    TAutoSizeLabel* Lbl_Sphere = nullptr;
    TAutoSizeLabel* Lbl_statProb = nullptr;
    TAutoSizeLabel* Lbl_death = nullptr;
    TDrawingPanel* ZeichenPanel = nullptr;
    QPushButton* B_setup = nullptr;
    QPushButton* B_stop = nullptr;
    sorvanel::TRChart* RChart1 = nullptr;
    QLineEdit* E_dist = nullptr;
    QLineEdit* E_Noise = nullptr;
    QCheckBox* Cb_aging = nullptr;
    QLineEdit* E_death = nullptr;
    QTimer* Timer1 = nullptr;

    // The context menu of the drawing panel and of the chart, whose actions
    // are also on the window's keyboard shortcuts: Ctrl+S, Ctrl+Shift+S and
    // Ctrl+C (where an edit has the focus, Ctrl+C copies its text instead).
    QAction* SavePictureAction = nullptr;
    QAction* SaveCurveAction = nullptr;
    QAction* CopyPictureAction = nullptr;
    // The context menu while it is open.
    QPointer<QMenu> ContextMenu;

    // The curve of the run since the last setup: one point for every tick
    // that got through, not only the charted ones. It holds the first
    // MaxCurvePoints ticks of a run (8 388 608 ticks, 64 MB, about two and
    // a half hours at full speed).
    static constexpr size_t MaxCurvePoints = size_t(1) << 23;
    const std::vector<sorvanel::TCurvePoint>& Curve() const { return FCurve; }
    // A copy of the 404 x 404 drawing image as it stands.
    QImage Picture() const;
    // Write a file now; a failure is reported in a box. True when written.
    bool SavePicture(const QString& path, const QImage& picture);
    bool SaveCurve(const QString& path, const std::vector<sorvanel::TCurvePoint>& curve);

    // The seed the generator started with.
    uint32_t Seed() const { return FSeed; }

    sorvanel::TGrowthModel& Model() { return *FModel; }
    const sorvanel::TGrowthModel& Model() const { return *FModel; }

    // The parameter texts as the edits hold them, in UTF-8, and the
    // separator the noise text is converted with.
    std::string NoiseText() const;
    std::string SphereText() const;
    std::string DeathText() const;
    char DecimalSeparator() const;
    // The edits converted at the moment the model reads them, so that a
    // text that does not convert is refused where the model meets it.
    double NoiseValue() const override;
    int32_t SphereValue() const override;
    int32_t DeathValue() const override;
    bool AgingChecked() const override;

public slots:
    void Timer1Timer();
    void B_setupClick();
    void B_stopClick();
    void E_NoiseChange();
    void E_distChange();
    // What the actions do: ask for a file name for what the window shows
    // now, then save it; or copy the picture to the clipboard.
    void SavePictureClick();
    void SaveCurveClick();
    void CopyPictureClick();

private:
    void CreateControls();
    void CreateActions();
    void ShowContextMenu(QWidget* source, const QPoint& position);
    void AskFileName(const QString& title, const QString& name, const QString& filter, const QString& suffix,
                     std::function<void(const QString&)> save);
    QMessageBox* ReportMessage(const QString& message, int icon);
    void FormCreate();
    void FormDestroy();
    void CreateGrowthChart();
    void ConfigureGrowthChart();
    QMessageBox* ReportError(const std::exception& error);
    bool SetupStopsAtDeathAge() const;

    // Declared before the model, which refers to it, so that it outlives it.
    std::unique_ptr<sorvanel::TGrowthChart> FGrowthChart;
    std::unique_ptr<sorvanel::TGrowthModel> FModel;
    // A death age that does not convert is reported when no report of it is
    // open and the user has not been told of it yet: nothing was reported
    // since a tick last got through or since the text of E_death last
    // changed. With the 1 ms timer this keeps the reports from piling up,
    // and still tells of every new text that fails.
    bool FDeathAgeReportDue = true;
    QPointer<QMessageBox> FDeathAgeReport;
    bool DeathAgeReportOpen() const;

    sorvanel::TWindowSettings FSettings;
    uint32_t FSeed = 0;
    std::vector<sorvanel::TCurvePoint> FCurve;
    // The folder of the last file saved, where the next one is offered.
    QString FSaveFolder;
    void ReportDeathAge(const std::exception& error);
};
