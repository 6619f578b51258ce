#pragma once

#include "CropController.h"
#include "PhotoValue.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QIODevice;

namespace quelt {

// The avatar editor's state: its crop controller, the picture decoded from
// the given photo (its bytes, or, when a picker described it without reading
// it, its file), and the Done action that renders the chosen square as a PNG
// photo. A picture is unpacked only within bounds: a file over the size
// limit, or one whose header describes more pixels than `kMaxPixels`, fails
// before any pixel is read; larger sides are decoded scaled to `kMaxSide`.
// Problems end in `failure` and `failed` rather than in an endless spinner.
class AvatarEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::CropController *controller READ controller CONSTANT)
    Q_PROPERTY(QVariant photo READ photo WRITE setPhoto NOTIFY photoChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(Failure failure READ failure NOTIFY failed)
public:
    // TooLarge: over the size limit; TooManyPixels: the picture would not
    // fit in memory unpacked.
    enum class Failure { None, TooLarge, TooManyPixels, Unreadable, EncodingFailed };
    Q_ENUM(Failure)

    static constexpr qint64 kMaxPixels = 40ll * 1000 * 1000;
    static constexpr int kMaxSide = 4096;
    // Qt's image allocation limit for the decoder, in MiB (above what
    // `kMaxPixels` needs unpacked, for decoders that scale after unpacking).
    static constexpr qint64 kAllocationLimitMiB = 192;

    struct Decoded {
        QImage image;
        Failure failure = Failure::None;
    };
    // Decodes the picture `device` holds within the bounds above (blocks:
    // call it on a worker).
    static Decoded decodeBounded(QIODevice &device);

    using Encoder = std::function<QByteArray(const QImage &)>;

    explicit AvatarEditorModel(QObject *parent = nullptr);

    CropController *controller() { return &m_controller; }
    QVariant photo() const { return m_photo; }
    // The photo is read once; later values are ignored (the editor keeps
    // the picture it opened with).
    void setPhoto(const QVariant &photo);
    bool saving() const { return m_saving; }
    Failure failure() const { return m_failure; }

    // Renders the crop, encodes it and answers with `saved`; `saving` stays
    // set after success, since the caller closes the editor.
    Q_INVOKABLE void save();
    QCoro::Task<std::optional<Photo>> saveAsync();

    // PNG unless a test swaps it; empty bytes mean failure.
    void setEncoder(Encoder encoder) { m_encoder = std::move(encoder); }
    static QByteArray encodePng(const QImage &image);

signals:
    void photoChanged();
    void savingChanged();
    void failed(quelt::AvatarEditorModel::Failure failure);
    void saved(const QVariant &photo);

private:
    QCoro::Task<> decode(QByteArray bytes, QString path);
    void fail(Failure failure);
    void setSaving(bool saving);

    CropController m_controller;
    QVariant m_photo;
    bool m_photoSet = false;
    bool m_saving = false;
    Failure m_failure = Failure::None;
    Encoder m_encoder = &AvatarEditorModel::encodePng;
};

} // namespace quelt
