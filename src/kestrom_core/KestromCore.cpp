#include "KestromCore.h"

#include "CoreSubscriptions.h"
#include "CoreWallets.h"
#include "TokenContracts.h"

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

#include <TransactionSimulation.h>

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
    if (handle.kind == HandleKind::tokenWallet || handle.kind == HandleKind::jettonWallet) {
        if (const auto it = subscriptions_.find(handle.id); it != subscriptions_.end() && it->second->kind == handle.kind) {
            tokens_.erase(handle.id);
            it->second->released = true;
            subscriptions_.erase(it);
        }
    } else if (handle.kind == HandleKind::unsignedMessage) {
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
// Native-coin wallets, token wallets and contracts are followed by the
// subscription engine (CoreSubscriptions.h).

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
    // An aborted transaction charges for a run that does not do what the
    // message asks: it has no fee to offer for the transfer.
    if (executed.second.aborted)
        throw walletcore::abi::ExecuteLocalException(
            "The transaction aborted (exit code " + std::to_string(executed.second.exitCode.value_or(0))
            + ", result code " + std::to_string(executed.second.resultCode.value_or(0)) + ")");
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

// --- Token wallets -------------------------------------------------------
// A token wallet is followed at its own address like any contract; what the
// wallet layer asks of it (balance, owner, symbol, version) is read by
// running the token contracts' code on a worker.

struct TokenFacts {
    TokenWalletKind kind = TokenWalletKind::tip3;
    std::uint64_t transport = 0;
    walletcore::StdAddress owner;
    walletcore::StdAddress root;
    walletcore::StdAddress wallet;
    TokenWalletVersion version = TokenWalletVersion::tip3;
    walletcore::Json symbol; // TIP-3 only
    std::string balance = "0";
    TokenWalletCallbacks callbacks;
};

namespace {

// What a token transfer attaches when the caller names no amount: enough
// for a wallet-to-wallet transfer with its notification on either network.
const BigInt kTip3DefaultAttachedAmount(500000000);
const BigInt kJettonDefaultAttachedAmount(50000000);
// Paid to deploy a recipient's TIP-3 wallet that does not exist yet.
const BigInt kTip3DeployWalletValue(100000000);

bool isActive(const walletcore::CellRef &account)
{
    if (!account)
        return false;
    const auto parsed = walletcore::tlb::loadAccount(account);
    return parsed && parsed->state == walletcore::tlb::Account::State::Active;
}

// The token balance of a token wallet's account; a wallet not deployed yet
// holds nothing.
std::string tokenBalanceOf(TokenWalletKind kind, const walletcore::CellRef &account,
                           const walletcore::abi::MessageClock &clock)
{
    if (!isActive(account))
        return "0";
    if (kind == TokenWalletKind::jetton)
        return tokens::jettonWalletData(account, clock).balance.toString();
    return tokens::tip3WalletData(account, clock).balance.toString();
}

// Worker tasks, built outside the coroutines that await them (see runLocal).
QCoro::Task<std::string> balanceOnWorker(TokenWalletKind kind, walletcore::CellRef account,
                                         const walletcore::abi::MessageClock *clock)
{
    return onWorker([kind, account = std::move(account), clock] { return tokenBalanceOf(kind, account, *clock); });
}

QCoro::Task<walletcore::StdAddress> jettonWalletOnWorker(walletcore::CellRef root, walletcore::StdAddress owner,
                                                         const walletcore::abi::MessageClock *clock)
{
    return onWorker([root = std::move(root), owner, clock] { return tokens::jettonWalletAddress(root, owner, *clock); });
}

QCoro::Task<walletcore::StdAddress> tip3WalletOnWorker(walletcore::CellRef root, TokenWalletVersion version,
                                                       walletcore::StdAddress owner,
                                                       const walletcore::abi::MessageClock *clock)
{
    return onWorker([root = std::move(root), version, owner, clock] {
        return tokens::tip3WalletOf(root, version, owner, *clock);
    });
}

QCoro::Task<RootTokenContractDetails> rootDetailsOnWorker(walletcore::CellRef root,
                                                          const walletcore::abi::MessageClock *clock)
{
    return onWorker([root = std::move(root), clock] { return tokens::tip3RootDetails(root, *clock); });
}

QCoro::Task<tokens::Tip3WalletData> tip3WalletDataOnWorker(walletcore::CellRef wallet,
                                                          const walletcore::abi::MessageClock *clock)
{
    return onWorker([wallet = std::move(wallet), clock] { return tokens::tip3WalletData(wallet, *clock); });
}

QCoro::Task<tokens::JettonMaster> jettonMasterOnWorker(walletcore::CellRef root,
                                                       const walletcore::abi::MessageClock *clock)
{
    return onWorker([root = std::move(root), clock] { return tokens::jettonMasterData(root, *clock); });
}

QCoro::Task<tokens::JettonWalletData> jettonWalletDataOnWorker(walletcore::CellRef wallet,
                                                              const walletcore::abi::MessageClock *clock)
{
    return onWorker([wallet = std::move(wallet), clock] { return tokens::jettonWalletData(wallet, *clock); });
}

// The accounts a token transfer's tree touches, read before it runs; any
// other account is one that does not exist.
class ReadAccounts final : public executor::IAccountStates {
public:
    std::map<std::string, executor::Account> accounts; // by raw address
    executor::Account account(const walletcore::StdAddress &address) override
    {
        if (const auto it = accounts.find(address.toRaw()); it != accounts.end())
            return it->second;
        executor::Account none;
        none.address = address;
        return none;
    }
};

QCoro::Task<BigInt> attachedAmountOnWorker(std::shared_ptr<ReadAccounts> states, walletcore::CellRef config,
                                           walletcore::StdAddress owner, walletcore::StdAddress wallet,
                                           walletcore::CellRef body, const walletcore::abi::MessageClock *clock)
{
    return onWorker([states = std::move(states), config = std::move(config), owner, wallet, body = std::move(body),
                     clock] {
        executor::TransactionSimulation simulation(*states, executor::NetworkConfig::parse(config), *clock);
        return simulation.estimateMinAttachedAmount(walletcore::Address(QString::fromStdString(owner.toRaw())),
                                                    walletcore::Address(QString::fromStdString(wallet.toRaw())), body);
    });
}

// [transactions, batch info] of a contract as token transactions, each
// with the meaning its incoming message has (or null).
std::string asTokenTransactions(TokenWalletKind kind, const std::string &json)
{
    walletcore::Json pair = walletcore::parseJsonText(json, 64);
    walletcore::Json items = walletcore::Json::array();
    if (pair.is_array() && pair.size() == 2 && pair[0].is_array())
        for (auto &transaction : pair[0]) {
            walletcore::Json data = tokens::decodeTokenTransaction(kind == TokenWalletKind::jetton, transaction);
            items.push_back(walletcore::Json{{"transaction", std::move(transaction)}, {"data", std::move(data)}});
        }
    return walletcore::Json::array({std::move(items), pair.is_array() && pair.size() == 2 ? pair[1] : walletcore::Json()})
        .dump();
}

walletcore::CellRef cellOrNull(const std::optional<std::string> &boc)
{
    if (!boc)
        return nullptr;
    return walletcore::Boc::fromBase64(*boc);
}

QCoro::Task<void> refreshTokenBalance(std::shared_ptr<subscriptions::CoreSubscription> s,
                                      std::shared_ptr<TokenFacts> facts, const walletcore::abi::MessageClock *clock)
{
    const walletcore::CellRef account = s->account.exists ? s->account.account : nullptr;
    const std::string balance = co_await balanceOnWorker(facts->kind, account, clock);
    if (s->released || balance == facts->balance)
        co_return;
    facts->balance = balance;
    if (facts->callbacks.onBalanceChanged)
        facts->callbacks.onBalanceChanged(balance);
}

} // namespace

std::shared_ptr<TokenFacts> KestromCore::tokenFacts(CoreHandle handle) const
{
    requireKind(handle, {HandleKind::tokenWallet, HandleKind::jettonWallet});
    const auto it = tokens_.find(handle.id);
    if (it == tokens_.end() || !subscriptions_.contains(handle.id) || subscriptions_.at(handle.id)->kind != handle.kind)
        noSuchObject(handle);
    return it->second;
}

QCoro::Task<walletcore::CellRef> KestromCore::readActiveAccount(std::uint64_t transport, walletcore::StdAddress address)
{
    walletcore::transport::ChainReader &reader = readerOf(transport);
    const walletcore::transport::AccountRead read = co_await guardedTask(reader.readAccount(address));
    if (!read.exists || !isActive(read.account))
        throw WalletCoreError("The contract " + address.toRaw() + " is not deployed");
    co_return read.account;
}

QCoro::Task<CoreHandle> KestromCore::subscribeTokenWallet(TokenWalletKind kind, CoreHandle transport, Address owner,
                                                          Address rootTokenContract, TokenWalletCallbacks callbacks)
{
    requireKind(transport, {HandleKind::transport});
    walletcore::transport::ChainReader &reader = readerOf(transport.id);
    auto facts = std::make_shared<TokenFacts>();
    facts->kind = kind;
    facts->transport = transport.id;
    facts->owner = accountAddress(owner);
    facts->root = accountAddress(rootTokenContract);
    facts->callbacks = std::move(callbacks);
    const walletcore::CellRef root = co_await readActiveAccount(transport.id, facts->root);
    if (kind == TokenWalletKind::jetton) {
        facts->wallet = co_await jettonWalletOnWorker(root, facts->owner, &clock_);
    } else {
        const RootTokenContractDetails details = co_await rootDetailsOnWorker(root, &clock_);
        facts->version = details.version;
        Symbol symbol;
        symbol.name = details.symbol;
        symbol.fullName = details.name;
        symbol.decimals = details.decimals;
        symbol.rootTokenContract = Address(QString::fromStdString(facts->root.toRaw()));
        facts->symbol = symbol.toJson();
        facts->wallet = co_await tip3WalletOnWorker(root, facts->version, facts->owner, &clock_);
    }

    auto s = std::make_shared<subscriptions::CoreSubscription>();
    s->kind = kind == TokenWalletKind::jetton ? HandleKind::jettonWallet : HandleKind::tokenWallet;
    s->transport = transport.id;
    s->address = facts->wallet;
    const std::weak_ptr<TokenFacts> weak = facts;
    s->contractCallbacks.onStateChanged = [](const std::string &) {};
    s->contractCallbacks.onMessageSent = [](const std::string &) {};
    s->contractCallbacks.onMessageExpired = [](const std::string &) {};
    s->contractCallbacks.onTransactionsFound = [weak, kind](const std::string &json) {
        if (const auto held = weak.lock(); held && held->callbacks.onTransactionsFound)
            held->callbacks.onTransactionsFound(asTokenTransactions(kind, json));
    };
    co_await guardedTask(subscriptions::start(s, &reader, &clock_));
    const walletcore::CellRef account = s->account.exists ? s->account.account : nullptr;
    facts->balance = co_await balanceOnWorker(kind, account, &clock_);
    const CoreHandle handle = keepSubscription(std::move(s));
    tokens_.emplace(handle.id, std::move(facts));
    co_return handle;
}

QCoro::Task<std::string> KestromCore::tokenWalletQuery(CoreHandle wallet, TokenWalletQuery query)
{
    const auto s = subscription(wallet, {HandleKind::tokenWallet, HandleKind::jettonWallet});
    const auto facts = tokenFacts(wallet);
    switch (query) {
    case TokenWalletQuery::contractState:
        co_return s->state.dump();
    case TokenWalletQuery::balance: {
        // A copy: co_return of a member would move it out.
        std::string balance = facts->balance;
        co_return balance;
    }
    case TokenWalletQuery::address:
        co_return walletcore::Json(facts->wallet.toRaw()).dump();
    case TokenWalletQuery::owner:
        co_return walletcore::Json(facts->owner.toRaw()).dump();
    case TokenWalletQuery::symbol:
        if (facts->kind != TokenWalletKind::tip3)
            throw NotSupported("The symbol of a jetton wallet");
        co_return facts->symbol.dump();
    case TokenWalletQuery::version:
        if (facts->kind != TokenWalletKind::tip3)
            throw NotSupported("The version of a jetton wallet");
        co_return walletcore::Json(tokenWalletVersionText(facts->version).toStdString()).dump();
    }
    co_return std::string();
}

QCoro::Task<walletcore::CellRef> KestromCore::tokenTransferBody(std::shared_ptr<TokenFacts> facts, TokenTransfer transfer)
{
    const walletcore::StdAddress recipient = accountAddress(transfer.destination);
    const walletcore::StdAddress gasTo = transfer.remainingGasTo ? accountAddress(*transfer.remainingGasTo) : facts->owner;
    // The recipient's token wallet is paid for when it does not exist yet.
    const walletcore::CellRef root = co_await readActiveAccount(facts->transport, facts->root);
    const walletcore::StdAddress recipientWallet =
        co_await tip3WalletOnWorker(root, facts->version, recipient, &clock_);
    walletcore::transport::ChainReader &reader = readerOf(facts->transport);
    const walletcore::transport::AccountRead read = co_await guardedTask(reader.readAccount(recipientWallet));
    const BigInt deployValue = read.exists && isActive(read.account) ? BigInt(0) : kTip3DeployWalletValue;
    const walletcore::CellRef payload = guarded([&] { return cellOrNull(transfer.payload); });
    co_return guarded([&] {
        return tokens::tip3TransferBody(facts->version, transfer.amount, recipient, deployValue, gasTo,
                                        transfer.notifyReceiver, payload);
    });
}

namespace {
std::string internalMessageJson(const walletcore::StdAddress &owner, const walletcore::StdAddress &wallet,
                                const BigInt &amount, const walletcore::CellRef &body)
{
    walletcore::InternalMessage message;
    message.source = Address(QString::fromStdString(owner.toRaw()));
    message.destination = Address(QString::fromStdString(wallet.toRaw()));
    message.amount = amount;
    message.bounce = true;
    message.body = QString::fromStdString(walletcore::Boc::toBase64(body));
    return message.toJson().dump();
}
} // namespace

QCoro::Task<std::string> KestromCore::prepareTokenTransfer(CoreHandle wallet, TokenTransfer transfer)
{
    const auto facts = tokenFacts(wallet);
    if (facts->kind != TokenWalletKind::tip3)
        throw CoreReleasedError("Not a handle of this kind: jettonWallet");
    const std::optional<BigInt> attached = transfer.attachedAmount;
    const walletcore::CellRef body = co_await tokenTransferBody(facts, std::move(transfer));
    co_return internalMessageJson(facts->owner, facts->wallet, attached.value_or(kTip3DefaultAttachedAmount), body);
}

namespace {
walletcore::CellRef jettonBody(const JettonTransfer &transfer, const walletcore::StdAddress &destination,
                               const walletcore::StdAddress &response)
{
    return tokens::jettonTransferBody(transfer.amount, destination, response, cellOrNull(transfer.customPayload),
                                      transfer.forwardAmount, cellOrNull(transfer.forwardPayload));
}
} // namespace

QCoro::Task<std::string> KestromCore::prepareJettonTransfer(CoreHandle wallet, JettonTransfer transfer)
{
    const auto facts = tokenFacts(wallet);
    if (facts->kind != TokenWalletKind::jetton)
        throw CoreReleasedError("Not a handle of this kind: tokenWallet");
    const walletcore::StdAddress destination = accountAddress(transfer.destination);
    const walletcore::StdAddress response = accountAddress(transfer.responseDestination);
    const walletcore::CellRef body = guarded([&] { return jettonBody(transfer, destination, response); });
    co_return internalMessageJson(facts->owner, facts->wallet,
                                  transfer.attachedAmount.value_or(kJettonDefaultAttachedAmount), body);
}

QCoro::Task<std::string> KestromCore::estimateMinAttachedAmount(CoreHandle wallet, std::optional<BigInt> amount,
                                                               Address destination)
{
    const auto facts = tokenFacts(wallet);
    const std::uint64_t transport = facts->transport;
    walletcore::transport::ChainReader &reader = readerOf(transport);
    const walletcore::StdAddress recipient = accountAddress(destination);
    walletcore::CellRef body;
    walletcore::StdAddress recipientWallet;
    const walletcore::CellRef root = co_await readActiveAccount(transport, facts->root);
    if (facts->kind == TokenWalletKind::jetton) {
        JettonTransfer transfer;
        transfer.amount = amount.value_or(BigInt(1));
        transfer.destination = destination;
        transfer.responseDestination = Address(QString::fromStdString(facts->owner.toRaw()));
        transfer.forwardAmount = BigInt(1);
        body = guarded([&] { return jettonBody(transfer, recipient, facts->owner); });
        recipientWallet = co_await jettonWalletOnWorker(root, recipient, &clock_);
    } else {
        TokenTransfer transfer;
        transfer.destination = destination;
        transfer.amount = amount.value_or(BigInt(1));
        body = co_await tokenTransferBody(facts, std::move(transfer));
        recipientWallet = co_await tip3WalletOnWorker(root, facts->version, recipient, &clock_);
    }
    // Every account the transfer's tree can reach: the owner, both token
    // wallets, the recipient and the root.
    auto states = std::make_shared<ReadAccounts>();
    const std::vector<walletcore::StdAddress> reached{facts->owner, facts->wallet, recipientWallet, recipient, facts->root};
    for (const walletcore::StdAddress &address : reached) {
        if (states->accounts.contains(address.toRaw()))
            continue;
        const walletcore::transport::AccountRead read = co_await guardedTask(reader.readAccount(address));
        executor::Account account;
        if (read.exists && read.account)
            account = guarded([&] { return executor::Account::fromAccount(read.account); });
        account.address = address;
        account.shardLastTransLt = account.lastTransLt;
        states->accounts.emplace(address.toRaw(), account);
    }
    const walletcore::transport::ConfigRead config = co_await guardedTask(reader.readConfig());
    const walletcore::CellRef dictionary = guarded([&] { return walletcore::transport::configDictionary(config.params); });
    const BigInt attached =
        co_await attachedAmountOnWorker(std::move(states), dictionary, facts->owner, facts->wallet, body, &clock_);
    co_return attached.toString();
}

QCoro::Task<std::string> KestromCore::tokenContractQuery(CoreHandle transport, TokenContractQuery query,
                                                         Address address)
{
    requireKind(transport, {HandleKind::transport});
    if (!transports_.contains(transport.id))
        noSuchObject(transport);
    const walletcore::StdAddress where = accountAddress(address);
    const walletcore::CellRef account = co_await readActiveAccount(transport.id, where);
    switch (query) {
    case TokenContractQuery::tip3RootDetails: {
        const RootTokenContractDetails details = co_await rootDetailsOnWorker(account, &clock_);
        co_return details.toJson().dump();
    }
    case TokenContractQuery::tip3RootDetailsFromTokenWallet:
    case TokenContractQuery::tip3WalletDetails: {
        const tokens::Tip3WalletData data = co_await tip3WalletDataOnWorker(account, &clock_);
        const walletcore::CellRef root = co_await readActiveAccount(transport.id, data.root);
        const RootTokenContractDetails details = co_await rootDetailsOnWorker(root, &clock_);
        if (query == TokenContractQuery::tip3RootDetailsFromTokenWallet)
            co_return walletcore::Json::array({data.root.toRaw(), details.toJson()}).dump();
        TokenWalletDetails wallet;
        wallet.rootAddress = Address(QString::fromStdString(data.root.toRaw()));
        wallet.ownerAddress = Address(QString::fromStdString(data.owner.toRaw()));
        wallet.balance = data.balance;
        co_return walletcore::Json::array({wallet.toJson(), details.toJson()}).dump();
    }
    case TokenContractQuery::jettonRootDetails: {
        const tokens::JettonMaster master = co_await jettonMasterOnWorker(account, &clock_);
        co_return master.data.toJson().dump();
    }
    case TokenContractQuery::jettonWalletDetails: {
        const tokens::JettonWalletData data = co_await jettonWalletDataOnWorker(account, &clock_);
        co_return walletcore::Json{{"balance", data.balance.toString()},
                                   {"ownerAddress", data.owner.toRaw()},
                                   {"rootAddress", data.master.toRaw()}}
            .dump();
    }
    }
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
    const auto s = subscription(
        handle, {HandleKind::tonWallet, HandleKind::tokenWallet, HandleKind::jettonWallet, HandleKind::genericContract});
    walletcore::transport::ChainReader &reader = readerOf(s->transport);
    co_await guardedTask(subscriptions::poll(s, &reader, &clock_));
    if (handle.kind == HandleKind::tokenWallet || handle.kind == HandleKind::jettonWallet)
        co_await refreshTokenBalance(s, tokenFacts(handle), &clock_);
}

QCoro::Task<void> KestromCore::handleBlock(CoreHandle handle, std::string block)
{
    const auto s = subscription(handle, {HandleKind::tonWallet, HandleKind::genericContract});
    walletcore::transport::ChainReader &reader = readerOf(s->transport);
    co_await guardedTask(subscriptions::handleBlock(s, &reader, &clock_, std::move(block)));
}

} // namespace quelt::kestrom
