#pragma once

// A network in memory for the program's core: accounts, their transactions
// (newest first) and the messages handed to it. deliver() runs what was
// sent on the transaction executor, as the network would, so a sent
// transfer comes back as the account's next transaction and state. The
// configuration is the one the executor's recorded vectors ran on.

#include "ChainFixture.h"

#include <Boc.h>
#include <CellBuilder.h>
#include <ChainDecoding.h>
#include <StdAddress.h>
#include <abi/AbiUtilities.h>
#include <transport/ChainReader.h>
#include <transport/OneShot.h>

#include <algorithm>
#include <map>
#include <set>

namespace quelt::kestrom::test {

using walletcore::BigInt;
using walletcore::CellRef;
using walletcore::StdAddress;
using walletcore::transport::AccountRead;
using walletcore::transport::ConfigRead;

// An account that holds `balance` and no code yet.
inline CellRef uninitAccount(const StdAddress &address, const BigInt &balance)
{
    walletcore::CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    b.storeVarUint(BigInt(0), 7).storeVarUint(BigInt(0), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1765000000, 32).storeBit(false);
    b.storeUint(0, 64).storeCoins(balance).storeBit(false);
    b.storeUint(0, 2); // account_uninit
    return b.build();
}

class MemoryChain final : public walletcore::transport::ChainReader {
public:
    std::map<std::string, AccountRead> accounts;
    std::map<std::string, std::vector<CellRef>> transactions; // newest first
    std::vector<std::pair<CellRef, std::uint32_t>> sent;
    // Hostile answers: pages in scrambled order, other accounts'
    // transactions mixed into every page.
    bool scramble = false;
    std::vector<CellRef> foreign;
    // Transactions (by hash) the pages leave out, as a lagging node does.
    std::set<std::string> leftOutOfPages;
    int messageLookups = 0;
    int accountReads = 0;
    int pageReads = 0;
    // While set and not completed, account reads wait for it.
    std::shared_ptr<walletcore::transport::OneShot<bool>> gate;

    const quelt::test::ChainFixture &fixture = quelt::test::ChainFixture::get();

    void setAccount(const StdAddress &address, const CellRef &account, std::uint64_t lastLt)
    {
        AccountRead read;
        read.exists = true;
        read.account = account;
        read.timings.genLt = QString::number(lastLt);
        read.timings.genUtime = 1765000000;
        walletcore::LastTransactionId last;
        last.isExact = true;
        last.lt = QString::number(lastLt);
        read.lastTransactionId = last;
        accounts[address.toRaw()] = read;
    }

    // Runs every message sent so far on its account at `unixTime`; a
    // message the account refuses leaves nothing behind. Answers how many
    // made a transaction.
    int deliver(std::uint32_t unixTime)
    {
        int made = 0;
        auto messages = std::move(sent);
        sent.clear();
        for (const auto &[cell, expireAt] : messages) {
            const auto message = walletcore::decodeMessage(cell);
            const auto to = StdAddress::parse(message.dst->address().toStdString());
            const auto it = accounts.find(to->toRaw());
            const std::string account = it == accounts.end() ? walletcore::Boc::toBase64(uninitAccount(*to, BigInt(0)))
                                                             : walletcore::Boc::toBase64(it->second.account);
            try {
                const auto [after, transaction] = walletcore::abi::AbiUtilities::executeLocal(
                    account, walletcore::Boc::toBase64(fixture.config), false, fixture.globalId,
                    walletcore::Boc::toBase64(cell), std::nullopt, unixTime);
                const CellRef txCell = walletcore::Boc::fromBase64(transaction.boc->toStdString(),
                                                                   walletcore::BocLimits::transaction());
                transactions[to->toRaw()].insert(transactions[to->toRaw()].begin(), txCell);
                setAccount(*to, walletcore::Boc::fromBase64(after, walletcore::BocLimits::accountState()),
                           std::stoull(transaction.id.lt.toStdString()));
                ++made;
            } catch (const std::exception &) {
            }
        }
        return made;
    }

    QCoro::Task<AccountRead> readAccount(StdAddress address) override
    {
        ++accountReads;
        if (gate)
            co_await walletcore::transport::OneShot<bool>::wait(gate);
        AccountRead read;
        read.timings.genLt = QStringLiteral("0");
        if (const auto it = accounts.find(address.toRaw()); it != accounts.end())
            read = it->second;
        co_return read;
    }
    QCoro::Task<std::vector<CellRef>> readTransactions(StdAddress address, std::optional<std::uint64_t> fromLt,
                                                       std::uint32_t count) override
    {
        ++pageReads;
        std::vector<CellRef> page;
        for (const auto &cell : transactions[address.toRaw()]) {
            if (page.size() >= count)
                break;
            if (leftOutOfPages.contains(cell->hashHex()))
                continue;
            if (fromLt && quelt::test::ChainFixture::lt(cell) > *fromLt)
                continue;
            page.push_back(cell);
        }
        if (scramble && page.size() > 1) {
            std::reverse(page.begin(), page.end());
            std::rotate(page.begin(), page.begin() + 1, page.end());
        }
        page.insert(page.end(), foreign.begin(), foreign.end());
        co_return page;
    }
    QCoro::Task<std::optional<CellRef>> readTransaction(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<CellRef>> readDstTransaction(QString messageHash) override
    {
        ++messageLookups;
        for (const auto &[address, list] : transactions)
            for (const auto &cell : list)
                if (walletcore::decodeTransaction(cell).inMessage.hash == messageHash)
                    co_return cell;
        co_return std::nullopt;
    }
    QCoro::Task<std::vector<QString>> readAccountsByCodeHash(QString, std::uint32_t, std::optional<QString>) override
    {
        co_return std::vector<QString>();
    }
    QCoro::Task<ConfigRead> readConfig() override { co_return ConfigRead{fixture.globalId, fixture.config}; }
    QCoro::Task<void> sendMessage(CellRef message, std::uint32_t expireAt) override
    {
        sent.emplace_back(message, expireAt);
        co_return;
    }
};

} // namespace quelt::kestrom::test
