#pragma once
// Our chart widget: two layers of drawing elements (pen moves and line
// segments) over linear axes, with the scales and a caption in the margins.
//
// Painting is cached so that a repaint costs the same however many elements
// the chart holds: the margins (background, scales, caption) live in one
// picture that is redrawn only when a range, the size or a setting changes,
// and the plot area in another into which every new element is drawn once.
// A repaint copies the two pictures. Lines are drawn pixel by pixel without
// antialiasing, so drawing the elements one by one as they arrive gives the
// same picture as drawing all of them afresh.

#include "AxisMath.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace sorvanel {

class TRChart;

enum TScaleLocation { slBottom, slTop, slLeft, slRight };

// What the caption's horizontal position is measured from.
enum TCaptionAnchorHoriz { cahControlLeft, cahChartLeft, cahChartCenter, cahChartRight, cahControlRight };
// What the caption's vertical position (its top) is measured from.
enum TCaptionAnchorVert { cavControlTop, cavChartTop, cavChartBottom, cavControlBottom };
enum TAlignment { taLeftJustify, taCenter, taRightJustify };

// One axis. Its settings are changed through the setters, which tell the
// chart to take them over.
class TRChartScale {
public:
    explicit TRChartScale(TRChart& chart, TScaleLocation location);

    TRChartScale(const TRChartScale&) = delete;
    TRChartScale& operator=(const TRChartScale&) = delete;

    // The ends the axis shows; a span narrower than MinRange shows as
    // Low .. Low + MinRange, a high end at or below the low end as
    // Low .. Low + 1 (see EffectiveRange).
    double RangeLow() const { return Shown().Low; }
    double RangeHigh() const { return Shown().High; }
    void SetRangeLow(double value);
    void SetRangeHigh(double value);
    double MinRange() const { return FMinRange; }
    void SetMinRange(double value);
    TAxisRange Shown() const { return EffectiveRange(FLow, FHigh, FMinRange); }

    TScaleLocation ScaleLocation() const { return FLocation; }
    void SetScaleLocation(TScaleLocation value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    QColor ColorScale() const { return FColor; }
    void SetColorScale(const QColor& value);
    QFont Font() const { return FFont; }
    void SetFont(const QFont& value);
    int32_t MinTicks() const { return FMinTicks; }
    void SetMinTicks(int32_t value);
    bool ShortTicks() const { return FShortTicks; }
    void SetShortTicks(bool value);
    int32_t DecPlaces() const { return FDecPlaces; }
    void SetDecPlaces(int32_t value);

    TTickLayout Ticks() const { return ComputeTicks(Shown(), FMinTicks, FShortTicks); }
    std::string LabelText(double value, const TTickLayout& ticks) const
    {
        return FormatTickLabel(value, ticks, FDecPlaces);
    }

private:
    TRChart& FChart;
    double FLow = 0.0;
    double FHigh = 1.0;
    double FMinRange = 1e-10;
    TScaleLocation FLocation;
    bool FVisible = true;
    QColor FColor = Qt::black;
    QFont FFont;
    int32_t FMinTicks = 3;
    bool FShortTicks = true;
    int32_t FDecPlaces = -2;
};

// Which scales drive each layer: 1 names the first pair of scales, 2 the
// second.
struct TJointLayers {
    int32_t L01xControlledBy = 1;
    int32_t L01yControlledBy = 1;
    int32_t L02xControlledBy = 2;
    int32_t L02yControlledBy = 2;
};

enum class TElementKind : uint8_t { PenMove, Line };

struct TChartElement {
    TElementKind Kind;
    uint8_t Layer;  // 1 or 2
    QRgb Color;
    double X1, Y1, X2, Y2; // a pen move uses X1, Y1
};

class TRChart : public QWidget {
    Q_OBJECT

public:
    explicit TRChart(QWidget* parent = nullptr);

    TRChartScale& Scale1X() { return FScale1X; }
    TRChartScale& Scale1Y() { return FScale1Y; }
    TRChartScale& Scale2X() { return FScale2X; }
    TRChartScale& Scale2Y() { return FScale2Y; }
    const TRChartScale& Scale1X() const { return FScale1X; }
    const TRChartScale& Scale1Y() const { return FScale1Y; }
    const TRChartScale& Scale2X() const { return FScale2X; }
    const TRChartScale& Scale2Y() const { return FScale2Y; }
    TJointLayers JointLayers() const { return FJoint; }
    void SetJointLayers(const TJointLayers& value);

