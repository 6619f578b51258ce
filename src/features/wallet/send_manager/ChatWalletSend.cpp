/*
 * Runs a wallet transfer started from a chat, from the choice of account kind to handing over the
 * report for the room. Each send gets its own manager, built over the services found above the
 * screen's item. The screens it drives show popups through a QML host and turn the outcome of the
 * page's session into a send result. The work runs in coroutines that suspend on host and session
 * signals, so whatever is needed after a wait is copied, held by a shared pointer or watched by a
 * QPointer. The set of unsettled Ethereum transfers is shared between sends.
 */
#include "ChatWalletSend.h"

#include "ChainSettings.h"
#include "EthereumAccountProvider.h"
#include "EthereumRepository.h"
#include "ISynapseEverRepository.h"
#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "Navigator.h"
#include "Resolver.h"
#include "ResolverScope.h"
#include "S.h"
#include "TronAccountProvider.h"
#include "WalletSendEthereumRepository.h"
#include "WalletSendEthereumViewModel.h"
#include "WalletSendHost.h"
#include "WalletSendPageResults.h"
#include "WalletSendSelectAccountModel.h"
#include "WalletSendTronPages.h"

#include <KestromRepository.h>
#include <WalletSendEverPages.h>
#include <current/AccountProvider.h>
#include <network/CommonTransportStrategy.h>

#include <ChainHttp.h>
#include <DiContainer.h>
#include <JsonRpc.h>

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>

namespace quelt::sendmanager {

namespace {

Q_LOGGING_CATEGORY(lcChatWalletSend, "quelt.wallet.send.chat")

const QUrl kHostUrl(QStringLiteral("qrc:/qt/qml/Quelt/Features/Wallet/SendManager/WalletSendHost.qml"));

// Makes the QML host of one send in the engine of `context`; null outside QML.
std::unique_ptr<WalletSendHostBase> makeHost(QObject *context)
{
    // The engine comes from the context object, so an object that QML did not create has none and
    // gets no host.
    QQmlEngine *engine = qmlEngine(context);
    if (!engine)
        return nullptr;
    QQmlComponent component(engine, kHostUrl);
    // The unique pointer deletes the created object on the early return below, when the root turns
    // out to be of another type.
    std::unique_ptr<QObject> made(component.create(qmlContext(context)));
    auto *host = qobject_cast<WalletSendHostBase *>(made.get());
    if (!host) {
        qCWarning(lcChatWalletSend) << "the send host did not load:" << component.errorString();
        return nullptr;
    }
    // The typed pointer returned at the end takes over the ownership; without this release the
    // object would be deleted twice.
    made.release();
    // A screen that goes (its window closed) takes its popups with it: the
    // send stops waiting for them.
    QObject::connect(context, &QObject::destroyed, host, [guard = QPointer<WalletSendHostBase>(host)] {
        // The guard is tested before each signal because any of them can resume a waiting
        // coroutine, and that coroutine may drop the last reference to the host.
        if (guard)
            emit guard->choiceClosed(QString());
        if (guard)
            emit guard->pageClosed();
        if (guard)
            emit guard->alertClosed();
    });
    return std::unique_ptr<WalletSendHostBase>(host);
}

QString currentNetworkType(Resolver &resolver)
{
    const auto ever = ChatWalletSend::everAccountOf(resolver);
    return ever ? ever->networkType() : QString();
}

} // namespace

// The resolver is kept as a bare pointer and is not owned, so it has to outlive the sends that go
// through these screens.
QmlWalletSendScreens::QmlWalletSendScreens(Resolver *resolver, std::shared_ptr<sendeth::UnsettledTransfers> unsettled,
                                           QString networkType)
    : m_resolver(resolver), m_unsettled(std::move(unsettled)), m_networkType(std::move(networkType))
{
}

// Gives none when the context is gone, the host does not load, no kind is chosen or the page ends
// without a result. After the first wait it uses only its locals, its parameters and static
// functions, so the screens object itself is no longer touched.
QCoro::Task<std::optional<WalletSendResult>> QmlWalletSendScreens::open(QPointer<QObject> context,
                                                                        WalletSendRequest request)
{
    // What the rest needs, before any wait.
    Resolver *resolver = m_resolver;
    // A copy of the pointer, so the set stays alive through the waits whatever happens to the
    // screens object.
    const auto unsettled = m_unsettled;
    const QString networkType = m_networkType;
    if (!context)
        co_return std::nullopt;
    // Shared rather than unique: the coroutine of the chosen kind takes its own reference and so
    // keeps the host through its waits.
    std::shared_ptr<WalletSendHostBase> host = makeHost(context);
    if (!host)
        co_return std::nullopt;
    std::optional<SelectWalletAccountType> kind;
    // With a single kind there is nothing to choose and the popup is skipped. Every other size, an
    // empty list included, goes through the choice.
    if (request.kinds.size() == 1) {
        kind = request.kinds.front();
        // A page opened directly is titled with the user id.
        request.displayName.clear();
    } else {
        // The host is the parent, so the choice model needs no other owner and goes when the host
        // goes.
        auto *choice = new WalletSendSelectAccountModel(request.kinds, networkType, host.get());
        QMetaObject::invokeMethod(host.get(), "openChoice", Q_ARG(QVariant, QVariant::fromValue(context.data())),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(choice)));
        // The signal's argument is the name of the chosen kind. When the screen is destroyed,
        // makeHost emits it with a null string, which ends this wait too.
        const QString chosen = co_await qCoro(host.get(), &WalletSendHostBase::choiceClosed);
        kind = accountTypeFromName(chosen);
    }
    // The screen may have gone during the choice. Then no page is opened, even if a kind came
    // back.
    if (!kind || !context)
        co_return std::nullopt;
    // A kind without an entry in the recipient map still opens its page, with an empty
    // destination.
    const QString destination = request.recipient.contains(*kind) ? request.recipient.at(*kind) : QString();
    if (*kind == SelectWalletAccountType::ethereum)
        co_return co_await openEthereum(host, context, resolver, unsettled, request, destination);
    if (*kind == SelectWalletAccountType::tron)
        co_return co_await openTron(host, context, resolver, request, destination);
    if (*kind == SelectWalletAccountType::ever)
        co_return co_await openEver(host, context, resolver, request, destination);
    co_return std::nullopt;
}

