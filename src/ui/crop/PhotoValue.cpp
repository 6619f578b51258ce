/*
 * Builds the address from the photo's in-memory bytes alone, without reading its path.
 */
#include "PhotoValue.h"

namespace quelt {

QUrl PhotoValue::dataUrl() const
{
    if (m_photo.bytes.isEmpty())
        return {};
    // A missing or non-image type, such as "text/plain", becomes image/png.
    const QString type = m_photo.mimeType.startsWith(QLatin1String("image/")) ? m_photo.mimeType
                                                                               : QStringLiteral("image/png");
    return QUrl(QStringLiteral("data:") + type + QStringLiteral(";base64,")
                + QString::fromLatin1(m_photo.bytes.toBase64()));
}

} // namespace quelt
