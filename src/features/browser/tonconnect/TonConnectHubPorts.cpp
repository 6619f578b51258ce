/*
 * Connects the TON Connect sheets to the wallet layer by filling a set of callbacks and stream
 * pointers. Connect calls go on to the connector, account lookups turn the current address into a
 * connectable account or a reason why there is none, and a dApp's messages become one signed
 * transfer that is sent. The lookups and the transfer are coroutines that take their shared
 * pointers by value, so the objects stay alive while a step is suspended. The transfer reports
 * failure by throwing, and the sheets catch that.
 */
#include "TonConnectHubPorts.h"

#include "DiContainer.h"
#include "KestromRepository.h"
#include "TonWalletRepositoryImpl.h"
#include "TransportRepositoryImpl.h"
#include "network/CommonTransportStrategy.h"
#include "tonconnect/AppLinksService.h"
#include "tonconnect/HubTonConnectWallet.h"
#include "transfer/WalletFeeService.h"

#include <BigInt.h>
#include <abi/TonWallet.h>

namespace quelt::browser {

namespace {

// Just two network ids count as TON here: -239 gives mainnet and -3 gives testnet. Having no
// network, a network not marked as TON, or another id gives nullopt, which currentAccount turns
// into noTonNetwork.
std::optional<tc::TonNetwork> networkOf(const tc::HubTonConnectWallet &wallet)
{
    const auto network = wallet.currentNetwork();
    if (!network || !network->isTon)
        return std::nullopt;
    if (network->networkId == -239)
        return tc::TonNetwork::mainnet;
    if (network->networkId == -3)
        return tc::TonNetwork::testnet;
    return std::nullopt;
}

// Checks the network before the address, so a user who is on another network and also has no
// wallet is told about the network. A missing identity, or key data that yields no account, is
// reported as noTonWallet.
QCoro::Task<tc::ConnectAccountLookup> currentAccount(std::shared_ptr<tc::HubTonConnectWallet> wallet,
                                                    std::optional<walletcore::Address> address)
{
    const std::optional<tc::TonNetwork> network = networkOf(*wallet);
    if (!network)
        co_return tc::ConnectUnavailable::noTonNetwork;
    if (!address)
        co_return tc::ConnectUnavailable::noTonWallet;
    const auto identity = co_await wallet->walletIdentity(*address);
    if (!identity)
        co_return tc::ConnectUnavailable::noTonWallet;
    std::optional<tc::ConnectAccount> account = tc::connectAccountOf(
        *address, *network, identity->publicKey.publicKey(), identity->walletType, identity->workchain);
    if (!account)
        co_return tc::ConnectUnavailable::noTonWallet;
    co_return std::move(*account);
}

// Works in a fixed order: check the wallet and its limits, convert the messages, prepare, sign the
// hash, attach the signature, send. A throw at an earlier step means nothing was sent, and
// runApprove then keeps the sheet open for another try.
QCoro::Task<tc::SignedMessage> signAndSend(std::shared_ptr<kestrom::KestromRepository> hub,
                                           std::shared_ptr<tc::HubTonConnectWallet> wallet,
                                           tc::TonAppConnectionRemote connection, tc::TransactionPayload payload,
                                           QString password)
{
    const walletcore::Address address = connection.walletAddress;
    const auto identity = co_await wallet->walletIdentity(address);
    if (!identity)
        throw std::runtime_error("the connection's wallet is gone");
    // The message limit depends on the wallet kind, so the stored type tag has to be resolved
    // first. An unknown tag ends in the same error as too many messages.
    const auto kind = walletcore::abi::TonWallet::fromTag(identity->walletType.toStdString());
    if (!kind || std::size_t(payload.messages.size()) > walletcore::abi::TonWallet::maxMessages(*kind))
        throw std::runtime_error("more messages than the wallet takes");
    std::vector<kestrom::TonWalletTransferParams> params;
    // The sum of all amounts, needed because the send below takes a single figure: messages of
    // 1000000000 and 500000000 give 1500000000.
    auto total = kestrom::toMinorUnits(walletcore::BigInt());
    for (const tc::TransactionPayloadMessage &message : payload.messages) {
        const std::optional<walletcore::BigInt> amount = walletcore::BigInt::parse(message.amount.toStdString());
        if (!amount)
            throw std::runtime_error("an amount is no number");
        kestrom::TonWalletTransferParams transfer;
        transfer.destination = message.address;
        transfer.amount = *amount;
        // Raw addresses carry no flag; a dApp that wants a bounce back gives
        // the bounceable form, which the reader keeps apart.
        transfer.bounce = false;
        transfer.body = message.payload;
        transfer.stateInit = message.stateInit;
        params.push_back(std::move(transfer));
        total = total + kestrom::toMinorUnits(*amount);
    }
    const walletcore::PublicKey publicKey = identity->publicKey;
    // The params are moved away here; later steps read the original payload instead.
    kestrom::UnsignedMessage made = co_await hub->tonWallets().prepareTransfer(address, std::move(params), publicKey);
    const kestrom::SharedStrategy strategy = hub->transports().currentTransport();
    const std::optional<std::int32_t> signatureId = co_await strategy->transport->getSignatureId();
    // The message gives its hash as hex text, while signing works on the raw bytes.
    const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(made.hash()));
    walletcore::keystore::SignInputAuth auth = walletcore::keystore::SignInputAuthPassword{password};
    const walletcore::keystore::SeedList seeds = hub->seedList();
    const QString signature = co_await seeds.sign(hub->keyStore().native(), hash, publicKey, auth, signatureId);
    // The unsigned message has to live until it has taken the signature; nothing after the dispose
    // uses it.
    tc::SignedMessage signedMessage = made.sign(signature.toStdString());
    made.dispose();
    // One address stands for the whole transfer, however many messages it has. Reading the first
    // is valid because isBuildable turns away an empty list before a sheet is made.
    const walletcore::Address destination = payload.messages.first().address;
    co_await hub->tonWallets().sendUnawaited(address, kestrom::toBigInt(total), destination, signedMessage);
    co_return signedMessage;
}

} // namespace

