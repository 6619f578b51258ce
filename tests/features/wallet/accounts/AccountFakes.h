#pragma once

// Stand-ins for what the account providers talk to: the homeserver's wallet
// registry, an Ethereum node answering balances and ERC-20 reads by script,
// and a Tron repository.

#include "ChainError.h"
#include "EthereumAddress.h"
#include "ISynapseEverRepository.h"
#include "ITronRepository.h"
#include "JsonRpc.h"
#include "TronRepository.h"
#include "UInt256.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <QCoroTimer>

#include <functional>
#include <optional>

namespace quelt::test {

class FakeRegistry final : public ISynapseEverRepository {
public:
    std::optional<QString> registered;
    bool failReads = false;
    bool acceptBinding = true;
    bool unreachable = false;
    int addressReads = 0;
    QList<UserWalletBlockchain> bound;
    QList<UserWalletBlockchain> unbound;
    QList<UserWalletBlockchain> serverChains;

    // The chain list comes after this long when set (a slow homeserver).
    int chainsDelayMs = 0;

    QCoro::Task<QList<UserWalletBlockchain>> currentServerBlockchains() override
    {
        if (chainsDelayMs > 0) {
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(chainsDelayMs);
            co_await wait;
        }
        co_return serverChains;
    }
    QCoro::Task<std::optional<QString>> serverHomePage() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getCurrentUserAddress(UserWalletBlockchain) override
    {
        ++addressReads;
        co_return failReads ? std::nullopt : registered;
    }
    QCoro::Task<std::optional<QString>> getAnyUserWalletAddress(UserWalletBlockchain, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<UserWallet>> anyUserWallets(QString) override { co_return {}; }
    QCoro::Task<bool> setCurrentUserAddress(QString, QString, QString) override { co_return false; }
    QCoro::Task<bool> setCurrentUserEthereumWallet(UserWalletBlockchain chain, crypto::SecureBytes) override
    {
        if (unreachable)
            throw std::runtime_error("connection refused");
        bound.append(chain);
        co_return acceptBinding;
    }
    QCoro::Task<bool> setCurrentUserTronWallet(crypto::SecureBytes) override
    {
        if (unreachable)
            throw std::runtime_error("connection refused");
        bound.append(UserWalletBlockchain::tron);
        co_return acceptBinding;
    }
    QCoro::Task<bool> deleteCurrentUserWallet(UserWalletBlockchain chain) override
    {
        if (unreachable)
            throw std::runtime_error("connection refused");
        unbound.append(chain);
        co_return true;
    }
    QCoro::Task<QStringList> getDomainByUser(QString) override { co_return {}; }
    QCoro::Task<QList<matrix::Profile>> searchUserByDomain(QString) override { co_return {}; }
    QCoro::Task<> setSecrets(QString) override { co_return; }
    QCoro::Task<QString> getEncodedSeed() override { co_return {}; }
    QCoro::Task<QString> getEncodedMatrixCredentials(QString, QString) override { co_return {}; }
    QCoro::Task<> deleteSecrets() override { co_return; }
    QCoro::Task<QList<SynapseEverRecommendation>> recommendations() override { co_return {}; }
    QCoro::Task<QList<SynapseEverBot>> bots() override { co_return {}; }
};

// ABI words of the answers an ERC-20 contract gives.
inline QByteArray abiWord(const chains::UInt256 &value) { return chains::uint256::toWord(value); }
inline QByteArray abiString(const QByteArray &utf8)
{
    QByteArray padded = utf8;
    padded.append(QByteArray((32 - utf8.size() % 32) % 32, '\0'));
    return abiWord(32) + abiWord(utf8.size()) + padded;
}

// An Ethereum node that answers eth_getBalance and the ERC-20 reads of the
// contracts it was given, counts what it was asked and can be told to fail.
class ScriptedNode final : public chains::IJsonRpcTransport {
public:
    struct Contract {
        QByteArray name;
        QByteArray symbol;
        chains::UInt256 decimals = 18;
        // Raw answers that replace the encoded ones, by method.
        QHash<QString, QByteArray> rawAnswers;
        QHash<QByteArray, chains::UInt256> balances;
        bool failBalance = false;
    };

    QHash<QByteArray, QString> etherBalances; // 20 bytes → hex quantity
    QHash<QByteArray, Contract> contracts;    // 20 bytes → contract
    bool down = false;
    int requests = 0;
    QStringList methods;

