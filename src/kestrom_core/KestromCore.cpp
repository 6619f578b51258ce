#include "KestromCore.h"

#include "CoreSubscriptions.h"
#include "CoreWallets.h"

#include <Boc.h>
#include <CellBuilder.h>
#include <ContractRecords.h>
#include <StateImage.h>
#include <TlbRecords.h>
#include <StdAddress.h>
#include <abi/AbiUtilities.h>
#include <abi/EverWallet.h>
#include <abi/MultisigWallet.h>
#include <abi/TonWallet.h>
#include <abi/WalletCustodians.h>
#include <keystore/OffThread.h>
#include <keystore/Signing.h>

#include <QByteArray>

namespace quelt::kestrom {

using walletcore::NotSupported;
using walletcore::WalletCoreError;
using walletcore::abi::AbiUtilities;

namespace {

// Every failure leaves the core as WalletCoreError (or one of its
// subclasses, unchanged), carrying the core's message.
template <typename F>
auto guarded(F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const WalletCoreError &) {
        throw;
    } catch (const std::exception &e) {
        throw WalletCoreError(e.what());
    }
}

// The same for a task: what a network reader or the engine throws leaves
// the core as WalletCoreError.
template <typename T>
QCoro::Task<T> guardedTask(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            co_return co_await std::move(task);
    } catch (const WalletCoreError &) {
        throw;
    } catch (const std::exception &e) {
        throw WalletCoreError(e.what());
    }
}

template <typename F>
auto onWorker(F work)
{
    return walletcore::keystore::offThread([work = std::move(work)]() mutable { return guarded(work); });
}

std::string rawText(const Address &address) { return address.toRaw().toStdString(); }

std::optional<std::string> rawText(const std::optional<Address> &address)
{
    return address ? std::optional(rawText(*address)) : std::nullopt;
}

std::int64_t timeoutMs(std::int64_t seconds)
{
    if (seconds <= 0 || seconds > 24 * 3600)
        throw WalletCoreError("Message timeout out of range");
    return seconds * 1000;
}

// ABI version of cell packing when the caller names none.
constexpr const char *kDefaultAbiVersion = "2.2";

void requireKind(CoreHandle handle, std::initializer_list<HandleKind> kinds)
{
    for (const HandleKind kind : kinds)
        if (handle.kind == kind)
            return;
    throw CoreReleasedError(std::string("Not a handle of this kind: ") + handleKindName(handle.kind));
}

} // namespace

KestromCore::KestromCore(walletcore::abi::MessageClock &clock) : clock_(clock) {}

KestromCore::~KestromCore() = default;

bool KestromCore::carriesWalletType(const WalletType &walletType)
{
    using namespace walletcore;
    switch (walletType.index()) {
    case WalletTypeMember::multisig:
        return abi::MultisigWallet::isCarried(walletType.get<WalletTypeMember::multisig>());
    case WalletTypeMember::everWallet:
        return true;
    default:
        if (const auto kind = abi::TonWallet::fromTag(walletType.type().toStdString()))
            return abi::TonWallet::hasCode(*kind);
        return false;
    }
}

void KestromCore::requireCarriedWalletType(const WalletType &walletType)
{
    if (carriesWalletType(walletType))
        return;
    std::string subject = "The wallet type " + walletType.type().toStdString();
    if (walletType.index() == walletcore::WalletTypeMember::multisig)
        subject += std::string(" ") + walletcore::multisigTypeName(walletType.get<walletcore::WalletTypeMember::multisig>());
    throw NotSupported(subject);
}

void KestromCore::noSuchObject(CoreHandle handle)
{
    throw CoreReleasedError(std::string("No ") + handleKindName(handle.kind) + " with this handle");
}

void KestromCore::release(CoreHandle handle) noexcept
{
    if (handle.kind == HandleKind::unsignedMessage) {
        unsignedMessages_.erase(handle.id);
    } else if (handle.kind == HandleKind::transport) {
        transports_.erase(handle.id);
    } else if (const auto it = subscriptions_.find(handle.id);
               it != subscriptions_.end() && it->second->kind == handle.kind) {
        // A poll still running sees the flag and reports nothing more.
        it->second->released = true;
        subscriptions_.erase(it);
    }
}

