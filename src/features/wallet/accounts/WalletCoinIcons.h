#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// Where a coin's picture comes from. A reference with a scheme is loaded
// only over https, without credentials, through the program's coin picture
// loader (DonateIconImageProvider, which renders drawings without scripts or
// outside files and caps sizes); a reference without a scheme names one of
// the program's own pictures; the symbols FTM and KBUTT always show the
// program's pictures.
// Anything else shows the letter circle.
struct WalletCoinPicture {
    enum class Kind { Letter, Asset, Web };
    Kind kind = Kind::Letter;
    // The https address, or the picture's resource path.
    QString address;
    bool vector = false;

    static WalletCoinPicture resolve(const QString &reference, const QString &symbol);
    // What an image element loads; empty for the letter circle.
    QString imageSource() const;
};

// The QML face of the rules above.
class WalletCoinIcons : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WalletCoinIcons)
    QML_SINGLETON

public:
    explicit WalletCoinIcons(QObject *parent = nullptr) : QObject(parent) {}

    // Where the program's own coin pictures live: a reference without a
    // scheme names a file below it.
    static constexpr auto kAssetRoot = ":/qt/qml/Quelt/Features/Wallet/Accounts/";

    // The picture a symbol always shows, whatever icon it comes with; empty
    // for other symbols.
    static QString overriddenIcon(const QString &symbol);
    // The first character of the symbol in upper case; empty for none.
    static QString letterOf(const QString &symbol);
    // The same symbol always gets the same colour.
    static QColor colorOf(const QString &symbol);

    Q_INVOKABLE QString imageSource(const QString &reference, const QString &symbol) const
    {
        return WalletCoinPicture::resolve(reference, symbol).imageSource();
    }
    Q_INVOKABLE QString letter(const QString &symbol) const { return letterOf(symbol); }
    Q_INVOKABLE QColor color(const QString &symbol) const { return colorOf(symbol); }
};

} // namespace quelt