    QCoro::Task<QJsonObject> post(QJsonObject body) override
    {
        ++requests;
        const QString method = body.value("method").toString();
        methods.append(method);
        const QJsonArray params = body.value("params").toArray();
        if (down)
            throw chains::ChainError(chains::ChainError::Kind::Network, QStringLiteral("node unreachable"));
        if (method == QLatin1String("eth_getBalance")) {
            const auto address = chains::EthereumAddress::parse(params.at(0).toString());
            co_return reply(body, etherBalances.value(address.value_or(QByteArray()), QStringLiteral("0x0")));
        }
        if (method == QLatin1String("eth_call")) {
            const QJsonObject call = params.at(0).toObject();
            const auto to = chains::EthereumAddress::parse(call.value("to").toString());
            const QByteArray data = chains::fromHexData(call.value("data").toString()).value_or(QByteArray());
            const auto found = contracts.constFind(to.value_or(QByteArray()));
            if (found == contracts.constEnd())
                co_return reply(body, QStringLiteral("0x"));
            const QByteArray selector = data.left(4).toHex();
            const QString name = selector == "06fdde03"   ? QStringLiteral("name")
                                 : selector == "95d89b41" ? QStringLiteral("symbol")
                                 : selector == "313ce567" ? QStringLiteral("decimals")
                                 : selector == "70a08231" ? QStringLiteral("balanceOf")
                                                          : QString();
            if (found->rawAnswers.contains(name))
                co_return reply(body, chains::toHexData(found->rawAnswers.value(name)));
            QByteArray answer;
            if (name == QLatin1String("name"))
                answer = abiString(found->name);
            else if (name == QLatin1String("symbol"))
                answer = abiString(found->symbol);
            else if (name == QLatin1String("decimals"))
                answer = abiWord(found->decimals);
            else if (name == QLatin1String("balanceOf")) {
                if (found->failBalance)
                    co_return error(body, QStringLiteral("execution reverted"));
                answer = abiWord(found->balances.value(data.mid(4 + 12, 20)));
            }
            co_return reply(body, chains::toHexData(answer));
        }
        co_return error(body, QStringLiteral("method not found"));
    }

private:
    static QJsonObject reply(const QJsonObject &body, const QString &result)
    {
        return {{"jsonrpc", "2.0"}, {"id", body.value("id")}, {"result", result}};
    }
    static QJsonObject error(const QJsonObject &body, const QString &message)
    {
        return {{"jsonrpc", "2.0"}, {"id", body.value("id")}, {"error", QJsonObject{{"code", -32000}, {"message", message}}}};
    }
};

// A Tron repository whose account records, token descriptions and balances
// are set by the test.
class FakeTronRepository final : public ITronRepository {
public:
    QHash<QString, QJsonObject> accounts;        // base58 → record
    QHash<QString, TronToken> details;           // base58 → token
    QHash<QString, chains::UInt256> tokenBalances; // contract → balance
    bool accountFails = false;
    int requests = 0;

    QCoro::Task<std::optional<QJsonObject>> accountInfo(QString address) override
    {
        ++requests;
        if (accountFails)
            throw chains::ChainError(chains::ChainError::Kind::Network, QStringLiteral("node unreachable"));
        if (!accounts.contains(address))
            co_return std::nullopt;
        co_return accounts.value(address);
    }
    QCoro::Task<QJsonObject> accountResource(QString) override { co_return {}; }
    QCoro::Task<QJsonObject> chainParams() override { co_return {}; }
    QCoro::Task<QJsonObject> block() override { co_return {}; }
    QCoro::Task<std::optional<chains::UInt256>> getErc20Balance(QString, QString contract) override
    {
        ++requests;
        if (!tokenBalances.contains(contract))
            co_return std::nullopt;
        co_return tokenBalances.value(contract);
    }
    QCoro::Task<std::optional<TronToken>> getErc20Details(QString contract) override
    {
        ++requests;
        if (!details.contains(contract))
            co_return std::nullopt;
        co_return details.value(contract);
    }
    QCoro::Task<std::optional<qint64>> estimateContractEnergy(QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<TronBroadcastResult> broadcast(chains::TronTransaction) override { co_return {}; }
    QCoro::Task<std::optional<QJsonObject>> transactionInfo(QString) override { co_return std::nullopt; }
};

} // namespace quelt::test