void QmlWalletSendScreens::showSelfNoWallet(QObject *context) { call(context, "showSelfNoWallet", {}); }

void QmlWalletSendScreens::showUserNoWallet(QObject *context, const QString &name)
{
    call(context, "showUserNoWallet", S().wallet_send_user_no_wallet(name));
}

QObject *QmlWalletSendScreens::windowOf(QObject *context) const
{
    auto *item = qobject_cast<QQuickItem *>(context);
    if (!item)
        return nullptr;
    // When no root navigator is found above the item, the item itself still counts if it is a
    // navigator. Anything else gives null.
    if (nav::Navigator *root = nav::Navigator::rootOf(item))
        return root;
    return qobject_cast<nav::Navigator *>(item);
}

void QmlWalletSendScreens::showPostFailed(QObject *context, TransferPost *post)
{
    qCWarning(lcChatWalletSend) << "the transfer went out; its room event waits for a retry";
    QObject *window = windowOf(context);
    QObject *over = context;
    // runSend passes the window itself once the chat screen has gone, and the alert is then shown
    // over the window's current page. The static_cast holds because windowOf returns a Navigator
    // or null.
    if (window && window == context)
        over = static_cast<nav::Navigator *>(window)->currentItem();
    if (!over) {
        qCWarning(lcChatWalletSend) << "no page in the window to show the failed report over";
        return;
    }
    // The owner and the item shown over differ on purpose: the host belongs to the window, while
    // the alert is placed over the page.
    WalletSendHostBase *shown = alertHost(window ? window : context);
    if (!shown)
        return;
    QMetaObject::invokeMethod(shown, "showPostFailed", Q_ARG(QVariant, QVariant::fromValue(over)),
                              Q_ARG(QVariant, QVariant::fromValue<QObject *>(post)));
}

