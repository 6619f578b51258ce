#include "DonateIconSource.h"

#include "DonateIconImageProvider.h"

#include <ColorHash.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace quelt {

namespace {

// A bundled picture's name: relative, made of plain path segments, no "..",
// ending in a picture's file extension.
bool isAssetName(const QString &text)
{
    static const QRegularExpression shape(
        QStringLiteral(R"(^[A-Za-z0-9_-][A-Za-z0-9_.-]*(/[A-Za-z0-9_-][A-Za-z0-9_.-]*)*\.(png|svg|jpg|jpeg|webp|gif)$)"),
        QRegularExpression::CaseInsensitiveOption);
    return text.size() <= 256 && shape.match(text).hasMatch() && !text.contains(QLatin1String(".."));
}

} // namespace

DonateIconImage DonateIconImage::resolve(const QString &icon)
{
    DonateIconImage image;
    if (icon.isEmpty() || icon.size() > 2048)
        return image;
    image.vector = icon.endsWith(QLatin1String(".svg"));
    const QUrl url(icon, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    if (!url.scheme().isEmpty()) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty()) {
            image.kind = Kind::Web;
            image.address = url.toString(QUrl::FullyEncoded);
        } else if (scheme == QLatin1String("mxc") && !url.host().isEmpty() && url.path().size() > 1) {
            image.kind = Kind::Media;
            image.address = url.toString(QUrl::FullyEncoded);
        } else {
            return {};
        }
        return image;
    }
    if (!isAssetName(icon))
        return {};
    const QString path = QString::fromLatin1(DonateIcons::kAssetRoot) + icon;
    if (!QFileInfo(path).isFile())
        return {};
    image.kind = Kind::Asset;
    image.address = path;
    return image;
}

QString DonateIconImage::imageSource() const
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Asset:
        return QStringLiteral("qrc") + address;
    case Kind::Web:
        return DonateIconImageProvider::imageSource(DonateIconImageProvider::Origin::Web, vector, address);
    case Kind::Media:
        break;
    }
    return DonateIconImageProvider::imageSource(DonateIconImageProvider::Origin::Media, vector, address);
}

QString DonateIcons::letterOf(const QString &symbol)
{
    if (symbol.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, symbol);
    const qsizetype end = finder.toNextBoundary();
    return symbol.left(end < 0 ? symbol.size() : end).toUpper();
}

QColor DonateIcons::colorOf(const QString &symbol) { return ColorHash(symbol).toColor(); }

} // namespace quelt
