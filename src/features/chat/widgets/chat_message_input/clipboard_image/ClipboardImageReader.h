#pragma once

#include <QByteArray>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QMimeData;

namespace quelt::chat {

// Finds an image on the clipboard for the composer's paste. The image is
// taken as the encoded bytes another program offered (PNG first), never
// decoded here: the preview decodes it within the pasted-image budget. An
// image that this program put on the clipboard as a picture is encoded to
// PNG on a worker thread.
class ClipboardImageReader : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ClipboardImageReader(QObject *parent = nullptr);

    // True when the clipboard holds an image; `imageRead` follows with its
    // bytes (at once for encoded images).
    Q_INVOKABLE bool read();
    Q_INVOKABLE bool hasImage() const;

    // The encoded image among the formats, by preference; empty without one.
    static QByteArray encodedImage(const QMimeData &data);

signals:
    void imageRead(const QByteArray &bytes);
};

} // namespace quelt::chat
