#pragma once

#include <QImage>
#include <QRectF>
#include <QQuickItem>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <utility>

class QVideoFrame;

namespace quelt {

// A live picture (the camera's) drawn as an image: Qt Multimedia's
// VideoOutput draws through GPU shaders, which Qt Quick's software renderer
// (used where there is no GPU) does not run, so it would stay empty there.
// Give `videoSink` to the source (a capture session's `videoOutput`); each
// frame is converted on arrival and shown filling the item, cropped to keep
// its proportions, or, with `contain`, whole inside it.
class VideoFrameItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink CONSTANT)
    // Whether a frame has been shown.
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)
    Q_PROPERTY(bool contain READ contain WRITE setContain NOTIFY containChanged)

public:
    explicit VideoFrameItem(QQuickItem *parent = nullptr);

    QVideoSink *videoSink() const { return m_sink; }
    bool hasFrame() const { return !m_frame.isNull(); }
    bool contain() const { return m_contain; }
    void setContain(bool contain);
    // The picture's place in the item for the frame size: cropped (cover)
    // or whole and centred (contain); source and target rectangles.
    static std::pair<QRectF, QRectF> placement(const QSizeF &frame, const QSizeF &item, bool contain);

signals:
    void hasFrameChanged();
    void containChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void show(const QVideoFrame &frame);

    QVideoSink *m_sink = nullptr;
    QImage m_frame;
    bool m_newFrame = false;
    bool m_contain = false;
};

} // namespace quelt