WalletSendHostBase *QmlWalletSendScreens::alertHost(QObject *owner)
{
    auto host = makeHost(owner);
    if (!host)
        return nullptr;
    // The alert's views come from the host: it stays until the alert goes,
    // or goes with its owner.
    WalletSendHostBase *shown = host.release();
    shown->setParent(owner);
    // The deletion is deferred because the host is still emitting the signal being handled. If the
    // owner is destroyed first, it deletes the host as its child, and Qt drops the pending
    // deletion.
    QObject::connect(shown, &WalletSendHostBase::alertClosed, shown, &QObject::deleteLater);
    return shown;
}

// The QML function is looked up by name at run time, so its name and its number of parameters must
// match the host's QML; the compiler does not check this.
void QmlWalletSendScreens::call(QObject *context, const char *function, const QString &text)
{
    WalletSendHostBase *shown = alertHost(context);
    if (!shown)
        return;
    // The test is for null, not for empty: a default QString means that the function takes no
    // text, while an empty but non-null text is still passed as the second argument.
    if (text.isNull())
        QMetaObject::invokeMethod(shown, function, Q_ARG(QVariant, QVariant::fromValue(context)));
    else
        QMetaObject::invokeMethod(shown, function, Q_ARG(QVariant, QVariant::fromValue(context)),
                                  Q_ARG(QVariant, text));
}

QCoro::Task<QVariant> QmlWalletSendScreens::showPage(std::shared_ptr<WalletSendHostBase> host,
                                                     QPointer<QObject> context, const char *function, QObject *model,
                                                     WalletSendSession *session)
{
    // Shared with the handler below, which writes into it; the value stays null if the session
    // never reports a finish.
    auto result = std::make_shared<QVariant>();
    // Connected before the page is opened, so a finish reported early is not missed. The host as
    // receiver ends the connection when the host goes.
    QObject::connect(session, &WalletSendSession::finished, host.get(),
                     [result](const QVariant &value) { *result = value; });
    QMetaObject::invokeMethod(host.get(), function, Q_ARG(QVariant, QVariant::fromValue(context.data())),
                              Q_ARG(QVariant, QVariant::fromValue(model)));
    co_await qCoro(host.get(), &WalletSendHostBase::pageClosed);
    // A transfer confirmed before the popup closed still comes back through
    // the session; the caller keeps the model until the session lets go.
    if (!session->isReleased() && (session->isBusy() || session->hasSucceeded()))
        co_await qCoro(session, &WalletSendSession::released);
    co_return *result;
}

