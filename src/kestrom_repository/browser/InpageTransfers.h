#pragma once

// What the provider's send methods ask of the wallet layer, as one narrow
// seam: the native-coin wallets the hub follows (subscribing one for the
// length of a call, sending through it, waiting, estimating), the service
// fee and the wallet call that carries it, and a page's own contract
// subscriptions with the messages sent or run locally through them.

#include "TransportStrategy.h"

#include <Address.h>
#include <BigInt.h>
#include <ChainRecords.h>
#include <ContractRecords.h>
#include <UnsignedMessage.h>

#include <transfer/TransferTokens.h>

#include <QCoroTask>
#include <QString>

#include <optional>
#include <string>

namespace quelt::kestrom {

class GenericContractRepositoryImpl;
class WalletFeeService;

class IInpageTransfers {
public:
    virtual ~IInpageTransfers() = default;

    // --- The user's wallets ---------------------------------------------------
    // Whether the hub follows a wallet at exactly this address.
    virtual bool hasWallet(const walletcore::Address &address) const = 0;
    virtual QCoro::Task<void> subscribeWallet(walletcore::Address address) = 0;
    virtual QCoro::Task<void> unsubscribeWallet(walletcore::Address address) = 0;
    // `amount` and `destination` describe the pending transfer the wallet
    // records while it waits.
    virtual QCoro::Task<walletcore::Transaction> send(walletcore::Address sender, walletcore::BigInt amount,
                                                      walletcore::Address destination, SignedMessage message) = 0;
    virtual QCoro::Task<walletcore::PendingTransaction> sendUnawaited(walletcore::Address sender,
                                                                      walletcore::BigInt amount,
                                                                      walletcore::Address destination,
                                                                      SignedMessage message) = 0;
    virtual QCoro::Task<walletcore::Transaction> waitSending(walletcore::Address sender,
                                                             walletcore::PendingTransaction pending) = 0;
    // The network fee of the message in minor units; the message must
    // stay alive until the estimate ends.
    virtual QCoro::Task<walletcore::BigInt> estimateFees(walletcore::Address sender, UnsignedMessage &message) = 0;

    // --- The service fee --------------------------------------------------------
    virtual QCoro::Task<std::optional<TransferToken>> tokenOfTokenWallet(walletcore::Address tokenWallet) = 0;
    virtual std::string nativeFeeMessage(const walletcore::BigInt &amount) = 0;
    virtual QCoro::Task<std::string> tokenFeeMessage(TransferToken token, walletcore::BigInt tokens,
                                                     walletcore::Address tokenWallet,
                                                     std::optional<walletcore::Address> sender,
                                                     std::optional<walletcore::PublicKey> publicKey) = 0;
    // The sender's wallet call with the page's message first and the fee
    // second; the active account stands for a missing sender or key.
    virtual QCoro::Task<UnsignedMessage> createMessage(std::string feeMessage, std::string message,
                                                       std::optional<walletcore::Address> sender,
                                                       std::optional<walletcore::PublicKey> publicKey) = 0;

    // --- A page's contracts ----------------------------------------------------
    // Whether this page (tab and origin) follows the contract itself;
    // another page's subscription is never used for it.
    virtual bool hasPageContract(const walletcore::Address &address, const QString &origin,
                                 const QString &tabId) const = 0;
    virtual QCoro::Task<void> subscribePageContract(walletcore::Address address, QString origin, QString tabId) = 0;
    virtual void unsubscribePageContract(const walletcore::Address &address, const QString &origin,
                                         const QString &tabId) = 0;
    virtual QCoro::Task<walletcore::Transaction> sendContract(walletcore::Address address, QString origin,
                                                              QString tabId, SignedMessage message) = 0;
    virtual QCoro::Task<walletcore::PendingTransaction> sendContractUnawaited(walletcore::Address address,
                                                                              QString origin, QString tabId,
                                                                              SignedMessage message) = 0;
    virtual QCoro::Task<walletcore::Transaction> waitContractSending(walletcore::Address address, QString origin,
                                                                     QString tabId,
                                                                     walletcore::PendingTransaction pending) = 0;
    virtual QCoro::Task<walletcore::Transaction> executeLocally(walletcore::Address address, QString origin,
                                                                QString tabId, bool disableSignatureCheck,
                                                                SignedMessage message) = 0;
};

// The seam over the program's own wallet layer: the fee service (and the
// native-coin wallets of its hub) and the pages' contract subscriptions.
class HubInpageTransfers final : public IInpageTransfers {
public:
    HubInpageTransfers(WalletFeeService &fees, GenericContractRepositoryImpl &contracts);

    bool hasWallet(const walletcore::Address &address) const override;
    QCoro::Task<void> subscribeWallet(walletcore::Address address) override;
    QCoro::Task<void> unsubscribeWallet(walletcore::Address address) override;
    QCoro::Task<walletcore::Transaction> send(walletcore::Address sender, walletcore::BigInt amount,
                                              walletcore::Address destination, SignedMessage message) override;
    QCoro::Task<walletcore::PendingTransaction> sendUnawaited(walletcore::Address sender, walletcore::BigInt amount,
                                                              walletcore::Address destination,
                                                              SignedMessage message) override;
    QCoro::Task<walletcore::Transaction> waitSending(walletcore::Address sender,
                                                     walletcore::PendingTransaction pending) override;
    QCoro::Task<walletcore::BigInt> estimateFees(walletcore::Address sender, UnsignedMessage &message) override;
    QCoro::Task<std::optional<TransferToken>> tokenOfTokenWallet(walletcore::Address tokenWallet) override;
    std::string nativeFeeMessage(const walletcore::BigInt &amount) override;
    QCoro::Task<std::string> tokenFeeMessage(TransferToken token, walletcore::BigInt tokens,
                                             walletcore::Address tokenWallet, std::optional<walletcore::Address> sender,
                                             std::optional<walletcore::PublicKey> publicKey) override;
    QCoro::Task<UnsignedMessage> createMessage(std::string feeMessage, std::string message,
                                               std::optional<walletcore::Address> sender,
                                               std::optional<walletcore::PublicKey> publicKey) override;
    bool hasPageContract(const walletcore::Address &address, const QString &origin,
                         const QString &tabId) const override;
    QCoro::Task<void> subscribePageContract(walletcore::Address address, QString origin, QString tabId) override;
    void unsubscribePageContract(const walletcore::Address &address, const QString &origin,
                                 const QString &tabId) override;
    QCoro::Task<walletcore::Transaction> sendContract(walletcore::Address address, QString origin, QString tabId,
                                                      SignedMessage message) override;
    QCoro::Task<walletcore::PendingTransaction> sendContractUnawaited(walletcore::Address address, QString origin,
                                                                      QString tabId, SignedMessage message) override;
    QCoro::Task<walletcore::Transaction> waitContractSending(walletcore::Address address, QString origin,
                                                             QString tabId,
                                                             walletcore::PendingTransaction pending) override;
    QCoro::Task<walletcore::Transaction> executeLocally(walletcore::Address address, QString origin, QString tabId,
                                                        bool disableSignatureCheck, SignedMessage message) override;

private:
    WalletFeeService &m_fees;
    GenericContractRepositoryImpl &m_contracts;
};

} // namespace quelt::kestrom
