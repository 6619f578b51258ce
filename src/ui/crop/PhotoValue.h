#pragma once

#include "BaseFile.h"

#include <QMetaType>
#include <QVariant>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quelt {

// A picked or cropped photo as views hold it: the record travels unchanged
// between C++ callers and the screens in between.
class PhotoValue {
    Q_GADGET
    QML_VALUE_TYPE(photoValue)
    Q_PROPERTY(bool isNull READ isNull CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString mimeType READ mimeType CONSTANT)
    Q_PROPERTY(qint64 size READ size CONSTANT)
    Q_PROPERTY(int byteCount READ byteCount CONSTANT)
    Q_PROPERTY(bool isTooLarge READ isTooLarge CONSTANT)
    // The bytes as a "data:" address, for an Image to show.
    Q_PROPERTY(QUrl dataUrl READ dataUrl CONSTANT)
public:
    PhotoValue() = default;
    explicit PhotoValue(Photo photo) : m_photo(std::move(photo)), m_null(false) {}

    static QVariant wrap(Photo photo) { return QVariant::fromValue(PhotoValue(std::move(photo))); }
    // The photo held by a view's value, or nothing.
    static std::optional<Photo> unwrap(const QVariant &value)
    {
        if (!value.canConvert<PhotoValue>())
            return std::nullopt;
        const auto v = value.value<PhotoValue>();
        if (v.isNull())
            return std::nullopt;
        return v.photo();
    }

    const Photo &photo() const { return m_photo; }
    bool isNull() const { return m_null; }
    QString path() const { return m_photo.path; }
    QString id() const { return m_photo.id; }
    QString name() const { return m_photo.name; }
    QString mimeType() const { return m_photo.mimeType; }
    qint64 size() const { return m_photo.size; }
    int byteCount() const { return int(m_photo.bytes.size()); }
    bool isTooLarge() const { return m_photo.isTooLarge() || (m_photo.bytes.isEmpty() && m_photo.size > 0); }
    QUrl dataUrl() const;

    friend bool operator==(const PhotoValue &a, const PhotoValue &b)
    {
        return a.m_null == b.m_null && a.m_photo == b.m_photo;
    }

private:
    Photo m_photo;
    bool m_null = true;
};

} // namespace quelt

Q_DECLARE_METATYPE(quelt::PhotoValue)
