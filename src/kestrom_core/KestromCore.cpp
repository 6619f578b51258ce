#include "KestromCore.h"

#include <Boc.h>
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
    if (handle.kind == HandleKind::unsignedMessage)
        unsignedMessages_.erase(handle.id);
    else if (handle.kind == HandleKind::transport)
        transports_.erase(handle.id);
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
    const CoreHandle handle{HandleKind::unsignedMessage, nextId_++};
    unsignedMessages_.emplace(handle.id, std::move(message));
    return handle;
}

walletcore::abi::UnsignedMessage &KestromCore::unsignedMessage(CoreHandle handle)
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
    auto copy = std::make_unique<walletcore::abi::UnsignedMessage>(unsignedMessage(message));
    guarded([&] { copy->refreshTimeout(); });
    return keep(std::move(copy));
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
// The subscription engine is not part of this core yet: a call on a
// transport it holds is refused with NotSupported, one on a transport it
// does not hold with CoreReleasedError, after the typed arguments were
// checked. Custodians of an address are read through the transport.

void KestromCore::notYetOnTransport(CoreHandle transport) const
{
    if (!transports_.contains(transport.id))
        noSuchObject(transport);
    throw NotSupported("Subscriptions and token-contract reads");
}

QCoro::Task<CoreHandle> KestromCore::subscribeTonWallet(CoreHandle transport, PublicKey, WalletType walletType, int,
                                                        TonWalletCallbacks)
{
    requireCarriedWalletType(walletType);
    requireKind(transport, {HandleKind::transport});
    notYetOnTransport(transport);
    co_return CoreHandle{};
}

QCoro::Task<CoreHandle> KestromCore::subscribeTonWalletByAddress(CoreHandle transport, Address, TonWalletCallbacks)
{
    requireKind(transport, {HandleKind::transport});
    notYetOnTransport(transport);
    co_return CoreHandle{};
}

QCoro::Task<std::string> KestromCore::tonWalletQuery(CoreHandle wallet, TonWalletQuery)
{
    requireKind(wallet, {HandleKind::tonWallet});
    noSuchObject(wallet);
    co_return std::string();
}

QCoro::Task<CoreHandle> KestromCore::prepareTonWalletTransfer(CoreHandle wallet, std::string, PublicKey, std::string,
                                                              std::string)
{
    requireKind(wallet, {HandleKind::tonWallet});
    noSuchObject(wallet);
    co_return CoreHandle{};
}

QCoro::Task<std::string> KestromCore::estimateFees(CoreHandle wallet, SignedMessage)
{
    requireKind(wallet, {HandleKind::tonWallet});
    noSuchObject(wallet);
    co_return std::string();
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
    const walletcore::transport::AccountRead read = co_await reader().readAccount(*where);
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

QCoro::Task<CoreHandle> KestromCore::subscribeContract(CoreHandle transport, Address, ContractCallbacks)
{
    requireKind(transport, {HandleKind::transport});
    notYetOnTransport(transport);
    co_return CoreHandle{};
}

QCoro::Task<std::string> KestromCore::contractQuery(CoreHandle contract, ContractQuery)
{
    requireKind(contract, {HandleKind::genericContract});
    noSuchObject(contract);
    co_return std::string();
}

QCoro::Task<std::string> KestromCore::executeTransactionLocally(CoreHandle contract, SignedMessage, std::string)
{
    requireKind(contract, {HandleKind::genericContract});
    noSuchObject(contract);
    co_return std::string();
}

QCoro::Task<std::string> KestromCore::send(CoreHandle subscription, SignedMessage)
{
    requireKind(subscription, {HandleKind::tonWallet, HandleKind::genericContract});
    noSuchObject(subscription);
    co_return std::string();
}

QCoro::Task<void> KestromCore::refresh(CoreHandle subscription)
{
    requireKind(subscription,
                {HandleKind::tonWallet, HandleKind::tokenWallet, HandleKind::jettonWallet, HandleKind::genericContract});
    noSuchObject(subscription);
    co_return;
}

QCoro::Task<void> KestromCore::handleBlock(CoreHandle subscription, std::string)
{
    requireKind(subscription, {HandleKind::tonWallet, HandleKind::genericContract});
    noSuchObject(subscription);
    co_return;
}

} // namespace quelt::kestrom
