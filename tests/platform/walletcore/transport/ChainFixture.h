#pragma once

// A small chain for the transport tests, taken from the executor's recorded
// vectors (real cells the emulator produced): the network configuration,
// accounts as they stood before given transactions, and the transactions of
// the busiest account. The fakes answer from it in each API's form.

#include <Boc.h>
#include <CellSlice.h>
#include <ChainDecoding.h>
#include <StdAddress.h>
#include <transport/ChainReader.h>

#include <QFile>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace quelt::test {

struct ChainFixture {
    walletcore::CellRef config; // the configuration dictionary
    std::int32_t globalId = 0;
    // raw address -> Account cell
    std::map<std::string, walletcore::CellRef> accounts;
    // raw address -> transactions, newest first
    std::map<std::string, std::vector<walletcore::CellRef>> transactions;
    // the account with the most transactions
    std::string busiest;
    // The actor's external message and the account whose compute phase it
    // makes fail (exit code 9).
    std::string actor;
    std::string failing;
    std::string actorMessage;

    static const ChainFixture &get()
    {
        static const ChainFixture fixture = load();
        return fixture;
    }

    std::optional<walletcore::CellRef> transactionByHash(const std::string &hash) const
    {
        for (const auto &[address, list] : transactions)
            for (const auto &cell : list)
                if (cell->hashHex() == hash)
                    return cell;
        return std::nullopt;
    }
    std::optional<walletcore::CellRef> transactionByMessage(const std::string &messageHash) const
    {
        for (const auto &[address, list] : transactions)
            for (const auto &cell : list)
                if (walletcore::decodeTransaction(cell).inMessage.hash.toStdString() == messageHash)
                    return cell;
        return std::nullopt;
    }
    // Newest first from `fromLt` (inclusive), at most `count`.
    std::vector<walletcore::CellRef> page(const std::string &address, std::optional<std::uint64_t> fromLt,
                                          std::uint32_t count) const
    {
        std::vector<walletcore::CellRef> out;
        const auto it = transactions.find(address);
        if (it == transactions.end())
            return out;
        for (const auto &cell : it->second) {
            if (out.size() >= count)
                break;
            if (fromLt && lt(cell) > *fromLt)
                continue;
            out.push_back(cell);
        }
        return out;
    }
    static std::uint64_t lt(const walletcore::CellRef &transaction)
    {
        walletcore::CellSlice s(transaction);
        s.skipBits(4 + 256);
        return s.loadUint(64);
    }

private:
    static std::string accountOf(const walletcore::CellRef &transaction)
    {
        walletcore::CellSlice s(transaction);
        s.skipBits(4);
        walletcore::StdAddress address;
        const auto bits = s.loadBits(256);
        std::copy(bits.begin(), bits.end(), address.id.begin());
        return address.toRaw();
    }

    static ChainFixture load()
    {
        QFile file(QStringLiteral(QUELT_EXECUTOR_VECTORS "/transactions.json"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("transaction vectors missing");
        const auto json = walletcore::Json::parse(file.readAll().toStdString());
        ChainFixture f;
        f.config = walletcore::Boc::fromBase64(json["config"].get<std::string>(), walletcore::BocLimits::accountState());
        f.globalId = walletcore::transport::blockchainConfigOf({0, f.config}).globalId;
        const auto &vectors = json["vectors"];
        std::map<std::string, std::uint64_t> newest;
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            const auto &v = vectors[i];
            // Refused messages leave no transaction: the key is absent, and a
            // const lookup of an absent key is undefined.
            if (!v.contains("transaction") || !v["transaction"].is_string())
                continue;
            const auto transaction = walletcore::Boc::fromBase64(v["transaction"].get<std::string>(),
                                                                 walletcore::BocLimits::transaction());
            const std::string address = accountOf(transaction);
            f.transactions[address].push_back(transaction);
            // Each account as it stood before its first recorded transaction... the
            // latest state before the transactions the simulation tests use wins.
            const auto shard = walletcore::Boc::fromBase64(v["shardAccount"].get<std::string>(),
                                                           walletcore::BocLimits::accountState());
            const std::string name = v["name"].get<std::string>();
            if (i == 160) {
                f.actor = address;
                f.actorMessage = v["message"].get<std::string>();
                f.accounts[address] = walletcore::transport::accountFromShardAccount(shard);
            } else if (i == 161) {
                f.failing = address;
                f.accounts[address] = walletcore::transport::accountFromShardAccount(shard);
            } else if (!f.accounts.count(address) || i < 160) {
                f.accounts[address] = walletcore::transport::accountFromShardAccount(shard);
            }
        }
        std::size_t most = 0;
        for (auto &[address, list] : f.transactions) {
            std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return lt(a) > lt(b); });
            list.erase(std::unique(list.begin(), list.end(), [](const auto &a, const auto &b) { return lt(a) == lt(b); }),
                       list.end());
            if (list.size() > most) {
                most = list.size();
                f.busiest = address;
            }
        }
        return f;
    }
};

} // namespace quelt::test
