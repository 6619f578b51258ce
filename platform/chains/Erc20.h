#pragma once

#include "Abi.h"
#include "EthereumClient.h"
#include "SecureBytes.h"
#include "UInt256.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quelt::chains {

// A deployed ERC-20 token contract reached through the Ethereum client. The
// binding carries the standard ERC-20 ABI and picks its functions by their
// position in it. Reads are eth_call at the latest block unless a block is
// given; each returns the function's first result. Failures are the client's
// ChainError.
class Erc20 {
public:
    // Positions of the members in abiJson().
    enum Member {
        Name = 0,
        Approve = 1,
        TotalSupply = 2,
        TransferFrom = 3,
        Decimals = 4,
        BalanceOf = 5,
        Symbol = 6,
        Transfer = 7,
        Allowance = 8,
        Fallback = 9,
        ApprovalEvent = 10,
        TransferEvent = 11,
    };

    Erc20(QByteArray contractAddress, std::shared_ptr<EthereumClient> client);

    static const QJsonArray &abiJson();
    static const QList<AbiFunction> &abi();

    QByteArray contractAddress() const { return m_address; }
    // The EIP-55 text of the contract address.
    QString address() const;

    QCoro::Task<QString> name(std::optional<QString> atBlock = std::nullopt) const;
    QCoro::Task<QString> symbol() const;
    QCoro::Task<UInt256> decimals() const;
    QCoro::Task<UInt256> balanceOf(QByteArray owner) const;

    // The call data of transfer(to, value).
    static QByteArray transferData(const QByteArray &to, const UInt256 &value);
    // Sends transfer(to, value) to the contract with no ether attached, signed
    // with the key; returns the transaction hash.
    QCoro::Task<QString> transfer(QByteArray to, UInt256 value, crypto::SecureBytes privateKey) const;

private:
    QCoro::Task<AbiValue> read(Member member, QList<AbiValue> arguments, QString block) const;

    QByteArray m_address;
    std::shared_ptr<EthereumClient> m_client;
};

} // namespace quelt::chains
