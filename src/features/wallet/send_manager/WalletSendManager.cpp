/*
 * Runs a wallet transfer to a chat member and reports it to the room as two separate steps. send()
 * compares the sender's account kinds with the recipient's registered ones and either shows a
 * refusal or opens the send page, whose result it returns. The caller then hands that result to
 * sendMessage() or sendDonate(), which build a TransferPost and pass it to start(). Objects that
 * may vanish during a wait are held by QPointer or shared pointer.
 */
#include "WalletSendManager.h"

#include "ISynapseEverRepository.h"
#include "MatrixClient.h"
#include "TransferContent.h"

#include <QLoggingCategory>

namespace quelt::sendmanager {

namespace {
Q_LOGGING_CATEGORY(lcSendManager, "quelt.wallet.send.manager")

// A report outlives the screen that started it: it goes with the client
// it posts through.
QObject *ownerOf(QObject *context, matrix::MatrixClient *client)
{
    return client ? static_cast<QObject *>(client) : context;
}
}

WalletSendManager::WalletSendManager(Sources sources, std::shared_ptr<IWalletSendScreens> screens)
    : m_sources(std::move(sources)), m_screens(std::move(screens))
{
}

std::vector<SelectWalletAccountType> WalletSendManager::ownKinds() const
{
    // Calling an empty std::function throws, so each source is tested first; one that was not set
    // counts as an account the sender does not have.
    const bool ever = m_sources.hasCurrentAccount && m_sources.hasCurrentAccount();
    const bool ethereum = m_sources.ethereumAddress && m_sources.ethereumAddress().has_value();
    const bool tron = m_sources.tronAddress && m_sources.tronAddress().has_value();
    return selfKinds(ever, ethereum, tron);
}

QCoro::Task<UserAccounts> WalletSendManager::userAccounts(QString userId) const
{
    // The local copy keeps the registry alive across the wait, even if the manager is destroyed
    // meanwhile.
    auto registry = m_sources.registry;
    if (!registry)
        co_return UserAccounts{};
    // The registry hands its failures to its error handler and answers an
    // empty list, so a failed lookup offers nothing.
    const QList<UserWallet> wallets = co_await registry->anyUserWallets(userId);
    co_return userAccountsOf(wallets);
}

QCoro::Task<std::optional<WalletSendResult>> WalletSendManager::send(QPointer<QObject> context, QString displayName,
                                                                     QString userId, bool withNft) const
{
    // The manager may go with its screen while the registry is asked: keep
    // what the rest of the send needs.
    const auto screens = m_screens;
    const auto own = ownKinds();
    // Settled before the registry is asked, so a sender without any account causes no lookup.
    if (own.empty()) {
        if (context)
            screens->showSelfNoWallet(context);
        co_return std::nullopt;
    }
    // Read before the wait because m_sources belongs to the manager. A network change during the
    // lookup therefore does not affect this send.
    const KindContext kindContext{m_sources.networkType ? m_sources.networkType() : QString(),
                                  m_sources.settings.venomCommunityDomain};
    const UserAccounts recipient = co_await userAccounts(userId);
    // The context went while the registry was asked, so there is nothing left to show a refusal or
    // a page over.
    if (!context)
        co_return std::nullopt;
    const auto kinds = commonKinds(own, recipient, userId, kindContext);
    if (kinds.empty()) {
        // An empty profile name falls back to the user id here, while the request below carries
        // the name as it is, empty or not.
        screens->showUserNoWallet(context, displayName.isEmpty() ? userId : displayName);
        co_return std::nullopt;
    }
    WalletSendRequest request{kinds, recipient, userId, displayName, withNft};
    co_return co_await screens->open(context, std::move(request));
}

QObject *WalletSendManager::windowOf(QObject *context) const { return context ? m_screens->windowOf(context) : nullptr; }

TransferPost *WalletSendManager::start(QObject *context, TransferPost *post) const
{
    const auto screens = m_screens;
    // The money moved: the user must hear of a missing report even after
    // leaving the screen, so its window is kept from now.
    QPointer<QObject> where(context);
    QPointer<QObject> window(windowOf(context));
    // Connected before post() is called: the coroutine runs at once up to its first wait, and
    // without a client it emits failed() before returning. Connecting later would miss that. The
    // connection lasts as long as the post, so a retry that fails is reported again.
    QObject::connect(post, &TransferPost::failed, post, [screens, where, window, post] {
        if (where)
            screens->showPostFailed(where, post);
        else if (window)
            screens->showPostFailed(window, post);
        else
            qCWarning(lcSendManager) << "a transfer's report failed with no window left to say so";
    });
    // Dropping the task does not cancel it; the coroutine runs on and reports through the post's
    // signals.
    auto posting = post->post();
    Q_UNUSED(posting);
    return post;
}

TransferPost *WalletSendManager::sendMessage(QObject *context, matrix::MatrixClient *client, const QString &roomId,
                                             const WalletSendResult &result, const QString &threadRootEventId,
                                             const QString &threadLastEventId) const
{
    // Both ids are empty by default, which is how a message outside a thread arrives here.
    matrix::MessageRelations relations;
    relations.threadRootEventId = threadRootEventId;
    relations.threadLatestEventId = threadLastEventId;
    auto *post = new TransferPost(client, roomId, QStringLiteral("m.room.message"),
                                  transferMessageContent(result, m_sources.settings), relations, ownerOf(context, client));
    return start(context, post);
}

TransferPost *WalletSendManager::sendDonate(QObject *context, matrix::MatrixClient *client, const QString &roomId,
                                            const QString &eventId, const WalletSendResult &result) const
{
    // Built before the post, so an NFT result creates no object and the caller must expect null.
    const auto content = donationContent(result, eventId, m_sources.settings);
    if (!content) {
        qCInfo(lcSendManager) << "an NFT is not posted as a donation";
        return nullptr;
    }
    // The relations stay empty because the annotation of the target message is already part of the
    // content.
    auto *post = new TransferPost(client, roomId, QStringLiteral("m.reaction"), *content, {}, ownerOf(context, client));
    return start(context, post);
}

} // namespace quelt::sendmanager
