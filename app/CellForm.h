#pragma once
// The main window: the drawing panel with the grid's picture, the growth
// chart, the run control and the parameter edits. It holds the growth model
// and supplies its parameter texts; everything it does happens in the
// handlers below, each of which reports a failing conversion itself.

#include "GrowthModel.h"
#include "RChart.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <string>

class QCheckBox;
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

    sorvanel::TGrowthModel& Model() { return *FModel; }
    const sorvanel::TGrowthModel& Model() const { return *FModel; }

    // The parameter texts as the edits hold them, in UTF-8.
    std::string NoiseText() const override;
    std::string SphereText() const override;
    std::string DeathText() const override;
    bool AgingChecked() const override;
    char DecimalSeparator() const override;

public slots:
    void Timer1Timer();
    void B_setupClick();
    void B_stopClick();
    void E_NoiseChange();
    void E_distChange();

private:
    void CreateControls();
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
    void ReportDeathAge(const std::exception& error);
};
