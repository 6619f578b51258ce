/*
 * Prepares, prices, signs and follows a Tron transfer. transactionRaw builds the unsigned
 * transaction from the node's current block, transactionFee prices exactly that transaction,
 * signTransaction unlocks the phrase and signs on a worker thread, and after broadcast
 * waitForReceipt polls until the chain has a verdict or the transaction has expired. Failures the
 * user can be told about leave as WalletSendTronException, malformed addresses and unusable
 * replies as ChainError. Amounts are in the smallest unit: sun for TRX, the token's own unit
 * otherwise.
 */
#include "WalletSendTronRepository.h"

#include "Abi.h"
#include "ChainError.h"
#include "ChainKeys.h"
#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"
#include "SecureBytes.h"
#include "TronAddress.h"
#include "TronRecords.h"
#include "WalletSendTronError.h"

#include <QLoggingCategory>
#include <QCoroFuture>
#include <QtConcurrent>

#include <limits>

Q_LOGGING_CATEGORY(lcTronSend, "quelt.wallet.send.tron")

namespace quelt {

using chains::ChainError;
using chains::UInt256;
using Kind = WalletSendTronError::Kind;

namespace {

QByteArray parseAddress(const QString &base58)
{
    const auto address = chains::TronAddress::parse(base58.trimmed());
    if (!address)
        throw ChainError(ChainError::Kind::InvalidArgument, QStringLiteral("Not a Tron address: %1").arg(base58));
    return *address;
}

const chains::AbiFunction &erc20Transfer()
{
    // The JSON is parsed once, on first use, and the result is shared by later calls.
    static const auto f = chains::AbiFunction::fromJson(chains::SolidityContractUtils::erc20Transfer());
    return f;
}

chains::TronBlockReference blockReference(const QJsonObject &block)
{
    const auto reference = chains::tronBlockReference(block);
    if (!reference)
        throw ChainError(ChainError::Kind::BadReply, QStringLiteral("The node's current block has no number, id or time"));
    return *reference;
}

// What a signature on the worker gives back: the address of the phrase's key
// and, when it is the own address, the signed transaction.
struct Signing {
    QByteArray address;
    std::optional<chains::TronTransaction> transaction;
};

// Takes its arguments by value because it runs on another thread. The transaction is signed only
// when the phrase's key yields the own address; otherwise the optional stays empty, which
// signTransaction reports as UnknownSeed.
Signing signOnWorker(QStringList words, QByteArray ownAddress, chains::TronTransaction transaction)
{
    Signing signing;
    const crypto::SecureBytes key = chains::ChainKeys::tronPrivateKey(words);
    for (QString &word : words)
        crypto::wipe(word);
    signing.address = chains::TronAddress::fromPublicKey(chains::ChainKeys::publicPoint(key.view()));
    if (signing.address == ownAddress) {
        transaction.sign(key.view());
        signing.transaction = std::move(transaction);
    }
    return signing;
}

// The chain's verdict on an included transaction: nothing when it succeeded,
// else the code it failed with.
std::optional<QString> receiptFailure(const QJsonObject &info)
{
    // Missing fields read as an empty text. A plain TRX transfer has no result code in its
    // receipt, so an empty code is not a failure.
    const QString code = info.value(QLatin1String("receipt")).toObject().value(QLatin1String("result")).toString();
    const bool failed = info.value(QLatin1String("result")).toString() == QLatin1String("FAILED");
    // The specific code wins over the general mark: a receipt with "OUT_OF_ENERGY" in a reply
    // marked "FAILED" gives "OUT_OF_ENERGY". "FAILED" itself is returned only when the receipt
    // names no other code.
    if (!code.isEmpty() && code != QLatin1String("SUCCESS"))
        return code;
    if (failed)
        return QStringLiteral("FAILED");
    return std::nullopt;
}

} // namespace

WalletSendTronRepository::WalletSendTronRepository(std::shared_ptr<ITronRepository> tron,
                                                   std::shared_ptr<IWalletCurrentAccount> account,
                                                   std::shared_ptr<IWalletSeedSource> seeds, Clock &clock)
    : m_tron(std::move(tron)), m_account(std::move(account)), m_seeds(std::move(seeds)), m_clock(clock)
{
}

std::optional<UInt256> WalletSendTronRepository::parseAmount(const QString &text,
                                                             const std::optional<TronToken> &token) const
{
    QString normalized = text;
    // A decimal comma is accepted like a point: "1,5" becomes "1.5", which for a token with 6
    // decimals is 1500000 units.
    normalized.replace(u',', u'.');
    if (!token)
        return TronRepository::parseAmount(normalized);
    // 10^78 no longer fits in 256 bits, so such a token has no usable unit and its amounts read as
    // invalid. The check also keeps the cast to int below in range.
    if (token->decimals > 77)
        return std::nullopt;
    return TronRepository::parseAmount(normalized, int(token->decimals));
}

QCoro::Task<TronTransactionRaw> WalletSendTronRepository::transactionRaw(UInt256 amount, QString destinationAddress,
                                                                         QString ownAddress,
                                                                         std::optional<TronToken> token)
{
    // Addresses are parsed before the first request, so a malformed one fails without asking the
    // node.
    const QByteArray own = parseAddress(ownAddress);
    const QByteArray destination = parseAddress(destinationAddress);
    QByteArray contract;
    QByteArray data;
    if (token) {
        contract = parseAddress(token->contract);
        // A Tron address is 21 bytes, a network prefix and the 20 bytes the contract call expects;
        // mid(1) drops the prefix.
        data = chains::Abi::encodeCall(erc20Transfer(), {chains::AbiAddress{destination.mid(1)}, amount});
    } else if (amount > UInt256(std::numeric_limits<qint64>::max())) {
        // A TRX amount travels as a signed 64-bit number. Anything larger is more than an account
        // can hold, and without this check the cast further down would change the amount.
        throw WalletSendTronException(WalletSendTronError::of(Kind::InsufficientFunds));
    }
    const QJsonObject block = co_await m_tron->block();
    const chains::TronBlockReference reference = blockReference(block);
    // The expiry counts from the block's time, not the device's clock, because waitForReceipt
    // compares it with the time of later blocks.
    const qint64 expiration = reference.timestamp + ExpirationWindow.count();
    if (!token) {
        const chains::TronTiming timing{reference.timestamp, expiration};
        co_return std::make_shared<const chains::TronTransaction>(
            chains::TronTransaction::transfer(own, destination, qint64(amount), reference, timing));
    }
    const chains::TronTiming timing{m_clock.now().toMSecsSinceEpoch(), expiration};
    co_return std::make_shared<const chains::TronTransaction>(
        chains::TronTransaction::triggerContract(own, contract, data, Trc20FeeLimit, reference, timing));
}

qint64 WalletSendTronRepository::resourceFee(const chains::TronTransaction &raw, bool recipientExists,
                                             const QJsonObject &chainParams, const QJsonObject &senderResources,
                                             std::optional<qint64> energy)
{
    const auto parameters = chains::TronChainParameters::fromReply(chainParams);
    const auto resources = chains::TronAccountResources::fromReply(senderResources);
    qint64 fee = 0;
    if (!recipientExists)
        fee += parameters.value(QStringLiteral("getCreateNewAccountFeeInSystemContract"))
            + parameters.value(QStringLiteral("getCreateAccountFee"));
    if (!raw.memo().isEmpty())
        fee += parameters.value(QStringLiteral("getMemoFee"));
    // Bandwidth is all or nothing: when what is left does not cover the
    // whole transaction, the whole of it is paid in TRX.
    const qint64 bytes = qint64(raw.signedSize(1)) + 64;
    // With 345 bytes to pay for, 300 left and a price of 1000 sun, the fee grows by 345000 sun,
    // not by 45000.
    if (resources.availableBandwidth() < bytes)
        fee += bytes * parameters.value(QStringLiteral("getTransactionFee"));
    if (energy) {
        // Energy, unlike bandwidth, is charged only for the part that is missing. With 30000
        // needed, 10000 available and a price of 420 sun, 20000 are paid for, 8400000 sun. A
        // surplus adds nothing.
        const qint64 missing = *energy - resources.availableEnergy();
        if (missing >= 0)
            fee += missing * parameters.value(QStringLiteral("getEnergyFee"));
    }
    return fee;
}

QCoro::Task<TronTransferFee> WalletSendTronRepository::transactionFee(QString destinationAddress, QString ownAddress,
                                                                      TronTransactionRaw transactionRaw,
                                                                      std::optional<TronToken> token)
{
    std::optional<qint64> energy;
    if (token) {
        const std::optional<QByteArray> data = transactionRaw->callData();
        if (!data)
            throw ChainError(ChainError::Kind::InvalidArgument, QStringLiteral("The token transfer carries no call"));
        energy = co_await m_tron->estimateContractEnergy(token->contract, chains::toHexData(*data), ownAddress);
    }
    const QJsonObject chainParams = co_await m_tron->chainParams();
    // No account info means the recipient is not yet active on the chain, which adds the account
    // creation fees.
    const std::optional<QJsonObject> recipient = co_await m_tron->accountInfo(destinationAddress.trimmed());
    const QJsonObject resources = co_await m_tron->accountResource(ownAddress);
    TronTransferFee fee;
    // The shown fee has a floor of MinimumFee, even when the sender's resources cover the whole
    // transfer.
    fee.fee = std::max(MinimumFee, resourceFee(*transactionRaw, recipient.has_value(), chainParams, resources, energy));
    fee.feeLimit = fee.fee;
    if (token && energy) {
        const qint64 energyPrice = chains::TronChainParameters::fromReply(chainParams).value(QStringLiteral("getEnergyFee"));
        // The limit covers the whole energy, not just the missing part, so the call can still
        // finish if the sender's free energy is used up in the meantime. In the example of 30000
        // energy at 420 sun that is 12600000 sun, unless Trc20FeeLimit is lower. The limit is then
        // raised to the fee if it falls below it.
        const qint64 wholeEnergy = std::min(Trc20FeeLimit, *energy * energyPrice);
        fee.feeLimit = std::max(fee.fee, wholeEnergy);
    }
    co_return fee;
}

QCoro::Task<UInt256> WalletSendTronRepository::trxBalance(QString address)
{
    const std::optional<QJsonObject> account = co_await m_tron->accountInfo(address);
    if (!account)
        co_return UInt256(0);
    // A reply without a balance field reads as 0, and a negative number is raised to 0 because
    // UInt256 has no sign.
    co_return UInt256(std::max<qint64>(0, account->value(QLatin1String("balance")).toInteger(0)));
}

QCoro::Task<UInt256> WalletSendTronRepository::trc20Balance(QString address, QString tokenContract)
{
    const std::optional<UInt256> balance = co_await m_tron->getErc20Balance(address, tokenContract);
    co_return balance.value_or(UInt256(0));
}

QCoro::Task<chains::TronTransaction> WalletSendTronRepository::signTransaction(qint64 feeLimit, QString ownAddress,
                                                                               QString password,
                                                                               TronTransactionRaw transactionRaw)
{
    const QByteArray own = parseAddress(ownAddress);
    if (!m_account || !m_account->hasCurrentAccount()) {
        crypto::wipe(password);
        throw WalletSendTronException(WalletSendTronError::of(Kind::AccountNotFound));
    }
    // The local copy keeps the seed source alive while the phrase is being unlocked, and the code
    // after this wait uses no member of the repository.
    auto seeds = m_seeds;
    std::optional<QStringList> words;
    try {
        words = co_await seeds->currentSeedPhrase(password);
    } catch (const std::exception &) {
        // Whatever the seed source throws is reported as a wrong password; the log line leaves the
        // exception's text out.
        qCInfo(lcTronSend) << "the phrase was not unlocked";
        crypto::wipe(password);
        throw WalletSendTronException(WalletSendTronError::of(Kind::InvalidPassword));
    }
    crypto::wipe(password);
    // The unlock worked but gave no phrase, which is a different failure from a wrong password.
    if (!words)
        throw WalletSendTronException(WalletSendTronError::of(Kind::SeedNotFound));
    // A token transfer is signed with the limit the details settled on; a
    // TRX transfer burns no energy and keeps the raw data it was priced as.
    chains::TronTransaction unsigned_ =
        transactionRaw->callData() ? transactionRaw->withFeeLimit(feeLimit) : *transactionRaw;
    // Key derivation and signing run off the calling thread. QtConcurrent::run copies its
    // arguments, so the worker shares no variable with this coroutine.
    const Signing signing = co_await QtConcurrent::run(&signOnWorker, *words, own, unsigned_);
    for (QString &word : *words)
        crypto::wipe(word);
    if (!signing.transaction)
        throw WalletSendTronException(WalletSendTronError::of(Kind::UnknownSeed));
    co_return *signing.transaction;
}

QCoro::Task<TronBroadcastResult> WalletSendTronRepository::broadcast(chains::TronTransaction transaction)
{
    co_return co_await m_tron->broadcast(std::move(transaction));
}

QCoro::Task<TronReceipt> WalletSendTronRepository::waitForReceipt(QString transactionId, qint64 expiration)
{
    bool expired = false;
    for (int polls = 1;; ++polls) {
        std::optional<QJsonObject> info;
        // A failed read says nothing about the transfer, so it only costs one poll. The verdict is
        // examined outside this try, or the exception for a failed receipt would be caught here
        // and polled away.
        try {
            info = co_await m_tron->transactionInfo(transactionId);
        } catch (const std::exception &error) {
            // The transaction may well be in a block: ask again.
            qCInfo(lcTronSend) << "transaction info not read:" << error.what();
        }
        if (info) {
            if (const std::optional<QString> failure = receiptFailure(*info))
                throw WalletSendTronException(WalletSendTronError::transaction(*failure, *info));
            co_return TronReceipt{transactionId, *info};
        }
        // The chain's own time says when the transaction can no longer be
        // included; the last look above came after the head passed it.
        if (expired)
            throw WalletSendTronException(WalletSendTronError::transaction(QStringLiteral("TRANSACTION_EXPIRED"), {}));
        try {
            const QJsonObject block = co_await m_tron->block();
            const auto head = chains::tronBlockReference(block);
            // The head must be strictly past the expiry: with an expiry of 1000, a head at 1000
            // keeps waiting and one at 1001 ends it. An unreadable block leaves the flag false.
            // The wait has no time-out of its own, so only a receipt or the chain's time ends it.
            expired = head && head->timestamp > expiration;
        } catch (const std::exception &error) {
            qCInfo(lcTronSend) << "head block not read:" << error.what();
        }
        // Once expired, the loop looks for the receipt one last time without sleeping. Before that
        // the first QuickReceiptPolls - 1 waits use the short interval and later ones the slow
        // one.
        if (!expired)
            co_await m_clock.sleep(polls < QuickReceiptPolls ? ReceiptPollInterval : SlowReceiptPollInterval);
    }
}

} // namespace quelt