    int32_t LRim() const { return FLRim; }
    int32_t RRim() const { return FRRim; }
    int32_t TRim() const { return FTRim; }
    int32_t BRim() const { return FBRim; }
    void SetLRim(int32_t value);
    void SetRRim(int32_t value);
    void SetTRim(int32_t value);
    void SetBRim(int32_t value);
    // The plot area in the control's pixels, its edges included:
    // LRim .. width - RRim across, TRim .. height - BRim down.
    QRect PlotRect() const;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    TCaptionAnchorHoriz CaptionAnchorHoriz() const { return FCaptionAnchorHoriz; }
    void SetCaptionAnchorHoriz(TCaptionAnchorHoriz value);
    TCaptionAnchorVert CaptionAnchorVert() const { return FCaptionAnchorVert; }
    void SetCaptionAnchorVert(TCaptionAnchorVert value);
    int32_t CaptionPosX() const { return FCaptionPosX; }
    void SetCaptionPosX(int32_t value);
    int32_t CaptionPosY() const { return FCaptionPosY; }
    void SetCaptionPosY(int32_t value);
    TAlignment CaptionAlignment() const { return FCaptionAlignment; }
    void SetCaptionAlignment(TAlignment value);

    QColor ChartColor() const { return FChartColor; }
    void SetChartColor(const QColor& value);
    QColor ChartFrameColor() const { return FChartFrameColor; }
    void SetChartFrameColor(const QColor& value);
    QColor WindColor() const { return FWindColor; }
    void SetWindColor(const QColor& value);
    QColor DataColor() const { return QColor::fromRgb(FDataColor); }
    void SetDataColor(const QColor& value) { FDataColor = value.rgb(); }
    bool AutoRedraw() const { return FAutoRedraw; }
    void SetAutoRedraw(bool value) { FAutoRedraw = value; }
    int32_t AllocSize() const { return FAllocSize; }
    void SetAllocSize(int32_t value);

    // Elements added afterwards belong to this layer (1 or 2; anything else
    // is ignored). With AutoRedraw on the whole chart is repainted.
    void SelectLayer(int32_t layer);
    int32_t CurrentLayer() const { return FLayer; }
    void DrawLine(double x1, double y1, double x2, double y2);
    void MovePen(double x, double y);
    // Removes every element and blanks the plot area; paints nothing by itself.
    void ClearData();
    // With AutoRedraw on, draws the plot area afresh and puts it on the screen.
    void ShowData();

    const std::vector<TChartElement>& Elements() const { return FElements; }
    size_t ReservedElements() const { return FElements.capacity(); }

    // The scale pair a layer maps through, after JointLayers.
    const TRChartScale& ScaleX(int32_t layer) const;
    const TRChartScale& ScaleY(int32_t layer) const;
    // Pixel of a data point of a layer, in the control's coordinates.
    QPoint DataToPixel(int32_t layer, double x, double y) const;

    // Called by the scales when one of their settings changes: the chart
    // takes the new setting over and repaints in full.
    void ScaleChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SettingChanged();
    void Append(const TChartElement& element);
    void RebuildMargins();
    void BlankPlot();
    void DrawPendingElements();
    void DrawElement(const TChartElement& element);
    void DrawScale(class QPainter& painter, const TRChartScale& scale);

    TRChartScale FScale1X{*this, slBottom};
    TRChartScale FScale1Y{*this, slLeft};
    TRChartScale FScale2X{*this, slTop};
    TRChartScale FScale2Y{*this, slRight};
    TJointLayers FJoint;

    int32_t FLRim = 50, FRRim = 10, FTRim = 10, FBRim = 30;
    QString FCaption;
    TCaptionAnchorHoriz FCaptionAnchorHoriz = cahChartLeft;
    TCaptionAnchorVert FCaptionAnchorVert = cavChartTop;
    int32_t FCaptionPosX = 0;
    int32_t FCaptionPosY = -16;
    TAlignment FCaptionAlignment = taLeftJustify;

    QColor FChartColor = Qt::white;
    QColor FChartFrameColor = Qt::black;
    QColor FWindColor;
    QRgb FDataColor = qRgb(0, 0, 0);
    bool FAutoRedraw = true;
    int32_t FAllocSize = 1000;
    int32_t FLayer = 1;

    std::vector<TChartElement> FElements;

    QImage FMargins;          // the whole control; the plot area is covered by FPlot
    QImage FPlot;             // the plot area with its frame and the elements drawn so far
    bool FMarginsValid = false;
    bool FPlotValid = false;  // false: blank it and draw every element again
    size_t FDrawnElements = 0;
};

} // namespace sorvanel