// The parameters are taken by value because the coroutine outlives the call's arguments once it
// suspends; references could dangle after the first wait.
QCoro::Task<std::optional<WalletSendResult>> QmlWalletSendScreens::openEthereum(
    std::shared_ptr<WalletSendHostBase> host, QPointer<QObject> context, Resolver *resolver,
    std::shared_ptr<sendeth::UnsettledTransfers> unsettled, WalletSendRequest request, QString destination)
{
    // This local keeps the account alive while the page is up, as the model gets only a raw
    // pointer to it.
    auto account = resolver->resolve<EthereumAccountProvider>();
    auto preferences = resolver->resolveOrNull<QSettings>();
    // Without preferences in the scope the default settings supply the endpoint and the assets
    // base.
    const ChainSettings settings = preferences ? ChainSettings::fromPreferences(*preferences) : ChainSettings();
    // The send repository over the Ethereum endpoint of the settings; one
    // registered in the scope stands in for it.
    std::shared_ptr<sendeth::IWalletSendEthereumRepository> repository =
        resolver->resolveOrNull<sendeth::IWalletSendEthereumRepository>();
    if (!repository) {
        // A registered Ethereum repository is reused for the chain access; only without one is a
        // new one made from the settings. The node for sending is built here in either case.
        std::shared_ptr<IEthereumRepository> ethereum = resolver->resolveOrNull<IEthereumRepository>();
        if (!ethereum)
            ethereum = std::make_shared<EthereumRepository>(settings);
        auto node = std::make_shared<sendeth::EthereumSendNode>(std::make_shared<chains::HttpJsonRpcTransport>(
            std::make_shared<chains::ChainHttp>(), settings.ethereumEndpoint(), settings.ethereumProjectId));
        // This repository is made anew for each send, so what must be remembered from one send to
        // the next lives in the shared set of unsettled transfers given to it.
        repository = std::make_shared<sendeth::WalletSendEthereumRepository>(
            ethereum, node, resolver->resolve<IWalletCurrentAccount>(), resolver->resolve<IWalletSeedSource>(),
            std::move(unsettled));
    }
    sendeth::WalletSendEthereumViewModel::Page page{account->addressText(), destination, request.userId,
                                                    request.displayName, settings.ethereumAssetsBase()};
    // The model is the host's child: it stays until its session lets go.
    auto *model = new sendeth::WalletSendEthereumViewModel(repository, account.get(), page, host.get());
    WalletSendSession *session = model->session();
    QObject *shown = model;
    const QVariant result = co_await showPage(host, context, "openEthereum", shown, session);
    co_return ethereumResultFrom(result, destination);
}

QCoro::Task<std::optional<WalletSendResult>> QmlWalletSendScreens::openEver(
    std::shared_ptr<WalletSendHostBase> host, QPointer<QObject> context, Resolver *resolver, WalletSendRequest request,
    QString destination)
{
    const auto pages = resolver->resolveOrNull<walletsend::WalletSendEverPages>();
    const auto ever = ChatWalletSend::everAccountOf(*resolver);
    const auto account = ever ? ever->currentAccount() : std::nullopt;
    // Either part can be missing by now, since the account is read afresh here and not taken from
    // the time the kind was offered.
    if (!pages || !account)
        co_return std::nullopt;
    std::shared_ptr<walletsend::WalletSendEverPageModel> model;
    QString refusal;
    // A co_await is not allowed inside a catch block, so the message is only stored here and shown
    // further down.
    try {
        model = pages->make({*account, destination, request.displayName, request.userId, request.withNft});
    } catch (const std::exception &error) {
        refusal = QString::fromUtf8(error.what());
    }
    // Reached after an exception and also when make returns null without one; the refusal text is
    // then empty.
    if (!model) {
        // A wallet kind that cannot sign: nothing to fill in, nothing sent.
        qCWarning(lcChatWalletSend) << "the Everscale/Venom send cannot start:" << refusal;
        QMetaObject::invokeMethod(host.get(), "showError", Q_ARG(QVariant, QVariant::fromValue(context.data())),
                                  Q_ARG(QVariant, refusal));
        // The wait keeps the host in this frame until the alert closes. Returning at once could
        // drop the host together with the alert's views.
        co_await qCoro(host.get(), &WalletSendHostBase::alertClosed);
        co_return std::nullopt;
    }
    WalletSendSession *session = model->session();
    QObject *shown = model.get();
    const QVariant result = co_await showPage(host, context, "openEver", shown, session);
    co_return everResultFrom(result);
}

QCoro::Task<std::optional<WalletSendResult>> QmlWalletSendScreens::openTron(
    std::shared_ptr<WalletSendHostBase> host, QPointer<QObject> context, Resolver *resolver, WalletSendRequest request,
    QString destination)
{
    auto account = resolver->resolve<TronAccountProvider>();
    // Unlike the Ethereum model, this one is not a child of the host. The shared pointer in this
    // frame keeps it until showPage has seen the session let go.
    std::shared_ptr<WalletSendTronPageModel> model = createWalletSendTronPage(
        *resolver, {account->addressText(), destination, request.userId, request.displayName});
    WalletSendSession *session = model->session();
    QObject *shown = model.get();
    const QVariant result = co_await showPage(host, context, "openTron", shown, session);
    co_return tronResultFrom(result, destination);
}

