#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quelt::chat {

// Shows an image given as encoded bytes (a thumbnail, a pasted image). The
// bytes are decoded on a worker thread within the pasted-image pixel budget
// (checked from the header before any pixel is read) and reduced to at
// most `maxSide` pixels a side; bytes that are not an image, or too large
// an image, show nothing (`status` Error).
class EncodedImage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged FINAL)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged FINAL)
    Q_PROPERTY(int maxSide READ maxSide WRITE setMaxSide NOTIFY maxSideChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)
    // The decoded picture's size (after reduction).
    Q_PROPERTY(QSize sourceSize READ sourceSize NOTIFY statusChanged FINAL)

public:
    enum class FillMode { Fit, Cover };
    Q_ENUM(FillMode)
    enum class Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    explicit EncodedImage(QQuickItem *parent = nullptr);
    ~EncodedImage() override;

    const QByteArray &bytes() const { return m_bytes; }
    void setBytes(const QByteArray &bytes);
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);
    int maxSide() const { return m_maxSide; }
    void setMaxSide(int side);
    Status status() const { return m_status; }
    QSize sourceSize() const { return m_image.size(); }

    // Decodes within the budget and reduces to `maxSide`; a null image when
    // the bytes are not an image within the budget.
    static QImage decode(const QByteArray &bytes, int maxSide);

signals:
    void bytesChanged();
    void fillModeChanged();
    void maxSideChanged();
    void statusChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void start();
    void setStatus(Status status);

    QByteArray m_bytes;
    FillMode m_fillMode = FillMode::Fit;
    int m_maxSide = 4096;
    Status m_status = Status::Null;
    QImage m_image;
    bool m_textureDirty = false;
    QFutureWatcher<QImage> *m_watcher = nullptr;
};

} // namespace quelt::chat
