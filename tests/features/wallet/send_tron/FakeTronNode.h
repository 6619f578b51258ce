#pragma once

// A loopback Tron full node for the send flow: accounts with balances and
// resources (bandwidth and energy), the chain parameters that price them, a
// head block that follows the test's clock, TRC-20 balances over the
// JSON-RPC endpoint, simulated contract calls with an energy estimate, and
// a transaction pool that includes broadcast transactions after a few
// blocks and answers their receipts.

#include "CannedHttpServer.h"
#include "FakeClock.h"
#include "TronAddress.h"
#include "UInt256.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace quelt::test {

class FakeTronNode {
public:
    struct Account {
        qint64 balance = 0;
        // "wallet/getaccountresource" as the node answers it.
        QJsonObject resources;
    };

    // What the next broadcasts meet, one entry each; Accept when empty.
    enum class Broadcast {
        Accept,
        // The transaction lands in the pool but the answer never comes.
        AcceptSilently,
        // "result" false with `refusalCode` and `refusalMessage`.
        Refuse,
        // A reply with an "Error" member.
        Error,
    };

    struct Pooled {
        QByteArray signedHex;
        qint64 includeAtPoll = 0; // the receipt appears from this poll on; -1 never
        int polls = 0;
        QString receiptResult; // empty for a plain TRX transfer
    };

