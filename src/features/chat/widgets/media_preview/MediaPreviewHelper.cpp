#include "MediaPreviewHelper.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>

namespace quelt::MediaPreviewHelper {

namespace {

constexpr qsizetype kMagicBytes = 12;

// The MIME type each image extension goes to the clipboard as.
QString imageMimeType(const QString &extension)
{
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (extension == QLatin1String("ico"))
        return QStringLiteral("image/x-icon");
    for (const char *same : {"gif", "webp", "tiff", "bmp", "heic", "heif"}) {
        if (extension == QLatin1String(same))
            return QStringLiteral("image/") + extension;
    }
    return QStringLiteral("image/png");
}

} // namespace

const QStringList &imageExtensions()
{
    static const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("tiff"),
                                        QStringLiteral("bmp"),  QStringLiteral("ico"),  QStringLiteral("heic"),
                                        QStringLiteral("heif")};
    return extensions;
}

QString cleanNamePart(const QString &text)
{
    QString clean = text;
    clean.removeIf([](QChar c) {
        const auto category = c.category();
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || category == QChar::Other_Control
            || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || c == QChar(0x7F);
    });
    return clean;
}

QString extensionByFile(const QString &path, const QByteArray &bytes)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFileNameAndData(QFileInfo(path).fileName(), bytes.left(kMagicBytes));
    if (!type.isValid() || type.isDefault())
        return {};
    const QStringList parts = type.name().split(QLatin1Char('/'));
    if (parts.size() != 2 || parts.at(1).isEmpty())
        return {};
    return parts.at(1);
}

QString fileName(const QString &roomName, const QString &senderDisplayName, const QDateTime &localTime,
                 const QString &cachedPath, const QByteArray &bytes)
{
    QString name = cleanNamePart(roomName);
    const QString sender = cleanNamePart(senderDisplayName);
    if (!sender.isEmpty())
        name += QLatin1Char('_') + sender;
    name += QLatin1Char('_');
    // "hh" is the 12-hour clock only beside an AM/PM marker: take the
    // hour apart.
    const int hour24 = localTime.time().hour();
    const int hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
    name += localTime.toString(QStringLiteral("dd_MM_yyyy_")) + QStringLiteral("%1").arg(hour12, 2, 10, QLatin1Char('0'))
        + localTime.toString(QStringLiteral("_mm_ss"));

    const QString suffix = QFileInfo(cachedPath).suffix();
    QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    if (extension.isEmpty() || extension == QLatin1String(".file") || extension == QLatin1String(".message")) {
        const QString found = cleanNamePart(extensionByFile(cachedPath, bytes));
        if (!found.isEmpty())
            extension = QLatin1Char('.') + found;
    }
    return name + cleanNamePart(extension);
}

QString clipboardImageExtension(const QString &path, const QByteArray &bytes)
{
    const QString own = QFileInfo(path).suffix().toLower();
    if (imageExtensions().contains(own))
        return own;
    const QString found = extensionByFile(path, bytes).toLower();
    return imageExtensions().contains(found) ? found : QString();
}

QMimeData *clipboardData(const QString &path, const QByteArray &bytes, int allocationLimitMb)
{
    auto *data = new QMimeData;
    const QString extension = clipboardImageExtension(path, bytes);
    if (extension.isEmpty()) {
        data->setUrls({QUrl::fromLocalFile(path)});
        return data;
    }
    // The bytes as they are, under their own type, and a decoded image for
    // applications that take only pixels.
    data->setData(imageMimeType(extension), bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMb);
    const QImage image = reader.read();
    if (!image.isNull())
        data->setImageData(image);
    return data;
}

} // namespace quelt::MediaPreviewHelper