// Leaves openPage unset, which TonConnectSheets tests for before it calls. A caller that wants
// page links opened sets it on the result.
std::shared_ptr<TonConnectWalletPorts> makeTonConnectHubPorts(DiContainer &wallet,
                                                             std::shared_ptr<kestrom::KestromRepository> hub,
                                                             std::function<std::optional<walletcore::Address>()> current)
{
    auto links = wallet.resolve<tc::AppLinksService>();
    auto service = wallet.resolve<tc::TonConnectService>();
    auto connector = wallet.resolve<tc::TonConnectConnector>();
    auto view = std::make_shared<tc::HubTonConnectWallet>(*hub);
    auto ports = std::make_shared<TonConnectWalletPorts>();
    // Raw pointers into the two services; the returned pointer's deleter keeps those services
    // alive. A plain copy of the struct does not, so the returned pointer has to be kept as long
    // as the copy is used.
    ports->links = &links->linksStream();
    ports->requests = &service->uiEvents();
    ports->prepare = [connector](tc::ConnectQuery query) { return connector->prepare(std::move(query)); };
    ports->allow = [connector](tc::ConnectPrompt prompt, tc::ConnectAccount account) {
        // This lambda captures nothing and gets its values as parameters, which are copied into
        // the coroutine's frame. Captures would be lost with the temporary lambda while the
        // coroutine is still suspended.
        return [](std::shared_ptr<tc::TonConnectConnector> c, tc::ConnectPrompt p,
                  tc::ConnectAccount a) -> QCoro::Task<void> { co_await c->approve(std::move(p), std::move(a)); }(
            connector, std::move(prompt), std::move(account));
    };
    ports->reject = [connector](tc::ConnectPrompt prompt) { return connector->reject(std::move(prompt)); };
    ports->refuse = [connector](tc::ConnectPrompt prompt, tc::ConnectUnavailable why) {
        return connector->refuse(std::move(prompt), why);
    };
    // The address is asked for on each call, so a prompt names the wallet that is current at that
    // moment and not the one at setup.
    ports->account = [view, current] { return currentAccount(view, current()); };
    ports->signAndSend = [hub, view](tc::TonAppConnectionRemote connection, tc::TransactionPayload payload,
                                     QString password) {
        return signAndSend(hub, view, std::move(connection), std::move(payload), std::move(password));
    };
    ports->now = [view] { return view->now(); };
    // The streams' owners live as long as the ports.
    return std::shared_ptr<TonConnectWalletPorts>(ports.get(), [ports, links, service](TonConnectWalletPorts *) {});
}

} // namespace quelt::browser
