#pragma once

#include "IMessageContext.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quelt {

// The message context of one screen: what a controller shows becomes a
// signal that ErrorMessages.qml turns into a popup of the window's navigator.
// Hand it to createStandardErrorHandler / createMatrixErrorHandler.
class QuickMessageContext : public QObject, public IMessageContext {
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageContext)
    Q_PROPERTY(bool walletReady READ walletReady WRITE setWalletReady NOTIFY walletChanged)
    Q_PROPERTY(bool venom READ isVenom WRITE setVenom NOTIFY walletChanged)
public:
    explicit QuickMessageContext(QObject *parent = nullptr) : QObject(parent) {}

    void show(const ShownMessage &message) override;
    bool walletReady() const override { return m_walletReady; }
    bool isVenom() const override { return m_venom; }
    void setWalletReady(bool ready);
    void setVenom(bool venom);
    void closePopup() override { emit closeRequested(); }
    void pushRoute(const QString &name, const QVariantMap &arguments) override { emit routeRequested(name, arguments); }
    bool openUrlExternally(const QUrl &url) override;
    // Where links go instead of the system's default application (the
    // signed-in scope's link launcher); false: it could not be opened.
    using UrlOpener = std::function<bool(const QUrl &)>;
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    // From the sheets' links and buttons.
    Q_INVOKABLE void openTokenLink(const QString &tokenLink);
    Q_INVOKABLE void connectWallet();

signals:
    void walletChanged();
    void warningRequested(const QString &title, const QString &description, bool popup);
    // Texts are ready to show: title, header, required, getTokens, message;
    // token data: hasData, symbol, iconUrl, tokenLink.
    void tokenRoomRequested(const QVariantMap &view);
    // Texts: header, title, prefix, name (the collection address until the
    // collection's own name arrives through nftCollectionArrived).
    void nftRoomRequested(const QVariantMap &view);
    void nftCollectionArrived(const QString &name, const QString &previewImageUrl);
    void noWalletRequested(const QVariantMap &view);
    void closeRequested();
    void routeRequested(const QString &name, const QVariantMap &arguments);

private:
    void loadCollection(FederationJoinNftRoomException::CollectionLoader loader);

    UrlOpener m_urlOpener;
    bool m_walletReady = false;
    bool m_venom = false;
};

} // namespace quelt
