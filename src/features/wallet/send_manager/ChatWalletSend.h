#pragma once

#include "IChatWalletSend.h"
#include "WalletSendManager.h"

#include <keystore/SeedList.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class DiContainer;
class Resolver;
class WalletSendSession;
namespace sendeth {
class UnsettledTransfers;
}
namespace kestrom {
class AccountProvider;
class KestromRepository;
} // namespace kestrom
} // namespace quelt

namespace quelt::sendmanager {

class WalletSendHostBase;

// The sender's Everscale/Venom side as the chat reads it at each send: the
// current account (none without one) and the network type of the wallet
// core's current transport ("ever", "venom", …; empty without one).
class IEverSendAccount {
public:
    virtual ~IEverSendAccount() = default;
    virtual std::optional<walletcore::keystore::KeyAccount> currentAccount() const = 0;
    virtual QString networkType() const = 0;
};

// The live wallet layer's side: the provider's current account and the
// hub's current transport, each read at the moment it is asked for (the
// objects are watched, not kept). The wallet layer registers it as
// IEverSendAccount.
std::shared_ptr<IEverSendAccount> makeLiveEverSendAccount(std::shared_ptr<kestrom::AccountProvider> accounts,
                                                          std::shared_ptr<kestrom::KestromRepository> hub);

// The screens of one send, in popups over the screen's item, through the
// QML host made in that item's engine.
class QmlWalletSendScreens final : public IWalletSendScreens {
public:
    QmlWalletSendScreens(Resolver *resolver, std::shared_ptr<sendeth::UnsettledTransfers> unsettled,
                         QString networkType);

    QCoro::Task<std::optional<WalletSendResult>> open(QPointer<QObject> context, WalletSendRequest request) override;
    void showSelfNoWallet(QObject *context) override;
    void showUserNoWallet(QObject *context, const QString &name) override;
    // The window's outermost navigator (the one popups go to) above or at
    // `context`.
    QObject *windowOf(QObject *context) const override;
    // Over the screen, or over the window's top page once the screen went;
    // the alert's host stays with the window, so Retry works after the
    // screen went too.
    void showPostFailed(QObject *context, TransferPost *post) override;

private:
    // A host for one alert, made in the engine of `owner` (the screen or
    // its window): it goes with the alert, or with `owner`. None outside
    // QML.
    static WalletSendHostBase *alertHost(QObject *owner);
    static void call(QObject *context, const char *function, const QString &text);
    // Opens a send page over `model` with the host's `function` and waits
    // until the page closed and the session let go of a transfer confirmed
    // before that; gives the session's result, null when none went out.
    static QCoro::Task<QVariant> showPage(std::shared_ptr<WalletSendHostBase> host, QPointer<QObject> context,
                                          const char *function, QObject *model, WalletSendSession *session);
    static QCoro::Task<std::optional<WalletSendResult>> openEthereum(
        std::shared_ptr<WalletSendHostBase> host, QPointer<QObject> context, Resolver *resolver,
        std::shared_ptr<sendeth::UnsettledTransfers> unsettled, WalletSendRequest request, QString destination);
    static QCoro::Task<std::optional<WalletSendResult>> openEver(std::shared_ptr<WalletSendHostBase> host,
                                                                 QPointer<QObject> context, Resolver *resolver,
                                                                 WalletSendRequest request, QString destination);
    static QCoro::Task<std::optional<WalletSendResult>> openTron(std::shared_ptr<WalletSendHostBase> host,
                                                                 QPointer<QObject> context, Resolver *resolver,
                                                                 WalletSendRequest request, QString destination);

    Resolver *m_resolver;
    std::shared_ptr<sendeth::UnsettledTransfers> m_unsettled;
    QString m_networkType;
};

// The chat's way to the wallet: each send reads the signed-in scope's
// services from the resolver above the screen's item, runs the manager,
// opens the pages in popups over that item and posts the report.
//
// The Everscale/Venom account is offered when the wallet's send popups are
// registered and the scope's IEverSendAccount has a current account.
class ChatWalletSend final : public IChatWalletSend {
public:
    // The client a send's report is posted through, read from the scope
    // above the screen when the send starts; by default the active
    // account's.
    using ClientSource = std::function<QPointer<matrix::MatrixClient>(Resolver &)>;

    explicit ChatWalletSend(std::shared_ptr<sendeth::UnsettledTransfers> unsettled, ClientSource client = {});

    void sendMoney(QObject *context, QString roomId, QString userId, QString displayName,
                   QString threadRootEventId = {}, QString threadLastEventId = {}) override;
    void donate(QObject *context, QString roomId, QString eventId, QString senderId, QString displayName) override;

    // The manager over the services of `resolver` (null without the wallet).
    std::unique_ptr<WalletSendManager> managerFor(Resolver &resolver) const;
    // The sender's Everscale/Venom side in `resolver` (null without one;
    // logged as a fault when the send popups are there without it).
    static std::shared_ptr<IEverSendAccount> everAccountOf(Resolver &resolver);

private:
    std::shared_ptr<sendeth::UnsettledTransfers> m_unsettled;
    ClientSource m_client;
};

// Registers IChatWalletSend with one set of unsettled Ethereum transfers
// for the whole process.
void registerChatWalletSend(DiContainer &container);

} // namespace quelt::sendmanager
