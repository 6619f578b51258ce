#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// What the wallet bubbles read from a message's content.
class WalletBubbleRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // "m.quelt.wallet.send" messages.
    Q_INVOKABLE static bool isTransfer(const QVariantMap &content);
    // "m.quelt.wallet.nft" messages.
    Q_INVOKABLE static bool isNft(const QVariantMap &content);
    // The NFT's picture address ("src" when text), else empty.
    Q_INVOKABLE static QString nftSource(const QVariantMap &content);
    // The NFT's name ("name" when non-empty text), else empty.
    Q_INVOKABLE static QString nftName(const QVariantMap &content);
};

} // namespace quelt
