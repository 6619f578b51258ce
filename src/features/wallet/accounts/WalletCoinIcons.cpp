#include "WalletCoinIcons.h"

#include "ColorHash.h"
#include "DonateIconImageProvider.h"

#include <QFile>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace quelt {

WalletCoinPicture WalletCoinPicture::resolve(const QString &reference, const QString &symbol)
{
    WalletCoinPicture out;
    QString text = WalletCoinIcons::overriddenIcon(symbol);
    if (text.isEmpty())
        text = reference.trimmed();
    if (text.isEmpty())
        return out;
    out.vector = text.endsWith(QLatin1String(".svg"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.scheme().isEmpty() && text.contains(QLatin1Char(':'))) {
        const bool https = url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            && !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty();
        if (!https)
            return out;
        out.kind = Kind::Web;
        out.address = url.toString(QUrl::FullyEncoded);
        return out;
    }
    // A picture of the program's own: a plain relative path, nothing that
    // climbs out of the pictures' folder.
    if (text.startsWith(QLatin1Char('/')) || text.contains(QLatin1String("..")))
        return out;
    const QString path = QLatin1String(WalletCoinIcons::kAssetRoot) + text;
    if (!QFile::exists(path))
        return out;
    out.kind = Kind::Asset;
    out.address = path;
    return out;
}

QString WalletCoinPicture::imageSource() const
{
    switch (kind) {
    case Kind::Letter:
        return {};
    case Kind::Asset:
        return QStringLiteral("qrc") + address;
    case Kind::Web:
        break;
    }
    return DonateIconImageProvider::imageSource(DonateIconImageProvider::Origin::Web, vector, address);
}

QString WalletCoinIcons::overriddenIcon(const QString &symbol)
{
    if (symbol == QLatin1String("FTM"))
        return QStringLiteral("assets/images/token_icons/ftm.svg");
    if (symbol == QLatin1String("KBUTT"))
        return QStringLiteral("assets/icons/wallet_token_kombat.svg");
    return {};
}

QString WalletCoinIcons::letterOf(const QString &symbol)
{
    if (symbol.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, symbol);
    const qsizetype end = finder.toNextBoundary();
    return symbol.left(end > 0 ? end : 1).toUpper();
}

QColor WalletCoinIcons::colorOf(const QString &symbol) { return ColorHash(symbol).toColor(); }

} // namespace quelt
