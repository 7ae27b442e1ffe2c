#include "DrawingPanel.h"

#include <QPainter>

TDrawingPanel::TDrawingPanel(QWidget* parent) : QFrame(parent)
{
    // A sunken edge two pixels wide on every side, as a classic bordered panel.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
}

void TDrawingPanel::SetImage(const QImage& image)
{
    FImage = image;
    update();
}

void TDrawingPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect client = contentsRect();
    painter.setClipRect(client);
    if (FImage.isNull()) {
        painter.fillRect(client, palette().color(QPalette::Button));
        return;
    }
    painter.drawImage(client.topLeft(), FImage);
    // Where the picture is smaller than the client area the face shows.
    const QRect covered(client.topLeft(), FImage.size());
    if (!covered.contains(client)) {
        const QRegion rest = QRegion(client) - QRegion(covered);
        for (const QRect& r : rest) painter.fillRect(r, palette().color(QPalette::Button));
    }
}
