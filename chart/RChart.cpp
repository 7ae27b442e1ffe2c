/*
 * Draws a chart widget from two cached images: one for the margins (background, visible scales,
 * caption) and one for the plot area (background, one-pixel frame, data lines). Each scale or
 * chart setter stores its value, marks both images stale and schedules a repaint, and paintEvent
 * rebuilds only what is stale. Data arrives as line and pen-move elements appended to a vector in
 * the current layer and data colour. A paint draws only the elements added since the last one into
 * the plot image. Blanking the plot resets that count, so a setting change, resize or ShowData
 * redraws every held element.
 */
#include "RChart.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace sorvanel {

// ---------------------------------------------------------------- scales

TRChartScale::TRChartScale(TRChart& chart, TScaleLocation location) : FChart(chart), FLocation(location)
{
    FFont.setPixelSize(11);
}

void TRChartScale::SetRangeLow(double value)
{
    // A range write repaints even when the value is unchanged: a setup shows
    // the emptied chart at once through it.
    FLow = value;
    // Goes through the chart so that both images are rebuilt, because a range change moves every
    // tick, label and data pixel.
    FChart.ScaleChanged();
}

void TRChartScale::SetRangeHigh(double value)
{
    FHigh = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetMinRange(double value)
{
    FMinRange = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetScaleLocation(TScaleLocation value)
{
    FLocation = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetVisible(bool value)
{
    FVisible = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetColorScale(const QColor& value)
{
    FColor = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetFont(const QFont& value)
{
    FFont = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetMinTicks(int32_t value)
{
    FMinTicks = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetShortTicks(bool value)
{
    FShortTicks = value;
    FChart.ScaleChanged();
}

void TRChartScale::SetDecPlaces(int32_t value)
{
    FDecPlaces = value;
    FChart.ScaleChanged();
}

// ---------------------------------------------------------------- chart

TRChart::TRChart(QWidget* parent) : QWidget(parent)
{
    // The margin colour starts as the palette's button colour until SetWindColor overrides it.
    FWindColor = palette().color(QPalette::Button);
    // Every pixel is painted from the pictures; Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Reserves one allocation block up front so that a first run of up to AllocSize elements never
    // reallocates.
    FElements.reserve(static_cast<size_t>(FAllocSize));
}

void TRChart::SettingChanged()
{
    // Both images are rebuilt at the next paint, and rebuilding the plot redraws all held
    // elements, so any setter may change the geometry freely.
    FMarginsValid = false;
    FPlotValid = false;
    update();
}

void TRChart::ScaleChanged() { SettingChanged(); }

void TRChart::SetJointLayers(const TJointLayers& value)
{
    FJoint = value;
    SettingChanged();
}

void TRChart::SetLRim(int32_t value) { FLRim = value; SettingChanged(); }
void TRChart::SetRRim(int32_t value) { FRRim = value; SettingChanged(); }
void TRChart::SetTRim(int32_t value) { FTRim = value; SettingChanged(); }
void TRChart::SetBRim(int32_t value) { FBRim = value; SettingChanged(); }

QRect TRChart::PlotRect() const
{
    // QRect's bottom-right corner is inclusive. With width 400, LRim 50 and RRim 20, the plot
    // spans pixels 50..380, which is 331 pixels wide.
    return QRect(QPoint(FLRim, FTRim), QPoint(width() - FRRim, height() - FBRim));
}

void TRChart::SetCaption(const QString& value) { FCaption = value; SettingChanged(); }
void TRChart::SetCaptionAnchorHoriz(TCaptionAnchorHoriz value) { FCaptionAnchorHoriz = value; SettingChanged(); }
void TRChart::SetCaptionAnchorVert(TCaptionAnchorVert value) { FCaptionAnchorVert = value; SettingChanged(); }
void TRChart::SetCaptionPosX(int32_t value) { FCaptionPosX = value; SettingChanged(); }
void TRChart::SetCaptionPosY(int32_t value) { FCaptionPosY = value; SettingChanged(); }
void TRChart::SetCaptionAlignment(TAlignment value) { FCaptionAlignment = value; SettingChanged(); }
void TRChart::SetChartColor(const QColor& value) { FChartColor = value; SettingChanged(); }
void TRChart::SetChartFrameColor(const QColor& value) { FChartFrameColor = value; SettingChanged(); }
void TRChart::SetWindColor(const QColor& value) { FWindColor = value; SettingChanged(); }

// Held at 1 or more because Append divides by the block size. It schedules no repaint since only
// allocation depends on it.
void TRChart::SetAllocSize(int32_t value) { FAllocSize = std::max(1, value); }

void TRChart::SelectLayer(int32_t layer)
{
    // Any layer other than 1 or 2 is ignored, and the previous layer stays selected.
    if (layer != 1 && layer != 2) return;
    FLayer = layer;
    if (FAutoRedraw) update();
}

void TRChart::Append(const TChartElement& element)
{
    if (FElements.size() == FElements.capacity()) {
        // Whole blocks of AllocSize, but at least half as many again as held,
        // so that a chart fed for long does not copy its elements at every block.
        const size_t block = static_cast<size_t>(FAllocSize);
        // With AllocSize 1000, a full capacity of 1000 grows to max(2000, 1500) = 2000. A capacity
        // of 3000 asks for max(4000, 4500) = 4500, rounded up to whole blocks as 5000.
        const size_t wanted = std::max(FElements.capacity() + block, FElements.capacity() * 3 / 2);
        FElements.reserve((wanted + block - 1) / block * block);
    }
    FElements.push_back(element);
}

void TRChart::DrawLine(double x1, double y1, double x2, double y2)
{
    // The element keeps the layer and colour in force now, so later SelectLayer or SetDataColor
    // calls do not restyle it.
    Append({TElementKind::Line, static_cast<uint8_t>(FLayer), FDataColor, x1, y1, x2, y2});
}

void TRChart::MovePen(double x, double y)
{
    // A pen move is stored but never painted: DrawElement skips every kind other than a line.
    Append({TElementKind::PenMove, static_cast<uint8_t>(FLayer), FDataColor, x, y, x, y});
}

void TRChart::ClearData()
{
    FElements.clear();
    // Forces a blank plot at the next paint. No repaint is scheduled here, so the caller must
    // request one to show the emptied chart.
    FPlotValid = false;
    FDrawnElements = 0;
}

void TRChart::ShowData()
{
    // A hidden chart or one without auto-redraw waits for the next paint, which finds the plot
    // valid and draws only pending elements.
    if (!FAutoRedraw || !isVisible()) return;
    FPlotValid = false;
    update(PlotRect());
}

const TRChartScale& TRChart::ScaleX(int32_t layer) const
{
    // Any layer other than 2 is mapped by the layer-1 setting, and any controller value other than
    // 2 picks the first scale.
    const int32_t by = layer == 2 ? FJoint.L02xControlledBy : FJoint.L01xControlledBy;
    return by == 2 ? FScale2X : FScale1X;
}

const TRChartScale& TRChart::ScaleY(int32_t layer) const
{
    const int32_t by = layer == 2 ? FJoint.L02yControlledBy : FJoint.L01yControlledBy;
    return by == 2 ? FScale2Y : FScale1Y;
}

QPoint TRChart::DataToPixel(int32_t layer, double x, double y) const
{
    const QRect plot = PlotRect();
    // The y mapping is reversed, low end on the bottom pixel and high end on the top, so values
    // grow upwards.
    return QPoint(sorvanel::DataToPixel(x, ScaleX(layer).Shown(), plot.left(), plot.right()),
                  sorvanel::DataToPixel(y, ScaleY(layer).Shown(), plot.bottom(), plot.top()));
}

// ---------------------------------------------------------------- painting

void TRChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both cached images now have the wrong size; the next paint reallocates and refills them.
    FMarginsValid = false;
    FPlotValid = false;
}

void TRChart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The caption is drawn in the widget's font and colour.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        FMarginsValid = false;
        update();
    }
}

void TRChart::paintEvent(QPaintEvent* event)
{
    // The margins come first because their image also backs the whole widget when the plot area is
    // empty.
    if (!FMarginsValid) RebuildMargins();
    if (!FPlotValid) BlankPlot();
    // Runs before painting so that the copied plot image already holds every element.
    DrawPendingElements();

    QPainter painter(this);
    const QRect plot = PlotRect();
    const QRect area = event->rect();
    if (plot.isEmpty()) {
        // With no plot area the margins image covers the widget, and nothing else is painted.
        painter.drawImage(area.topLeft(), FMargins, area);
        return;
    }
    // The margins as four strips around the plot area, so that no pixel is
    // copied twice.
    const int w = width(), h = height();
    // Top and bottom strips span the full width, and left and right strips only the plot's rows.
    // With plot right 380 in a 400-pixel widget, the right strip starts at 381 and is 19 pixels
    // wide.
    const QRect strips[] = {
        QRect(0, 0, w, plot.top()),
        QRect(0, plot.bottom() + 1, w, h - plot.bottom() - 1),
        QRect(0, plot.top(), plot.left(), plot.height()),
        QRect(plot.right() + 1, plot.top(), w - plot.right() - 1, plot.height()),
    };
    for (const QRect& strip : strips) {
        const QRect r = strip & area;
        if (!r.isEmpty()) painter.drawImage(r.topLeft(), FMargins, r);
    }
    const QRect r = plot & area;
    // The plot image's origin is the plot's top-left pixel, so the source rectangle is shifted
    // back by that corner.
    if (!r.isEmpty()) painter.drawImage(r.topLeft(), FPlot, r.translated(-plot.topLeft()));
}

void TRChart::BlankPlot()
{
    const QRect plot = PlotRect();
    // An empty plot still gets a 1x1 image so that FPlot is never null; it is not drawn.
    const QSize size = plot.isEmpty() ? QSize(1, 1) : plot.size();
    // The image is reallocated only on a size change, and otherwise just refilled.
    if (FPlot.size() != size) FPlot = QImage(size, QImage::Format_RGB32);
    FPlot.fill(FChartColor);
    if (!plot.isEmpty()) {
        const QRgb frame = FChartFrameColor.rgb();
        const int right = size.width() - 1, bottom = size.height() - 1;
        for (int x = 0; x <= right; ++x) {
            FPlot.setPixel(x, 0, frame);
            FPlot.setPixel(x, bottom, frame);
        }
        for (int y = 0; y <= bottom; ++y) {
            FPlot.setPixel(0, y, frame);
            FPlot.setPixel(right, y, frame);
        }
    }
    // Every held element must be drawn again onto the fresh background.
    FDrawnElements = 0;
    FPlotValid = true;
}

void TRChart::DrawPendingElements()
{
    if (PlotRect().isEmpty()) {
        // There is nowhere to draw, so all elements count as drawn. A later resize blanks the plot
        // and resets the count to zero.
        FDrawnElements = FElements.size();
        return;
    }
    for (; FDrawnElements < FElements.size(); ++FDrawnElements) DrawElement(FElements[FDrawnElements]);
}

namespace {

// Cuts the line p + t (q - p), 0 <= t <= 1, to the rectangle; false when
// nothing of it lies inside.
bool ClipLine(double& x1, double& y1, double& x2, double& y2, double left, double top, double right,
              double bottom)
{
    // Liang-Barsky clipping: each edge gives a parameter where the line crosses it. Entering edges
    // raise t0 and leaving edges lower t1, and t0 > t1 means the line misses.
    const double dx = x2 - x1, dy = y2 - y1;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            // A line parallel to an edge and outside it can never enter.
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    // Both new ends derive from the original x1 and y1, so they are computed before either is
    // overwritten. For x from -10 to 10 clipped to 0..5, t0 = 0.5 and t1 = 0.75, giving 0..5.
    const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
    const double nx2 = x1 + t1 * dx, ny2 = y1 + t1 * dy;
    x1 = nx1;
    y1 = ny1;
    x2 = nx2;
    y2 = ny2;
    return true;
}

} // namespace

void TRChart::DrawElement(const TChartElement& element)
{
    // Pen moves only record a position and set no pixels.
    if (element.Kind != TElementKind::Line) return;
    const QRect plot = PlotRect();
    const TAxisRange rx = ScaleX(element.Layer).Shown();
    const TAxisRange ry = ScaleY(element.Layer).Shown();
    double x1 = DataToPixelF(element.X1, rx, plot.left(), plot.right());
    double y1 = DataToPixelF(element.Y1, ry, plot.bottom(), plot.top());
    double x2 = DataToPixelF(element.X2, rx, plot.left(), plot.right());
    double y2 = DataToPixelF(element.Y2, ry, plot.bottom(), plot.top());
    // A NaN coordinate drops the whole segment rather than drawing it to some arbitrary pixel.
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
    // Cut to one pixel beyond the plot area first, so that far-off ends
    // become small numbers; the pixels outside are dropped one by one below.
    if (!ClipLine(x1, y1, x2, y2, plot.left() - 1.0, plot.top() - 1.0, plot.right() + 1.0, plot.bottom() + 1.0))
        return;

    // Rounded ends are shifted into the plot image's coordinates, where the plot's top-left pixel
    // is (0, 0).
    int ix = static_cast<int>(std::nearbyint(x1)) - plot.left();
    int iy = static_cast<int>(std::nearbyint(y1)) - plot.top();
    const int ex = static_cast<int>(std::nearbyint(x2)) - plot.left();
    const int ey = static_cast<int>(std::nearbyint(y2)) - plot.top();
    const int w = FPlot.width(), h = FPlot.height();
    const QRgb color = element.Color;

    // Bresenham, both end pixels included; equal ends set the one pixel.
    const int dx = std::abs(ex - ix), sx = ix < ex ? 1 : -1;
    // dy is kept negative so that one error term serves both octant halves. err decides each step
    // whether x, y or both advance.
    const int dy = -std::abs(ey - iy), sy = iy < ey ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        // Only pixels inside the image are written, so the one-pixel overshoot left by clipping is
        // discarded here. Writing straight to the scan line relies on the 32-bit format BlankPlot
        // creates.
        if (ix >= 0 && ix < w && iy >= 0 && iy < h) reinterpret_cast<QRgb*>(FPlot.scanLine(iy))[ix] = color;
        if (ix == ex && iy == ey) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            ix += sx;
        }
        if (e2 <= dx) {
            err += dx;
            iy += sy;
        }
    }
}

void TRChart::RebuildMargins()
{
    // A zero-sized widget still gets a 1x1 image, matching what paintEvent copies from.
    const QSize size = this->size().isEmpty() ? QSize(1, 1) : this->size();
    if (FMargins.size() != size) FMargins = QImage(size, QImage::Format_RGB32);
    FMargins.fill(FWindColor);

    QPainter painter(&FMargins);
    // Every visible scale is drawn at its own location, whichever layers the joint settings route
    // through it.
    for (const TRChartScale* scale : {&FScale1X, &FScale1Y, &FScale2X, &FScale2Y})
        if (scale->Visible()) DrawScale(painter, *scale);

    if (!FCaption.isEmpty()) {
        const QRect plot = PlotRect();
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(FCaption);
        // Anchors name pixel boundaries: the right edge of the plot area is
        // the boundary after its last pixel, so a right-justified caption
        // anchored there ends on that pixel.
        int x = 0;
        switch (FCaptionAnchorHoriz) {
        case cahControlLeft: x = 0; break;
        case cahChartLeft: x = plot.left(); break;
        // The midpoint of the boundaries plot.left() and plot.right() + 1 is used, so an
        // even-width plot centres between its two middle pixels.
        case cahChartCenter: x = (plot.left() + plot.right() + 1) / 2; break;
        case cahChartRight: x = plot.right() + 1; break;
        case cahControlRight: x = width(); break;
        }
        x += FCaptionPosX;
        // A right-justified caption ends at x. With plot right 380, anchor at 381 and text width
        // 150, it occupies 231..380.
        if (FCaptionAlignment == taRightJustify) x -= textWidth;
        else if (FCaptionAlignment == taCenter) x -= textWidth / 2;
        int y = 0;
        switch (FCaptionAnchorVert) {
        case cavControlTop: y = 0; break;
        case cavChartTop: y = plot.top(); break;
        case cavChartBottom: y = plot.bottom() + 1; break;
        case cavControlBottom: y = height(); break;
        }
        // A negative offset lifts the caption above the anchor: with TRim 20 and PosY -16 its top
        // is at y 4.
        y += FCaptionPosY;
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        // The box is exactly the text's size, so the computed x and y are the text's top-left
        // corner.
        painter.drawText(QRect(x, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignTop, FCaption);
    }
    FMarginsValid = true;
}

void TRChart::DrawScale(QPainter& painter, const TRChartScale& scale)
{
    constexpr int LongTick = 5, ShortTick = 3, LabelGap = 2;
    const QRect plot = PlotRect();
    // Without a plot area there is no edge to hang ticks on.
    if (plot.isEmpty()) return;
    const TAxisRange range = scale.Shown();
    const TTickLayout ticks = scale.Ticks();
    const QFontMetrics metrics(scale.Font());
    painter.setFont(scale.Font());
    painter.setPen(scale.ColorScale());
    const bool horizontal = scale.ScaleLocation() == slBottom || scale.ScaleLocation() == slTop;

    auto pixel = [&](double v) {
        return horizontal ? sorvanel::DataToPixel(v, range, plot.left(), plot.right())
                          : sorvanel::DataToPixel(v, range, plot.bottom(), plot.top());
    };
    auto tick = [&](int at, int length) {
        switch (scale.ScaleLocation()) {
        // Ticks start one pixel outside the plot, so they never overwrite the frame, which lies in
        // the plot image.
        case slBottom: painter.drawLine(at, plot.bottom() + 1, at, plot.bottom() + length); break;
        case slTop: painter.drawLine(at, plot.top() - 1, at, plot.top() - length); break;
        case slLeft: painter.drawLine(plot.left() - 1, at, plot.left() - length, at); break;
        case slRight: painter.drawLine(plot.right() + 1, at, plot.right() + length, at); break;
        }
    };

    // Short ticks are drawn first, so a long tick at the same pixel is painted over them.
    for (double v : ticks.Short) tick(pixel(v), ShortTick);
    for (double v : ticks.Labelled) {
        const int at = pixel(v);
        tick(at, LongTick);
        const QString text = QString::fromStdString(scale.LabelText(v, ticks));
        const int tw = metrics.horizontalAdvance(text), th = metrics.height();
        const int gap = LongTick + LabelGap;
        QRect box;
        switch (scale.ScaleLocation()) {
        // Labels sit LongTick + LabelGap = 7 pixels beyond the plot edge. They are centred on the
        // tick for horizontal scales and end against the gap for left scales.
        case slBottom: box = QRect(at - tw / 2, plot.bottom() + 1 + gap, tw, th); break;
        case slTop: box = QRect(at - tw / 2, plot.top() - gap - th, tw, th); break;
        case slLeft: box = QRect(plot.left() - gap - tw, at - th / 2, tw, th); break;
        case slRight: box = QRect(plot.right() + 1 + gap, at - th / 2, tw, th); break;
        }
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    }
}

} // namespace sorvanel
