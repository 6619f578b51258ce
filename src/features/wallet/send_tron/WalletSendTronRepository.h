#pragma once

#include "IWalletSendTronRepository.h"

#include "Clock.h"
#include "ITronRepository.h"

#include <chrono>
#include <memory>

namespace quelt {

class IWalletCurrentAccount;
class IWalletSeedSource;

// The Tron send flow over the Tron repository: builds the unsigned transfer
// while preparing, prices it by the chain's resource model, and signs that
// same raw data once the user confirms, with the key of the wallet's phrase.
// One per send page; everything runs on the thread that made it, except the
// key derivation and signature, which run on a worker.
class WalletSendTronRepository final : public IWalletSendTronRepository {
public:
    // 0.1 TRX: no fee is shown or charged below it.
    static constexpr qint64 MinimumFee = 100'000;
    // The energy fee limit a token transfer carries while it is priced, and
    // the most it is ever signed with (15,000 TRX).
    static constexpr qint64 Trc20FeeLimit = 15'000'000'000;
    // The network refuses a transaction that expires more than 24 hours
    // after its head block; counted from the reference block, with a minute
    // to spare for a node a little behind the one that gave the block.
    static constexpr std::chrono::milliseconds ExpirationWindow = std::chrono::hours(24) - std::chrono::minutes(1);
    // How often the chain is asked whether it included a transaction: every
    // block for the first minute, then every ten blocks until it expires.
    static constexpr std::chrono::milliseconds ReceiptPollInterval = std::chrono::seconds(3);
    static constexpr int QuickReceiptPolls = 20;
    static constexpr std::chrono::milliseconds SlowReceiptPollInterval = std::chrono::seconds(30);

    WalletSendTronRepository(std::shared_ptr<ITronRepository> tron, std::shared_ptr<IWalletCurrentAccount> account,
                             std::shared_ptr<IWalletSeedSource> seeds, Clock &clock = Clock::system());

    // "," reads as the decimal point, as on the form that checked the text;
    // extra fraction digits are cut toward zero.
    std::optional<chains::UInt256> parseAmount(const QString &text, const std::optional<TronToken> &token) const override;
    QCoro::Task<TronTransactionRaw> transactionRaw(chains::UInt256 amount, QString destinationAddress, QString ownAddress,
                                                  std::optional<TronToken> token) override;
    QCoro::Task<TronTransferFee> transactionFee(QString destinationAddress, QString ownAddress,
                                                TronTransactionRaw transactionRaw,
                                                std::optional<TronToken> token) override;
    QCoro::Task<chains::UInt256> trxBalance(QString address) override;
    QCoro::Task<chains::UInt256> trc20Balance(QString address, QString tokenContract) override;
    QCoro::Task<chains::TronTransaction> signTransaction(qint64 feeLimit, QString ownAddress, QString password,
                                                         TronTransactionRaw transactionRaw) override;
    QCoro::Task<TronBroadcastResult> broadcast(chains::TronTransaction transaction) override;
    QCoro::Task<TronReceipt> waitForReceipt(QString transactionId, qint64 expiration) override;

    // The fee of a raw transaction: account creation for a recipient the
    // chain does not know, the memo, the whole size + 64 bytes when the free
    // and staked bandwidth does not cover it, and the energy the sender
    // lacks. `energy` is the call's estimate, if any. Not yet raised to the
    // minimum.
    static qint64 resourceFee(const chains::TronTransaction &raw, bool recipientExists, const QJsonObject &chainParams,
                              const QJsonObject &senderResources, std::optional<qint64> energy);

private:
    std::shared_ptr<ITronRepository> m_tron;
    std::shared_ptr<IWalletCurrentAccount> m_account;
    std::shared_ptr<IWalletSeedSource> m_seeds;
    Clock &m_clock;
};

} // namespace quelt