CoreHandle KestromCore::addTransport(std::function<walletcore::transport::ChainReader &()> reader)
{
    const CoreHandle handle{HandleKind::transport, nextId_++};
    transports_.emplace(handle.id, std::move(reader));
    return handle;
}

// --- Utilities -----------------------------------------------------------

bool KestromCore::checkAddress(const std::string &address) { return walletcore::validateAddress(address); }

std::string KestromCore::repackAddress(const std::string &address)
{
    return guarded([&] { return walletcore::repackAddress(address); });
}

bool KestromCore::checkPublicKey(const std::string &publicKey)
{
    try {
        (void)walletcore::abi::parsePublicKey(publicKey);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

Address KestromCore::computeTonWalletAddress(const PublicKey &publicKey, const WalletType &walletType, int workchain)
{
    requireCarriedWalletType(walletType);
    return guarded([&] {
        return Address(QString::fromStdString(AbiUtilities::computeTonWalletAddress(
            publicKey.publicKey().toStdString(), walletType.toJson().dump(), workchain)));
    });
}

std::array<std::string, 3> KestromCore::getExpectedAddress(const std::string &tvc, const std::string &abi, int workchain,
                                                           const std::optional<PublicKey> &publicKey,
                                                           const std::string &initData)
{
    return guarded([&] {
        return AbiUtilities::getExpectedAddress(
            abi, initData, publicKey ? std::optional(publicKey->publicKey().toStdString()) : std::nullopt, tvc,
            workchain);
    });
}

std::string KestromCore::getBocHash(const std::string &boc)
{
    return guarded([&] { return walletcore::bocHash(boc); });
}

std::pair<std::string, std::string> KestromCore::packIntoCell(const std::string &params, const std::string &tokens,
                                                              const std::optional<std::string> &abiVersion)
{
    return guarded([&] { return AbiUtilities::packIntoCell(abiVersion.value_or(kDefaultAbiVersion), params, tokens); });
}

std::string KestromCore::unpackFromCell(const std::string &params, const std::string &boc, bool allowPartial,
                                        const std::optional<std::string> &abiVersion)
{
    return guarded(
        [&] { return AbiUtilities::unpackFromCell(abiVersion.value_or(kDefaultAbiVersion), allowPartial, boc, params); });
}

std::pair<std::string, std::string> KestromCore::mergeTvc(const std::string &code, const std::string &data)
{
    return guarded([&] { return walletcore::mergeTvc(code, data); });
}

std::pair<std::string, std::string> KestromCore::codeToTvc(const std::string &code)
{
    return guarded([&] { return walletcore::codeToTvc(code); });
}

std::pair<std::optional<std::string>, std::optional<std::string>> KestromCore::splitTvc(const std::string &tvc)
{
    return guarded([&] { return walletcore::splitTvc(tvc); });
}

std::string KestromCore::extractPublicKey(const std::string &account)
{
    return guarded([&] { return AbiUtilities::extractPublicKey(account); });
}

std::optional<std::string> KestromCore::parseFullAccountBoc(const std::string &account)
{
    return guarded([&]() -> std::optional<std::string> {
        const auto cell = walletcore::Boc::fromBase64(account, walletcore::BocLimits::accountState());
        const auto parsed = walletcore::tlb::loadAccount(cell);
        if (!parsed)
            return std::nullopt;
        walletcore::FullContractState state;
        state.balance = parsed->balance.grams;
        // An account alone carries no block timings: its last transaction's
        // logical time and its last storage payment stand in for them.
        state.genTimings.genLt = QString::number(parsed->lastTransLt);
        state.genTimings.genUtime = parsed->lastPaid;
        walletcore::LastTransactionId last;
        last.isExact = false;
        last.lt = QString::number(parsed->lastTransLt);
        state.lastTransactionId = last;
        state.isDeployed = parsed->state == walletcore::tlb::Account::State::Active;
        if (state.isDeployed && parsed->stateInit && parsed->stateInit->code)
            state.codeHash = QString::fromStdString(parsed->stateInit->code->hashHex());
        state.boc = QString::fromStdString(account);
        return state.toJson().dump();
    });
}

std::pair<std::string, std::string> KestromCore::setCodeSalt(const std::string &code, const std::string &salt)
{
    return guarded([&] { return AbiUtilities::setCodeSalt(code, salt); });
}

std::optional<std::string> KestromCore::getCodeSalt(const std::string &code)
{
    return guarded([&] { return AbiUtilities::getCodeSalt(code); });
}

std::pair<std::optional<std::string>, std::string> KestromCore::unpackInitData(const std::string &abi,
                                                                               const std::string &data)
{
    return guarded([&] { return AbiUtilities::unpackInitData(abi, data); });
}

std::optional<std::string> KestromCore::unpackContractFields(const std::string &abi, const std::string &account)
{
    return guarded([&] { return AbiUtilities::unpackContractFields(account, abi); });
}

void KestromCore::updateClockOffset(std::int64_t offsetMs) { AbiUtilities::updateClockOffset(offsetMs, clock_); }

// --- Keys and phrases ----------------------------------------------------

bool KestromCore::verifySignature(const PublicKey &publicKey, const std::string &dataHash,
                                  const std::string &signature, std::optional<std::int32_t> signatureId)
{
    return walletcore::keystore::Signing::verifySignature(publicKey.publicKey(), QString::fromStdString(dataHash),
                                                          QString::fromStdString(signature), signatureId);
}

QStringList KestromCore::getHints(const QString &prefix) { return Mnemonic::getHints(prefix); }

QCoro::Task<Mnemonic::GeneratedKey> KestromCore::generateKey(MnemonicType type)
{
    return onWorker([type] { return Mnemonic::generateKey(type); });
}

QCoro::Task<Keypair> KestromCore::deriveFromPhrase(QString phrase, MnemonicType type)
{
    return onWorker([phrase = std::move(phrase), type] { return Mnemonic::deriveFromPhrase(phrase, type); });
}

// --- ABI and messages ----------------------------------------------------

std::string KestromCore::encodeInternalInput(const std::string &abi, const std::string &method, const std::string &input)
{
    return guarded([&] { return AbiUtilities::encodeInternalInput(abi, input, method); });
}

std::string KestromCore::encodeInternalMessage(const std::optional<Address> &source, const Address &destination,
                                               bool bounce, std::optional<bool> bounced,
                                               const std::optional<std::string> &stateInit,
                                               const std::optional<std::string> &body, const BigInt &amount)
{
    return guarded([&] {
        return AbiUtilities::encodeInternalMessage(amount.toString(), bounce, rawText(destination), body, bounced,
                                                   rawText(source), stateInit);
    });
}

std::optional<std::string> KestromCore::decodeInput(const std::string &body, const std::string &abi,
                                                    const std::string &method, bool internal)
{
    return guarded([&] { return AbiUtilities::decodeInput(abi, internal, body, method); });
}

std::optional<std::string> KestromCore::decodeOutput(const std::string &body, const std::string &abi,
                                                     const std::string &method)
{
    return guarded([&] { return AbiUtilities::decodeOutput(abi, body, method); });
}

std::optional<std::string> KestromCore::decodeEvent(const std::string &body, const std::string &abi,
                                                    const std::string &event)
{
    return guarded([&] { return AbiUtilities::decodeEvent(abi, event, body); });
}

std::optional<std::string> KestromCore::decodeTransaction(const std::string &transaction, const std::string &abi,
                                                          const std::optional<std::string> &method)
{
    return guarded([&] { return AbiUtilities::decodeTransaction(abi, transaction, method); });
}

std::string KestromCore::decodeTransactionEvents(const std::string &transaction, const std::string &abi)
{
    return guarded([&] { return AbiUtilities::decodeTransactionEvents(abi, transaction); });
}

std::optional<std::string> KestromCore::parseKnownPayload(const std::string &body)
{
    return guarded([&] { return AbiUtilities::parseKnownPayload(body); });
}

CoreHandle KestromCore::createExternalMessage(const Address &destination, const std::string &abi,
                                              const std::string &method, const std::optional<std::string> &stateInit,
                                              const std::string &input, const PublicKey &publicKey,
                                              std::int64_t timeoutSeconds)
{
    return keep(guarded([&] {
        return AbiUtilities::createExternalMessage(abi, rawText(destination), input, method,
                                                   publicKey.publicKey().toStdString(), stateInit,
                                                   timeoutMs(timeoutSeconds), clock_);
    }));
}

SignedMessage KestromCore::createExternalMessageWithoutSignature(const Address &destination, const std::string &abi,
                                                                 const std::string &method,
                                                                 const std::optional<std::string> &stateInit,
                                                                 const std::string &input, std::int64_t timeoutSeconds)
{
    return guarded([&] {
        return AbiUtilities::createExternalMessageWithoutSignature(abi, rawText(destination), input, method, stateInit,
                                                                   timeoutMs(timeoutSeconds), clock_);
    });
}

SignedMessage KestromCore::createRawExternalMessage(const Address &destination,
                                                    const std::optional<std::string> &stateInit,
                                                    const std::optional<std::string> &body, std::int64_t timeoutSeconds)
{
    return guarded([&] {
        return AbiUtilities::createRawExternalMessage(body, rawText(destination), stateInit, timeoutMs(timeoutSeconds),
                                                      clock_);
    });
}

// --- Unsigned messages ---------------------------------------------------

CoreHandle KestromCore::keep(std::unique_ptr<walletcore::abi::UnsignedMessage> message)
{
    return keep(std::make_unique<AbiCallMessage>(std::move(message)));
}

CoreHandle KestromCore::keep(std::unique_ptr<CoreUnsignedMessage> message)
{
    const CoreHandle handle{HandleKind::unsignedMessage, nextId_++};
    unsignedMessages_.emplace(handle.id, std::move(message));
    return handle;
}

CoreUnsignedMessage &KestromCore::unsignedMessage(CoreHandle handle)
{
    requireKind(handle, {HandleKind::unsignedMessage});
    const auto it = unsignedMessages_.find(handle.id);
    if (it == unsignedMessages_.end())
        noSuchObject(handle);
    return *it->second;
}

std::string KestromCore::unsignedMessageHash(CoreHandle message) { return unsignedMessage(message).hash(); }

std::uint32_t KestromCore::unsignedMessageExpireAt(CoreHandle message) { return unsignedMessage(message).expireAt(); }

CoreHandle KestromCore::refreshUnsignedMessage(CoreHandle message)
{
    auto &old = unsignedMessage(message);
    return keep(guarded([&] { return old.refreshed(); }));
}

SignedMessage KestromCore::signUnsignedMessage(CoreHandle message, const std::string &signature)
{
    auto &unsigned_ = unsignedMessage(message);
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(signature),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw WalletCoreError("Invalid signature");
    const std::vector<std::uint8_t> bytes(decoded.decoded.begin(), decoded.decoded.end());
    return guarded([&] { return unsigned_.sign(bytes); });
}

SignedMessage KestromCore::signUnsignedMessageFake(CoreHandle message)
{
    auto &unsigned_ = unsignedMessage(message);
    return guarded([&] { return unsigned_.signFake(); });
}

// --- Execution -----------------------------------------------------------

// These are plain functions handing back the worker's task: the work
// lambda owns copies of the arguments, and no coroutine frame of ours sits
// between (a lambda in a coroutine body that copies the coroutine's
// parameters is miscompiled by the compiler this builds with).

QCoro::Task<std::string> KestromCore::runLocal(std::string account, std::string abi, std::string method,
                                               std::string input, bool responsible,
                                               std::optional<std::int64_t> signatureId)
{
    const walletcore::abi::MessageClock *clock = &clock_;
    return onWorker([account = std::move(account), abi = std::move(abi), method = std::move(method),
                     input = std::move(input), responsible, signatureId, clock] {
        return AbiUtilities::runLocal(account, abi, input, method, responsible, signatureId, *clock);
    });
}

QCoro::Task<std::string> KestromCore::runGetter(std::string account, std::string abi, std::string getter,
                                                std::string params, std::optional<std::int64_t> signatureId)
{
    const walletcore::abi::MessageClock *clock = &clock_;
    return onWorker([account = std::move(account), abi = std::move(abi), getter = std::move(getter),
                     params = std::move(params), signatureId, clock] {
        return AbiUtilities::runGetter(account, abi, params, getter, signatureId, *clock);
    });
}

QCoro::Task<std::pair<std::string, std::string>>
KestromCore::executeLocal(std::string config, std::string account, std::string message, std::uint32_t unixTime,
                          bool disableSignatureCheck, std::int64_t globalId, std::optional<BigInt> overrideBalance)
{
    return onWorker([config = std::move(config), account = std::move(account), message = std::move(message), unixTime,
                     disableSignatureCheck, globalId, overrideBalance = std::move(overrideBalance)] {
        auto [newAccount, transaction] = AbiUtilities::executeLocal(account, config, disableSignatureCheck, globalId,
                                                                    message, overrideBalance, unixTime);
        return std::pair(std::move(newAccount), transaction.toJson().dump());
    });
}

QCoro::Task<std::string> KestromCore::computeStorageFee(std::string config, std::string account,
                                                        std::uint32_t unixTime, std::optional<bool> masterchain)
{
    return onWorker([config = std::move(config), account = std::move(account), unixTime, masterchain] {
        return AbiUtilities::computeStorageFee(account, config, masterchain, unixTime).toJson().dump();
    });
}

// --- Subscriptions -------------------------------------------------------
// Native-coin wallets and contracts are followed by the subscription engine
// (CoreSubscriptions.h). Token wallets and token-contract reads are not part
// of this core: on a held transport they are refused with NotSupported, on
// an unknown one with CoreReleasedError.

void KestromCore::notYetOnTransport(CoreHandle transport) const
{
    if (!transports_.contains(transport.id))
        noSuchObject(transport);
    throw NotSupported("Token wallets and token-contract reads");
}

walletcore::transport::ChainReader &KestromCore::readerOf(std::uint64_t transport) const
{
    const auto found = transports_.find(transport);
    if (found == transports_.end())
        throw CoreReleasedError("No transport with this handle");
    return guarded([&]() -> walletcore::transport::ChainReader & { return found->second(); });
}

std::shared_ptr<subscriptions::CoreSubscription> KestromCore::subscription(CoreHandle handle,
                                                                           std::initializer_list<HandleKind> kinds) const
{
    requireKind(handle, kinds);
    const auto it = subscriptions_.find(handle.id);
    if (it == subscriptions_.end() || it->second->kind != handle.kind)
        noSuchObject(handle);
    return it->second;
}

CoreHandle KestromCore::keepSubscription(std::shared_ptr<subscriptions::CoreSubscription> subscription)
{
    const CoreHandle handle{subscription->kind, nextId_++};
    subscriptions_.emplace(handle.id, std::move(subscription));
    return handle;
}

namespace {

walletcore::StdAddress accountAddress(const Address &address)
{
    const auto parsed = walletcore::StdAddress::parse(address.address().toStdString());
    if (!parsed)
        throw WalletCoreError("Invalid address");
    return *parsed;
}

// The account a subscription by address follows must be a wallet the
// program knows; it is read first.
QCoro::Task<void> identifyWallet(std::shared_ptr<subscriptions::CoreSubscription> s,
                                 walletcore::transport::ChainReader *reader)
{
    const walletcore::transport::AccountRead read = co_await reader->readAccount(s->address);
    if (!read.exists || !read.account)
        throw WalletCoreError("the wallet is not deployed");
    s->wallet = wallets::walletOfAccount(read.account, s->address);
}

std::int64_t expirationSeconds(const std::string &expiration)
{
    const auto parsed = walletcore::Expiration::fromJson(walletcore::parseJsonText(expiration, 8));
    const std::int64_t seconds = parsed.get<0>();
    if (seconds <= 0 || seconds > 24 * 3600)
        throw WalletCoreError("Message timeout out of range");
    return seconds;
}

// Built outside the coroutines that await them (see runLocal).
QCoro::Task<std::unique_ptr<CoreUnsignedMessage>> transferOnWorker(wallets::WalletIdentity wallet,
                                                                   std::string contractState, std::string publicKey,
                                                                   std::string params, std::int64_t timeoutMs,
                                                                   const walletcore::abi::MessageClock *clock)
{
    return onWorker([wallet = std::move(wallet), contractState = std::move(contractState),
                     publicKey = std::move(publicKey), params = std::move(params), timeoutMs, clock] {
        return wallets::prepareTransfer(wallet, walletcore::parseJsonText(contractState, 32), publicKey,
                                        walletcore::parseJsonText(params, 16), timeoutMs, *clock);
    });
}

QCoro::Task<std::pair<std::string, walletcore::Transaction>>
executeOnWorker(std::string account, std::string config, bool disableSignatureCheck, std::int64_t globalId,
                std::string message, std::optional<BigInt> overrideBalance, std::uint32_t unixTime)
{
    return onWorker([account = std::move(account), config = std::move(config), disableSignatureCheck, globalId,
                     message = std::move(message), overrideBalance = std::move(overrideBalance), unixTime] {
        return AbiUtilities::executeLocal(account, config, disableSignatureCheck, globalId, message, overrideBalance,
                                          unixTime);
    });
}

} // namespace

QCoro::Task<CoreHandle> KestromCore::subscribeTonWallet(CoreHandle transport, PublicKey publicKey, WalletType walletType,
                                                        int workchain, TonWalletCallbacks callbacks)
{
    requireCarriedWalletType(walletType);
    requireKind(transport, {HandleKind::transport});
    walletcore::transport::ChainReader &reader = readerOf(transport.id);
    auto s = std::make_shared<subscriptions::CoreSubscription>();
    s->kind = HandleKind::tonWallet;
    s->transport = transport.id;
    s->wallet = guarded([&] { return wallets::walletOfKey(publicKey.publicKey().toStdString(), walletType, workchain); });
    s->address = s->wallet->address;
    s->walletCallbacks = std::move(callbacks);
    co_await guardedTask(subscriptions::start(s, &reader, &clock_));
    co_return keepSubscription(std::move(s));
}

QCoro::Task<CoreHandle> KestromCore::subscribeTonWalletByAddress(CoreHandle transport, Address address,
                                                                 TonWalletCallbacks callbacks)
{
    requireKind(transport, {HandleKind::transport});
    walletcore::transport::ChainReader &reader = readerOf(transport.id);
    auto s = std::make_shared<subscriptions::CoreSubscription>();
    s->kind = HandleKind::tonWallet;
    s->transport = transport.id;
    s->address = accountAddress(address);
    s->walletCallbacks = std::move(callbacks);
    co_await guardedTask(identifyWallet(s, &reader));
    co_await guardedTask(subscriptions::start(s, &reader, &clock_));
    co_return keepSubscription(std::move(s));
}

QCoro::Task<std::string> KestromCore::tonWalletQuery(CoreHandle wallet, TonWalletQuery query)
{
    const auto s = subscription(wallet, {HandleKind::tonWallet});
    const auto &identity = *s->wallet;
    walletcore::Json answer;
    switch (query) {
    case TonWalletQuery::contractState:
        answer = s->state;
        break;
    case TonWalletQuery::pendingTransactions:
        answer = walletcore::Json::array();
        for (const auto &p : s->pending)
            answer.push_back(p.toJson());
        break;
    case TonWalletQuery::unconfirmedTransactions:
        answer = s->facts.unconfirmed;
        break;
    case TonWalletQuery::pollingMethod:
        answer = s->pending.empty() ? 0 : 1;
        break;
    case TonWalletQuery::custodians:
        answer = s->facts.custodians;
        break;
    case TonWalletQuery::details:
        answer = s->facts.details;
        break;
    case TonWalletQuery::address:
        answer = s->address.toRaw();
        break;
    case TonWalletQuery::publicKey:
        answer = identity.publicKey;
        break;
    case TonWalletQuery::workchain:
        answer = s->address.workchain;
        break;
    case TonWalletQuery::walletType:
        answer = identity.type.toJson();
        break;
    }
    co_return answer.dump();
}

QCoro::Task<CoreHandle> KestromCore::prepareTonWalletTransfer(CoreHandle wallet, std::string contractState,
                                                              PublicKey publicKey, std::string params,
                                                              std::string expiration)
{
    const auto s = subscription(wallet, {HandleKind::tonWallet});
    const std::int64_t seconds = guarded([&] { return expirationSeconds(expiration); });
    std::unique_ptr<CoreUnsignedMessage> message =
        co_await transferOnWorker(*s->wallet, std::move(contractState), publicKey.publicKey().toStdString(),
                                  std::move(params), seconds * 1000, &clock_);
    co_return keep(std::move(message));
}

QCoro::Task<std::pair<std::string, walletcore::Transaction>>
KestromCore::executeOnAccount(std::shared_ptr<subscriptions::CoreSubscription> s, SignedMessage message,
                              bool disableSignatureCheck, std::optional<BigInt> overrideBalance)
{
    walletcore::transport::ChainReader &reader = readerOf(s->transport);
    const walletcore::transport::AccountRead read = co_await guardedTask(reader.readAccount(s->address));
    const walletcore::transport::ConfigRead config = co_await guardedTask(reader.readConfig());
    const walletcore::BlockchainConfig network = guarded([&] { return walletcore::transport::blockchainConfigOf(config); });
    std::string account;
    if (read.exists && read.account) {
        account = walletcore::Boc::toBase64(read.account);
    } else {
        walletcore::CellBuilder none;
        none.storeBit(false);
        account = walletcore::Boc::toBase64(none.build());
    }
    const auto unixTime = std::uint32_t(clock_.nowMs() / 1000);
    co_return co_await executeOnWorker(std::move(account), network.config.toStdString(), disableSignatureCheck,
                                       network.globalId, std::move(message.boc), std::move(overrideBalance), unixTime);
}

QCoro::Task<std::string> KestromCore::estimateFees(CoreHandle wallet, SignedMessage message)
{
    const auto s = subscription(wallet, {HandleKind::tonWallet});
    const auto executed = co_await executeOnAccount(s, std::move(message), true, std::nullopt);
    co_return executed.second.totalFees.toString();
}

namespace {
// Built outside the coroutine that awaits it: a lambda that copies a
// coroutine's locals inside the coroutine body is miscompiled here.
QCoro::Task<std::vector<std::string>> custodiansOnWorker(std::string account, const walletcore::abi::MessageClock &clock)
{
    const walletcore::abi::MessageClock *from = &clock;
    return onWorker([account = std::move(account), from] { return walletcore::abi::walletCustodians(account, *from); });
}
} // namespace

QCoro::Task<std::string> KestromCore::getWalletCustodians(CoreHandle transport, Address address)
{
    requireKind(transport, {HandleKind::transport});
    const auto found = transports_.find(transport.id);
    if (found == transports_.end())
        noSuchObject(transport);
    const auto reader = found->second;
    const auto where = walletcore::StdAddress::parse(address.address().toStdString());
    if (!where)
        throw walletcore::WalletCoreError("not an account address: " + address.address().toStdString());
    const walletcore::transport::AccountRead read = co_await guardedTask(reader().readAccount(*where));
    if (!read.exists || !read.account)
        throw walletcore::WalletCoreError("the wallet is not deployed");
    const std::string account = walletcore::Boc::toBase64(read.account);
    const std::vector<std::string> keys = co_await custodiansOnWorker(account, clock_);
    co_return nlohmann::json(keys).dump();
}

QCoro::Task<CoreHandle> KestromCore::subscribeTokenWallet(TokenWalletKind, CoreHandle transport, Address, Address,
                                                          TokenWalletCallbacks)
{
    requireKind(transport, {HandleKind::transport});
    notYetOnTransport(transport);
    co_return CoreHandle{};
}

QCoro::Task<std::string> KestromCore::tokenWalletQuery(CoreHandle wallet, TokenWalletQuery)
{
    requireKind(wallet, {HandleKind::tokenWallet, HandleKind::jettonWallet});
    noSuchObject(wallet);
    co_return std::string();
}

QCoro::Task<std::string> KestromCore::prepareTokenTransfer(CoreHandle wallet, TokenTransfer)
{
    requireKind(wallet, {HandleKind::tokenWallet});
    noSuchObject(wallet);
    co_return std::string();
}

QCoro::Task<std::string> KestromCore::prepareJettonTransfer(CoreHandle wallet, JettonTransfer)
{
    requireKind(wallet, {HandleKind::jettonWallet});
    noSuchObject(wallet);
    co_return std::string();
}

QCoro::Task<std::string> KestromCore::estimateMinAttachedAmount(CoreHandle wallet, std::optional<BigInt>, Address)
{
    requireKind(wallet, {HandleKind::tokenWallet, HandleKind::jettonWallet});
    noSuchObject(wallet);
    co_return std::string();
}

QCoro::Task<std::string> KestromCore::tokenContractQuery(CoreHandle transport, TokenContractQuery, Address)
{
    requireKind(transport, {HandleKind::transport});
    notYetOnTransport(transport);
    co_return std::string();
}

QCoro::Task<CoreHandle> KestromCore::subscribeContract(CoreHandle transport, Address address, ContractCallbacks callbacks)
{
    requireKind(transport, {HandleKind::transport});
    walletcore::transport::ChainReader &reader = readerOf(transport.id);
    auto s = std::make_shared<subscriptions::CoreSubscription>();
    s->kind = HandleKind::genericContract;
    s->transport = transport.id;
    s->address = accountAddress(address);
    s->contractCallbacks = std::move(callbacks);
    co_await guardedTask(subscriptions::start(s, &reader, &clock_));
    co_return keepSubscription(std::move(s));
}

QCoro::Task<std::string> KestromCore::contractQuery(CoreHandle contract, ContractQuery query)
{
    const auto s = subscription(contract, {HandleKind::genericContract});
    walletcore::Json answer;
    switch (query) {
    case ContractQuery::contractState:
        answer = s->state;
        break;
    case ContractQuery::pendingTransactions:
        answer = walletcore::Json::array();
        for (const auto &p : s->pending)
            answer.push_back(p.toJson());
        break;
    case ContractQuery::pollingMethod:
        answer = s->pending.empty() ? 0 : 1;
        break;
    case ContractQuery::address:
        answer = s->address.toRaw();
        break;
    }
    co_return answer.dump();
}

QCoro::Task<std::string> KestromCore::executeTransactionLocally(CoreHandle contract, SignedMessage message,
                                                                std::string options)
{
    const auto s = subscription(contract, {HandleKind::genericContract});
    const auto parsed = guarded([&] {
        const auto json = walletcore::parseJsonText(options, 8);
        if (!json.is_object())
            throw WalletCoreError("Execution options are no object");
        const auto check = json.find("disableSignatureCheck");
        if (check == json.end() || !check->is_boolean())
            throw WalletCoreError("Execution options name no signature check");
        std::optional<BigInt> balance;
        const auto override = json.find("overrideBalance");
        if (override != json.end() && !override->is_null()) {
            const auto value = override->is_string() ? BigInt::parse(override->get<std::string>()) : std::nullopt;
            if (!value || value->isNegative())
                throw WalletCoreError("Invalid balance override");
            balance = *value;
        }
        return std::make_pair(check->get<bool>(), balance);
    });
    const auto executed = co_await executeOnAccount(s, std::move(message), parsed.first, parsed.second);
    co_return executed.second.toJson().dump();
}

QCoro::Task<std::string> KestromCore::send(CoreHandle handle, SignedMessage message)
{
    const auto s = subscription(handle, {HandleKind::tonWallet, HandleKind::genericContract});
    walletcore::transport::ChainReader &reader = readerOf(s->transport);
    const walletcore::PendingTransaction pending =
        co_await guardedTask(subscriptions::send(s, &reader, &clock_, std::move(message)));
    co_return pending.toJson().dump();
}

QCoro::Task<void> KestromCore::refresh(CoreHandle handle)
{
    requireKind(handle,
                {HandleKind::tonWallet, HandleKind::tokenWallet, HandleKind::jettonWallet, HandleKind::genericContract});
    const auto s = subscription(handle, {HandleKind::tonWallet, HandleKind::genericContract});
    walletcore::transport::ChainReader &reader = readerOf(s->transport);
    co_await guardedTask(subscriptions::poll(s, &reader, &clock_));
}

QCoro::Task<void> KestromCore::handleBlock(CoreHandle handle, std::string block)
{
    const auto s = subscription(handle, {HandleKind::tonWallet, HandleKind::genericContract});
    walletcore::transport::ChainReader &reader = readerOf(s->transport);
    co_await guardedTask(subscriptions::handleBlock(s, &reader, &clock_, std::move(block)));
}

} // namespace quelt::kestrom
