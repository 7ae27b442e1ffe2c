#pragma once
// The bordered panel that shows the grid's picture. The picture is shown
// from the top-left corner of the area inside the border and cut off at
// its edges; it is never scaled.

#include <QFrame>
#include <QImage>

class TDrawingPanel : public QFrame {
    Q_OBJECT
public:
    explicit TDrawingPanel(QWidget* parent);

    // The picture to show. It is kept as given: an image that wraps a
    // foreign buffer keeps showing that buffer's current contents.
    void SetImage(const QImage& image);
    const QImage& Image() const { return FImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FImage;
};
