#pragma once

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace quelt {

// The picture of an NFT message. Its address is the sender's choice, so it
// is fetched only over https, without cookies or credentials, following at
// most a few redirects that stay on https, and only up to a size cap;
// anything else fails and the bubble shows its no-picture box. Decoded
// pictures are kept for the process by address, so a re-made item shows its
// picture at once. Drawn scaled to cover the item (cropped to fill).
class NftPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // "none" (no address), "loading", "ready" or "failed".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // Width over height of the loaded picture; 0 before.
    Q_PROPERTY(qreal aspect READ aspect NOTIFY statusChanged)
    // The radius of the top corners; the bottom ones stay square.
    Q_PROPERTY(qreal topRadius MEMBER m_topRadius NOTIFY topRadiusChanged)
public:
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kMaxRedirects = 3;
    // Decoding stops at pictures larger than this many pixels on a side.
    static constexpr int kMaxSide = 8192;

    explicit NftPicture(QQuickItem *parent = nullptr);
    ~NftPicture() override;

    // An address the picture may be fetched from: https with a host and no
    // user name or password in it.
    static bool isFetchable(const QUrl &url);
    // Forgets every kept picture.
    static void clearCache();

    QString source() const { return m_source; }
    void setSource(const QString &source);
    QString status() const { return m_status; }
    qreal aspect() const;

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void statusChanged();
    void topRadiusChanged();

private:
    void start();
    void finish(QNetworkReply *reply);
    void setStatus(const QString &status);

    QString m_source;
    QString m_status = QStringLiteral("none");
    QImage m_image;
    QPointer<QNetworkReply> m_reply;
    int m_redirects = 0;
    qreal m_topRadius = 0;
};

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