namespace {

// The default client source. The QPointer lets runSend notice that the client went away while the
// popup was open.
QPointer<matrix::MatrixClient> activeClient(Resolver &resolver)
{
    const auto matrix = resolver.resolveOrNull<Matrix>();
    return matrix ? matrix->client() : nullptr;
}

// Taking the manager by value keeps it alive in the coroutine frame for the whole send, as the
// callers drop their own pointer right after the start.
QCoro::Task<> runSend(std::shared_ptr<WalletSendManager> manager, QPointer<QObject> context,
                      QPointer<matrix::MatrixClient> client, QString roomId, QString userId, QString displayName,
                      bool withNft, QString threadRoot, QString threadLast, QString donatedEventId)
{
    // The user may leave the chat while the popup works: a failed report is
    // then shown over the window the chat was in.
    const QPointer<QObject> window(manager->windowOf(context));
    const std::optional<WalletSendResult> result = co_await manager->send(context, displayName, userId, withNft);
    // No result means there is nothing to report, and without the client there is no way to post a
    // report.
    if (!result || !client)
        co_return;
    // The money moved: the report goes out even when the screen closed.
    QObject *where = context ? context.data() : window.data();
    // An empty event id marks an ordinary transfer, and only that path uses the thread ids.
    // `where` is null when both the screen and the window are gone; the report is handed on all
    // the same.
    if (donatedEventId.isEmpty())
        manager->sendMessage(where, client, roomId, *result, threadRoot, threadLast);
    else
        manager->sendDonate(where, client, roomId, donatedEventId, *result);
}

} // namespace

ChatWalletSend::ChatWalletSend(std::shared_ptr<sendeth::UnsettledTransfers> unsettled, ClientSource client)
    : m_unsettled(std::move(unsettled)), m_client(client ? std::move(client) : ClientSource(activeClient))
{
}

std::unique_ptr<WalletSendManager> ChatWalletSend::managerFor(Resolver &resolver) const
{
    WalletSendManager::Sources sources;
    // The one service a manager cannot do without. The others may be missing, and their source
    // then gives no account or address.
    sources.registry = resolver.resolveOrNull<ISynapseEverRepository>();
    if (!sources.registry)
        return nullptr;
    // The Everscale/Venom kind needs the wallet's send popups and a current
    // account.
    // Held for the manager's life: the live account only reads the wallet
    // layer's objects, which it does not keep.
    const std::shared_ptr<IEverSendAccount> ever =
        resolver.resolveOrNull<walletsend::WalletSendEverPages>() ? everAccountOf(resolver) : nullptr;
    sources.hasCurrentAccount = [ever] { return ever && ever->currentAccount().has_value(); };
    // Held weakly, so the manager does not prolong the life of the providers. Each call below
    // locks the provider anew and gives none once it has gone.
    const std::weak_ptr<EthereumAccountProvider> ethereum = resolver.resolveOrNull<EthereumAccountProvider>();
    const std::weak_ptr<TronAccountProvider> tron = resolver.resolveOrNull<TronAccountProvider>();
    sources.ethereumAddress = [ethereum]() -> std::optional<QString> {
        const auto account = ethereum.lock();
        return account ? account->addressString() : std::nullopt;
    };
    sources.tronAddress = [tron]() -> std::optional<QString> {
        const auto account = tron.lock();
        return account ? account->addressString() : std::nullopt;
    };
    // Read once and then fixed, unlike the addresses: the manager and the screens work with the
    // same network for the whole send, even if the transport changes meanwhile.
    const QString networkType = currentNetworkType(resolver);
    sources.networkType = [networkType] { return networkType; };
    if (const auto preferences = resolver.resolveOrNull<QSettings>())
        sources.settings = WalletSendSettings::fromPreferences(*preferences);
    // The screens store the resolver's address, so the resolver must outlive the manager returned
    // here.
    return std::make_unique<WalletSendManager>(
        std::move(sources), std::make_shared<QmlWalletSendScreens>(&resolver, m_unsettled, networkType));
}

