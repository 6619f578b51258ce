#pragma once

#include "CropController.h"
#include "PhotoValue.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quelt {

// The avatar editor's state: its crop controller, the picture decoded from
// the given photo, and the Done action that renders the chosen square as a
// PNG photo. Problems end in `failure` and `failed` rather than in an
// endless spinner.
class AvatarEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::CropController *controller READ controller CONSTANT)
    Q_PROPERTY(QVariant photo READ photo WRITE setPhoto NOTIFY photoChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(Failure failure READ failure NOTIFY failed)
public:
    enum class Failure { None, TooLarge, Unreadable, EncodingFailed };
    Q_ENUM(Failure)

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
    QCoro::Task<> decode(QByteArray bytes);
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
