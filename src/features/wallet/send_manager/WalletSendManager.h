#pragma once

#include "TransferPost.h"
#include "WalletSendKinds.h"
#include "WalletSendResult.h"
#include "WalletSendSettings.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class ISynapseEverRepository;
namespace matrix {
class MatrixClient;
}
} // namespace quelt

namespace quelt::sendmanager {

// What a send page is opened with: the kinds both sides hold (one opens
// that kind's page, several open the choice first), the recipient's
// addresses, the name its screens show and whether NFTs may be sent.
struct WalletSendRequest {
    std::vector<SelectWalletAccountType> kinds;
    UserAccounts recipient;
    QString userId;
    QString displayName;    // empty without a profile name
    bool withNft = false;
};

// The screens the manager shows. The app's implementation pushes popups
// over the window of `context`; tests script the answers.
class IWalletSendScreens {
public:
    virtual ~IWalletSendScreens() = default;
    // The kind's send page, or the choice of kinds when there are several;
    // the result of the transfer, none when the user closed the popup.
    virtual QCoro::Task<std::optional<WalletSendResult>> open(QPointer<QObject> context, WalletSendRequest request) = 0;
    virtual void showSelfNoWallet(QObject *context) = 0;
    // "<name> no wallet here yet".
    virtual void showUserNoWallet(QObject *context, const QString &name) = 0;
    // Where alerts for `context` still reach the user once `context` went
    // (the user left the chat): its window, null outside one. Asked while
    // `context` is there; a window is its own.
    virtual QObject *windowOf(QObject *context) const = 0;
    // The transfer went out but its room event did not: the post offers
    // the retry. `context` is the screen, or the window it was in once it
    // went.
    virtual void showPostFailed(QObject *context, TransferPost *post) = 0;
};

// Sends coins, tokens or an NFT to a chat member and reports the transfer
// into the room. Which of the sender's account kinds can reach the
// recipient is read from the homeserver's wallet registry at each send.
class WalletSendManager {
public:
    struct Sources {
        std::shared_ptr<ISynapseEverRepository> registry;
        std::function<bool()> hasCurrentAccount;
        std::function<std::optional<QString>()> ethereumAddress;
        std::function<std::optional<QString>()> tronAddress;
        // The network type of the current transport ("ever", "venom", …).
        std::function<QString()> networkType;
        WalletSendSettings settings;
    };

    WalletSendManager(Sources sources, std::shared_ptr<IWalletSendScreens> screens);

    std::vector<SelectWalletAccountType> ownKinds() const;
    QCoro::Task<UserAccounts> userAccounts(QString userId) const;

    // The whole send: refusals when either side has no usable wallet,
    // nothing when `context` went away while the registry was asked,
    // otherwise the page's result.
    QCoro::Task<std::optional<WalletSendResult>> send(QPointer<QObject> context, QString displayName, QString userId,
                                                      bool withNft) const;

    // The window of `context` (see IWalletSendScreens::windowOf).
    QObject *windowOf(QObject *context) const;

    // Posts the transfer message into the room (into the thread when the
    // root is given); a failed post is shown with its retry over `context`,
    // or over its window when `context` went meanwhile. The post is the
    // client's child (`context`'s without a client), so the retry outlives
    // the screen; it is returned.
    TransferPost *sendMessage(QObject *context, matrix::MatrixClient *client, const QString &roomId,
                              const WalletSendResult &result, const QString &threadRootEventId = {},
                              const QString &threadLastEventId = {}) const;
    // Posts the donation on the message; none for an NFT (nothing posted).
    TransferPost *sendDonate(QObject *context, matrix::MatrixClient *client, const QString &roomId,
                             const QString &eventId, const WalletSendResult &result) const;

    const WalletSendSettings &settings() const { return m_sources.settings; }

private:
    TransferPost *start(QObject *context, TransferPost *post) const;

    Sources m_sources;
    std::shared_ptr<IWalletSendScreens> m_screens;
};

} // namespace quelt::sendmanager