namespace {

// The live wallet layer: the account provider's current account and the
// hub's current transport.
class LiveEverSendAccount final : public IEverSendAccount {
public:
    LiveEverSendAccount(std::weak_ptr<kestrom::AccountProvider> accounts, std::weak_ptr<kestrom::KestromRepository> hub)
        : m_accounts(std::move(accounts)), m_hub(std::move(hub))
    {
    }
    std::optional<walletcore::keystore::KeyAccount> currentAccount() const override
    {
        const auto accounts = m_accounts.lock();
        return accounts ? accounts->currentAccount() : std::nullopt;
    }
    QString networkType() const override
    {
        // Without a running transport the account cannot send: the type is
        // then unknown and its kind is never offered.
        const auto hub = m_hub.lock();
        if (!hub || !hub->transports().hasTransport())
            return {};
        const auto current = hub->transports().currentTransport();
        // Both the transport and its network are tested, as either can be null; the type is then
        // empty as well.
        return current && current->network ? current->network->networkType() : QString();
    }

private:
    std::weak_ptr<kestrom::AccountProvider> m_accounts;
    std::weak_ptr<kestrom::KestromRepository> m_hub;
};

} // namespace

std::shared_ptr<IEverSendAccount> makeLiveEverSendAccount(std::shared_ptr<kestrom::AccountProvider> accounts,
                                                          std::shared_ptr<kestrom::KestromRepository> hub)
{
    return std::make_shared<LiveEverSendAccount>(std::move(accounts), std::move(hub));
}

std::shared_ptr<IEverSendAccount> ChatWalletSend::everAccountOf(Resolver &resolver)
{
    auto registered = resolver.resolveOrNull<IEverSendAccount>();
    // The wallet layer registers it with the send popups: a scope with the
    // popups and without it is wired wrongly, and every send would say the
    // user has no wallet.
    if (!registered && resolver.resolveOrNull<walletsend::WalletSendEverPages>())
        qCCritical(lcChatWalletSend) << "the wallet's send popups are registered without IEverSendAccount:"
                                     << "the Everscale/Venom account cannot be offered";
    return registered;
}

void ChatWalletSend::sendMoney(QObject *context, QString roomId, QString userId, QString displayName,
                               QString threadRootEventId, QString threadLastEventId)
{
    Resolver *resolver = ResolverScope::find(context);
    std::shared_ptr<WalletSendManager> manager = resolver ? managerFor(*resolver) : nullptr;
    if (!manager)
        return;
    // The empty last argument makes runSend post an ordinary transfer message. A QCoro task starts
    // at once and runs on after its Task object is dropped, so nobody has to keep `running`.
    auto running = runSend(manager, context, m_client(*resolver), roomId, userId, displayName, true,
                           threadRootEventId, threadLastEventId, {});
    Q_UNUSED(running);
}

void ChatWalletSend::donate(QObject *context, QString roomId, QString eventId, QString senderId, QString displayName)
{
    Resolver *resolver = ResolverScope::find(context);
    std::shared_ptr<WalletSendManager> manager = resolver ? managerFor(*resolver) : nullptr;
    if (!manager)
        return;
    // NFTs are left out with `false`, matching donationContent, which has no content for them. The
    // thread ids stay empty because the donation refers to the event itself.
    auto running =
        runSend(manager, context, m_client(*resolver), roomId, senderId, displayName, false, {}, {}, eventId);
    Q_UNUSED(running);
}

void registerChatWalletSend(DiContainer &container)
{
    // The set is made here and not in managerFor, so that every manager of this singleton passes
    // on the same one.
    container.registerSingleton<IChatWalletSend>(
        std::make_shared<ChatWalletSend>(std::make_shared<sendeth::UnsettledTransfers>()));
}

} // namespace quelt::sendmanager
