#pragma once

// Stand-ins for what the wallet's manage actions talk to: a homeserver
// registry whose removal calls can fail or be refused, and chain links and
// a seed source that record what they were asked.

#include "QuietEverRegistry.h"
#include "WalletManageModel.h"

#include <FakeClock.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quelt::test {

inline const QStringList TestPhrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');
inline const QString RightPassword = QStringLiteral("right password");

class RemovalRegistry final : public QuietEverRegistry {
public:
    enum class Answer { ok, refused, fails };
    Answer secrets = Answer::ok;
    Answer address = Answer::ok;
    QStringList calls;

    QCoro::Task<bool> deleteCurrentUserWallet(UserWalletBlockchain chain) override
    {
        calls << QStringLiteral("address:") + wireName(chain);
        if (address == Answer::fails)
            throw std::runtime_error("connection refused");
        co_return address == Answer::ok;
    }
    QCoro::Task<> deleteSecrets() override
    {
        calls << QStringLiteral("secrets");
        if (secrets != Answer::ok)
            throw std::runtime_error("M_FORBIDDEN");
        co_return;
    }
};

// One chain's account as the manage actions see it. Removing and adding can
// be made to wait on the fake clock or to fail.
struct FakeChain {
    bool linked = false;
    bool failAdd = false;
    bool failRemove = false;
    std::chrono::milliseconds removeTakes{0};
    QList<QStringList> added;
    int removed = 0;
};

inline QCoro::Task<bool> fakeAdd(std::shared_ptr<FakeChain> chain, QStringList words)
{
    if (chain->failAdd)
        throw std::runtime_error("key derivation failed");
    chain->added << words;
    chain->linked = true;
    co_return true;
}

inline QCoro::Task<> fakeRemove(std::shared_ptr<FakeChain> chain, FakeClock *clock)
{
    ++chain->removed;
    if (chain->removeTakes.count() > 0)
        co_await clock->sleep(chain->removeTakes);
    if (chain->failRemove)
        throw std::runtime_error("secure store unavailable");
    chain->linked = false;
}

inline wallet::WalletManageModel::ChainLink linkOf(std::shared_ptr<FakeChain> chain, FakeClock *clock)
{
    wallet::WalletManageModel::ChainLink link;
    link.linked = [chain] { return chain->linked; };
    link.add = [chain](QStringList words) { return fakeAdd(chain, std::move(words)); };
    link.remove = [chain, clock] { return fakeRemove(chain, clock); };
    return link;
}

// The wallet's current account and its seed.
struct FakeWallet {
    bool hasAccount = true;
    bool hasSeed = true;
    bool failAccountRemoval = false;
    int exports = 0;
    int accountRemovals = 0;
    // Told when the account went, as the account provider tells its views.
    std::function<void()> changed;
};

inline QCoro::Task<std::optional<QStringList>> fakeExport(std::shared_ptr<FakeWallet> wallet, QString password)
{
    ++wallet->exports;
    if (!wallet->hasSeed)
        co_return std::nullopt;
    if (password != RightPassword)
        throw std::runtime_error("Invalid password");
    co_return TestPhrase;
}

inline QCoro::Task<> fakeRemoveAccount(std::shared_ptr<FakeWallet> wallet)
{
    ++wallet->accountRemovals;
    if (wallet->failAccountRemoval)
        throw std::runtime_error("accounts storage failed");
    wallet->hasAccount = false;
    if (wallet->changed)
        wallet->changed();
    co_return;
}

// The model over the fakes, the clock driving the overlay's lead.
struct ManageSetup {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<RemovalRegistry> registry = std::make_shared<RemovalRegistry>();
    std::shared_ptr<FakeWallet> wallet = std::make_shared<FakeWallet>();
    std::shared_ptr<FakeChain> ethereum = std::make_shared<FakeChain>();
    std::shared_ptr<FakeChain> tron = std::make_shared<FakeChain>();

    wallet::WalletManageModel::Sources sources()
    {
        wallet::WalletManageModel::Sources s;
        auto w = wallet;
        s.hasAccount = [w] { return w->hasAccount; };
        s.hasSeed = [w] { return w->hasSeed; };
        s.exportSeed = [w](QString password) { return fakeExport(w, std::move(password)); };
        s.ethereum = linkOf(ethereum, clock.get());
        s.tron = linkOf(tron, clock.get());
        s.remover = std::make_shared<WalletRemoveRepository>(registry, [w] { return fakeRemoveAccount(w); });
        s.clock = clock;
        return s;
    }
};

} // namespace quelt::test
