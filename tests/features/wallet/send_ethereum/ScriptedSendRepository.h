#pragma once

// The Ethereum send repository as a script: quotes, balance and send
// outcomes set by the test.

#include "IWalletSendEthereumRepository.h"
#include "WalletSendEthereumError.h"

#include <Clock.h>

#include <QCoroSignal>

#include <memory>

#include <functional>
#include <vector>

namespace quelt::test {

using sendeth::EthereumFeeQuote;
using sendeth::EthereumSendToken;
using sendeth::SendErrorKind;
using sendeth::WalletSendEthereumException;

// A repository whose answers the test hands over one by one.
class ScriptedRepository final : public sendeth::IWalletSendEthereumRepository {
public:
    struct Sent {
        QString destination, amount, own, password;
        std::optional<EthereumSendToken> token;
        EthereumFeeQuote quote;
    };
    std::function<void()> failFee;
    std::function<void()> failSend;
    EthereumFeeQuote quote{chains::UInt256(21000), chains::UInt256(2'000'000'000)};
    chains::UInt256 ethBalance = chains::UInt256(1000000000000000000ULL);
    std::vector<Sent> sent;
    std::vector<QString> feeCalls;
    std::optional<QString> requiredPassword;
    // Set while a send waits for release().
    bool holdSends = false;

    ScriptedRepository() { m_gate->setSingleShot(true); }
    void release() { m_gate->start(std::chrono::milliseconds(0)); }

    QCoro::Task<EthereumFeeQuote> feeEthereum(QString amount, QString, QString) override
    {
        feeCalls.push_back(QStringLiteral("eth ") + amount);
        if (failFee)
            failFee();
        co_return quote;
    }
    QCoro::Task<EthereumFeeQuote> feeToken(QString amount, QString, EthereumSendToken token, QString) override
    {
        feeCalls.push_back(token.symbol + u' ' + amount);
        if (failFee)
            failFee();
        co_return quote;
    }
    QCoro::Task<chains::UInt256> balance(QString) override { co_return ethBalance; }
    QCoro::Task<QString> sendTransaction(QString destination, QString amount, QString own, QString password,
                                         std::optional<EthereumSendToken> token, EthereumFeeQuote usedQuote) override
    {
        sent.push_back({destination, amount, own, password, token, usedQuote});
        if (requiredPassword && password != *requiredPassword)
            throw WalletSendEthereumException(SendErrorKind::invalidPassword);
        if (holdSends)
            co_await qCoro(m_gate.get(), &ClockTimer::timeout);
        if (failSend)
            failSend();
        co_return QStringLiteral("0xhash%1").arg(sent.size());
    }

private:
    // A clock timer, not a QTimer: awaiting QTimer::timeout binds its
    // private-signal tag, which Qt passes as a null pointer.
    std::unique_ptr<ClockTimer> m_gate = Clock::system().createTimer();
};

} // namespace quelt::test