    explicit FakeTronNode(FakeClock &clock)
        : m_startTime(clock.now().toMSecsSinceEpoch() - 5000), server([this](const CannedRequest &request) { return answer(request); })
    {
        chainParameters = {
            {"getCreateAccountFee", 100'000},
            {"getCreateNewAccountFeeInSystemContract", 1'000'000},
            {"getTransactionFee", 1'000},
            {"getEnergyFee", 420},
            {"getMemoFee", 1'000'000},
        };
    }

    QString url() const { return server.url(); }

    int count(const QByteArray &path) const
    {
        return int(std::count_if(server.requests().cbegin(), server.requests().cend(),
                                 [&](const CannedRequest &r) { return r.path == path; }));
    }
    // The hex bodies of every broadcast, in order.
    QList<QByteArray> broadcasts() const
    {
        QList<QByteArray> out;
        for (const CannedRequest &r : server.requests()) {
            if (r.path == "/wallet/broadcasthex")
                out.append(QJsonDocument::fromJson(r.body).object().value("transaction").toString().toLatin1());
        }
        return out;
    }

    // The head block stays where it is until a test moves it by `headShift`
    // (a block every 3 s); it starts 5 s behind the clock's start.
    qint64 headTime() const { return m_startTime + headShift; }
    qint64 headNumber() const { return 60'000'123 + headShift / 3000; }
    QByteArray headId() const
    {
        QByteArray id(8, '\0');
        const quint64 number = quint64(headNumber());
        for (int i = 0; i < 8; ++i)
            id[7 - i] = char((number >> (8 * i)) & 0xff);
        return id + QCryptographicHash::hash(id, QCryptographicHash::Sha256).left(24);
    }

    // Token balances by contract, then by the owner's 20-byte hex address.
    void setTokenBalance(const QString &contract, const QString &owner, chains::UInt256 balance)
    {
        tokenBalances[contract][chains::TronAddress::parse(owner)->mid(1).toHex()] = balance;
    }

    QHash<QString, Account> accounts;
    QList<QPair<QString, qint64>> chainParameters;
    qint64 headShift = 0;
    // Energy the simulated call reports; nothing: the node refuses it.
    std::optional<qint64> energyEstimate = 14'650;
    QHash<QString, QHash<QByteArray, chains::UInt256>> tokenBalances;
    QList<Broadcast> broadcastScript;
    QString refusalCode = QStringLiteral("CONTRACT_VALIDATE_ERROR");
    QString refusalMessage = QStringLiteral("Validate TransferContract error, balance is not sufficient.");
    // Each new transaction is included after this many receipt polls (-1 never).
    qint64 includeAfterPolls = 2;
    // The receipt result of contract calls ("SUCCESS", "OUT_OF_ENERGY", ...).
    QString contractResult = QStringLiteral("SUCCESS");
    QHash<QString, Pooled> pool;
    // Accepted broadcasts are answered without their "txid".
    bool omitTransactionId = false;

private:
    static QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

    // Field 1 of a serialized transaction: its raw data.
    static QByteArray rawOf(const QByteArray &signedBytes)
    {
        if (signedBytes.isEmpty() || signedBytes[0] != 0x0a)
            return {};
        quint64 length = 0;
        int shift = 0;
        qsizetype at = 1;
        while (at < signedBytes.size()) {
            const auto byte = quint8(signedBytes[at++]);
            length |= quint64(byte & 0x7f) << shift;
            shift += 7;
            if (!(byte & 0x80))
                break;
        }
        return signedBytes.mid(at, qsizetype(length));
    }

    std::optional<CannedResponse> answer(const CannedRequest &request)
    {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.path == "/jsonrpc")
            return jsonRpc(body);
        QJsonObject reply;
        if (request.path == "/wallet/getnowblock") {
            reply = QJsonObject{{"blockID", QString::fromLatin1(headId().toHex())},
                                {"block_header", QJsonObject{{"raw_data", QJsonObject{{"number", headNumber()},
                                                                                      {"timestamp", headTime()}}}}}};
        } else if (request.path == "/wallet/getchainparameters") {
            QJsonArray list;
            for (const auto &[key, value] : chainParameters)
                list.append(QJsonObject{{"key", key}, {"value", value}});
            reply = QJsonObject{{"chainParameter", list}};
        } else if (request.path == "/wallet/getaccount") {
            const QString address = body.value("address").toString();
            if (accounts.contains(address))
                reply = QJsonObject{{"address", address}, {"balance", accounts[address].balance}};
        } else if (request.path == "/wallet/getaccountresource") {
            reply = accounts.value(body.value("address").toString()).resources;
        } else if (request.path == "/wallet/triggerconstantcontract") {
            reply = energyEstimate
                ? QJsonObject{{"result", QJsonObject{{"result", true}}},
                              {"energy_used", *energyEstimate},
                              {"constant_result", QJsonArray{QString(63, u'0') + u'1'}},
                              {"transaction", QJsonObject{{"ret", QJsonArray{QJsonObject()}},
                                                          {"raw_data", QJsonObject{{"fee_limit", 0}}}}}}
                : QJsonObject{{"result", QJsonObject{{"code", "CONTRACT_EXE_ERROR"}, {"message", "7265766572"}}}};
        } else if (request.path == "/wallet/broadcasthex") {
            return broadcast(body.value("transaction").toString().toLatin1());
        } else if (request.path == "/wallet/gettransactioninfobyid") {
            reply = receipt(body.value("value").toString());
        }
        return CannedResponse{200, "application/json", json(reply)};
    }

    std::optional<CannedResponse> broadcast(const QByteArray &signedHex)
    {
        const Broadcast what = broadcastScript.isEmpty() ? Broadcast::Accept : broadcastScript.takeFirst();
        const QByteArray raw = rawOf(QByteArray::fromHex(signedHex));
        const QString id = QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
        QJsonObject reply;
        if (what == Broadcast::Error)
            return CannedResponse{200, "application/json", json({{"Error", "class java.lang.NullPointerException : null"}})};
        if (what == Broadcast::Refuse) {
            reply = QJsonObject{{"result", false}, {"code", refusalCode}, {"message", refusalMessage}, {"txid", id}};
        } else if (pool.contains(id)) {
            reply = QJsonObject{{"result", false}, {"code", "DUP_TRANSACTION_ERROR"}, {"message", "dup transaction"}, {"txid", id}};
        } else {
            // A contract call names its parameter's message type in the raw data.
            const bool call = raw.contains("protocol.TriggerSmartContract");
            pool.insert(id, Pooled{signedHex, includeAfterPolls, 0, call ? contractResult : QString()});
            reply = QJsonObject{{"result", true}};
            if (!omitTransactionId)
                reply.insert("txid", id);
        }
        if (what == Broadcast::AcceptSilently)
            return std::nullopt;
        return CannedResponse{200, "application/json", json(reply)};
    }

    QJsonObject receipt(const QString &id)
    {
        if (!pool.contains(id))
            return {};
        Pooled &entry = pool[id];
        ++entry.polls;
        if (entry.includeAtPoll < 0 || entry.polls <= entry.includeAtPoll)
            return {};
        QJsonObject receipt{{"net_usage", 345}};
        QJsonObject info{{"id", id}, {"blockNumber", headNumber()}, {"blockTimeStamp", headTime()}};
        if (!entry.receiptResult.isEmpty()) {
            receipt.insert("result", entry.receiptResult);
            receipt.insert("energy_usage_total", 14'650);
            if (entry.receiptResult != QLatin1String("SUCCESS"))
                info.insert("result", "FAILED");
        }
        info.insert("receipt", receipt);
        return info;
    }

    std::optional<CannedResponse> jsonRpc(const QJsonObject &body)
    {
        const QJsonObject call = body.value("params").toArray().at(0).toObject();
        const QString data = call.value("data").toString();
        QJsonObject reply{{"jsonrpc", "2.0"}, {"id", body.value("id")}};
        // balanceOf(address): the contract by its EVM form, the owner in the argument.
        const QString to = call.value("to").toString().mid(2).toLower();
        QString contract;
        for (auto it = tokenBalances.cbegin(); it != tokenBalances.cend(); ++it) {
            if (chains::TronAddress::parse(it.key())->mid(1).toHex() == to.toLatin1())
                contract = it.key();
        }
        if (data.startsWith(QLatin1String("0x70a08231")) && !contract.isEmpty()) {
            const QByteArray owner = data.right(40).toLatin1();
            const chains::UInt256 balance = tokenBalances[contract].value(owner, 0);
            reply.insert("result", QStringLiteral("0x") + QString::fromLatin1(chains::uint256::toWord(balance).toHex()));
        } else {
            reply.insert("error", QJsonObject{{"code", -32000}, {"message", "REVERT opcode executed"}});
        }
        return CannedResponse{200, "application/json", json(reply)};
    }

    qint64 m_startTime;

public:
    CannedHttpServer server;
};

} // namespace quelt::test
