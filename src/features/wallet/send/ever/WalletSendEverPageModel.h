#pragma once

#include "WalletSendEverScreens.h"
#include "WalletSendEverSources.h"

#include <WalletSendBLoC.h>
#include <WalletSendSession.h>

#include <Clock.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::walletsend {

// The view model of one Everscale/Venom send popup: it owns the popup's
// flow and its result session, turns the flow's states into the screen to
// show (`screen`, `props`), and turns the user's actions into the flow's
// events. The prepared message and the other values of a state stay here;
// the views only hand over texts, indexes and the password.
//
// The model is owned by whoever opened the popup and outlives it: closing
// the popup stops the screens, not a transfer being sent, whose result
// still reaches the opener through `session()->finished`.
class WalletSendEverPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the send manager")
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged FINAL)
    Q_PROPERTY(QVariantMap props READ props NOTIFY screenChanged FINAL)
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString networkName READ networkName NOTIFY sourcesChanged FINAL)
    Q_PROPERTY(QString networkImage READ networkImage NOTIFY sourcesChanged FINAL)
    Q_PROPERTY(bool showTabs READ showTabs NOTIFY sourcesChanged FINAL)
    Q_PROPERTY(QString activeTab READ activeTab NOTIFY activeTabChanged FINAL)
    Q_PROPERTY(QVariantMap coin READ coin NOTIFY coinChanged FINAL)
    Q_PROPERTY(QVariantList tokenRows READ tokenRows NOTIFY coinChanged FINAL)
    Q_PROPERTY(quelt::WalletSendSession *session READ session CONSTANT FINAL)
public:
    struct Options {
        // The recipient's display name; the title fallback without one.
        QString recipientName;
        QString titleFallback;
        // NFT transfers are offered (sending money, not donating).
        bool nftAllowed = true;
        WalletSendBLoC::Options bloc;
        WalletSendRowTitles titles;
        Clock *clock = nullptr; // the system clock when none
    };

    WalletSendEverPageModel(std::shared_ptr<IWalletSendEverRepository> repository,
                            std::shared_ptr<WalletSendEverSources> sources, Options options,
                            QObject *parent = nullptr);
    ~WalletSendEverPageModel() override;

    QString screen() const { return m_screen.name; }
    QVariantMap props() const { return m_screen.props; }
    QString title() const;
    QString networkName() const;
    QString networkImage() const;
    bool showTabs() const;
    QString activeTab() const { return m_activeTab; }
    QVariantMap coin() const { return m_coin; }
    QVariantList tokenRows() const;
    WalletSendSession *session() const { return m_session; }
    WalletSendBLoC &bloc() { return *m_bloc; }

    // The user's actions.
    Q_INVOKABLE void setTab(const QString &tab);
    Q_INVOKABLE void startSelectToken(const QString &amount, const QString &comment);
    // -1: the native coin; else the index in `tokenRows` less one.
    Q_INVOKABLE void chooseToken(int tokenIndex);
    // The amount as the form read it: its one separator, "," or ".", is the
    // decimal point.
    Q_INVOKABLE void sendToken(const QString &amount, const QString &comment);
    Q_INVOKABLE void openNftCollections();
    // A tile of the open grid (a collection, or an NFT of the collection).
    Q_INVOKABLE void chooseTile(int index);
    Q_INVOKABLE void sendNft();
    Q_INVOKABLE void confirm(const QString &password);
    // The popup's back action on the current screen; false when the screen
    // has none of its own and the popup should simply close.
    Q_INVOKABLE bool back();

signals:
    void screenChanged();
    void sourcesChanged();
    void activeTabChanged();
    void coinChanged();

private:
    void onState();
    void updateCoin();
    void add(WalletSendEvent event);
    std::optional<TokenContractAsset> formToken() const;
    QString iconOf(const TokenContractAsset &token) const;

    std::shared_ptr<IWalletSendEverRepository> m_repository;
    std::shared_ptr<WalletSendEverSources> m_sources;
    Options m_options;
    std::unique_ptr<WalletSendBLoC> m_bloc;
    QPointer<WalletSendSession> m_session;
    WalletSendScreen m_screen;
    QString m_activeTab = QStringLiteral("coins");
    QVariantMap m_coin;
    // The collections as last read while the provider was not loading.
    NftCollections m_collections;
};

} // namespace quelt::walletsend
