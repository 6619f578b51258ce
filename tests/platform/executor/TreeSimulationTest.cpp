// Transaction trees over in-memory accounts: an actor contract (it installs
// the action list in its body's first reference as its own) sends
// transfers that succeed, bounce back into code that rejects them, cannot
// be paid for, or nest deeper than the walk may go.
#include <Boc.h>
#include <CellBuilder.h>
#include <TreeSimulation.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;
using walletcore::CellBuilder;
using walletcore::CellRef;

namespace {

struct MemoryStates : IAccountStates {
    std::map<std::string, Account> accounts;
    int reads = 0;
    Account account(const walletcore::StdAddress &address) override
    {
        ++reads;
        const auto it = accounts.find(address.toRaw());
        return it == accounts.end() ? Account{} : it->second;
    }
};

struct Scenario {
    NetworkConfig config;
    Account actor;
};

Scenario scenario()
{
    std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/transactions.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    Scenario s{NetworkConfig::parse(walletcore::Boc::fromBase64(doc.at("config").get<std::string>())), {}};
    for (const auto &v : doc.at("vectors")) {
        if (v.at("name") == "actor deploy") {
            s.actor = Account::fromShardAccount(walletcore::Boc::fromBase64(v.at("newShardAccount").get<std::string>()));
            break;
        }
    }
    return s;
}

walletcore::StdAddress address(std::int32_t workchain, std::uint8_t fill)
{
    walletcore::StdAddress a;
    a.workchain = workchain;
    a.id.fill(fill);
    return a;
}

void storeAddress(CellBuilder &b, const walletcore::StdAddress &a)
{
    b.storeUint(4, 3).storeInt(a.workchain, 8).storeBytes(a.id);
}

// An internal message; `src` none leaves the source for the sender to fill.
CellRef internal(const std::optional<walletcore::StdAddress> &src, const walletcore::StdAddress &dest,
                 std::uint64_t value, bool bounce, const CellRef &bodyRef, std::uint64_t lt = 0)
{
    CellBuilder b;
    b.storeBit(false).storeBit(true).storeBit(bounce).storeBit(false);
    if (src) {
        storeAddress(b, *src);
    } else {
        b.storeUint(0, 2);
    }
    storeAddress(b, dest);
    storeCoins(b, value);
    b.storeBit(false);
    storeCoins(b, 0);
    storeCoins(b, 0);
    b.storeUint(lt, 64).storeUint(0, 32);
    b.storeBit(false); // no state init
    b.storeBit(false); // body inline
    if (bodyRef) {
        b.storeRef(bodyRef);
    }
    return b.build();
}

// An action list with one SENDRAWMSG.
CellRef sendList(unsigned mode, const CellRef &message)
{
    CellBuilder b;
    b.storeRef(walletcore::Cell::empty()).storeUint(0x0ec3c86d, 32).storeUint(mode, 8).storeRef(message);
    return b.build();
}

const walletcore::StdAddress kFaucet = address(-1, 0x11);
const walletcore::StdAddress kMissing = address(0, 0xab);

TEST(TreeSimulation, ReportsRejectedBouncesUnpaidSendsAndNothingForGoodTransfers)
{
    const Scenario s = scenario();
    ASSERT_EQ(s.actor.status, AccountStatus::Active);
    const walletcore::StdAddress actor = s.actor.address;
    ExecutionParams params;
    params.now = 1765000500;
    params.lt = 5'000'000;
    const std::vector<int> computeIgnored{0, 1, 60, 100};
    const std::vector<int> actionIgnored{0, 1};

    struct Case {
        const char *name;
        CellRef actions;
        std::vector<TreeError> errors;
        std::size_t transactions;
    };
    const Case cases[] = {
        {"transfer to a missing account without bounce",
         sendList(1, internal(std::nullopt, kMissing, 1'000'000'000, false, nullptr)), {}, 2},
        {"bounce from a missing account into code that rejects it",
         sendList(1, internal(std::nullopt, kMissing, 1'000'000'000, true, nullptr)),
         {{actor, TreeError::Type::ComputePhase, 9}}, 3},
        {"a transfer the actor cannot pay for",
         sendList(0, internal(std::nullopt, kMissing, 1'000'000'000'000, false, nullptr)),
         {{actor, TreeError::Type::ActionPhase, 37}}, 1},
    };
    for (const Case &c : cases) {
        MemoryStates states;
        states.accounts[actor.toRaw()] = s.actor;
        const CellRef root = internal(kFaucet, actor, 2'000'000'000, false, c.actions, 4'000'000);
        const TreeResult r = simulateTransactionTree(states, root, s.config, params, computeIgnored, actionIgnored);
        EXPECT_EQ(r.errors, c.errors) << c.name;
        EXPECT_EQ(r.transactions, c.transactions) << c.name;
        EXPECT_FALSE(r.truncated) << c.name;
        // Each account is read once; later transactions see the state the tree left.
        EXPECT_LE(states.reads, 2) << c.name;
    }
}

TEST(TreeSimulation, StopsAtItsBounds)
{
    const Scenario s = scenario();
    const walletcore::StdAddress actor = s.actor.address;
    // Sixty nested sends of the actor to itself, each carrying the next list.
    CellRef list = walletcore::Cell::empty();
    for (int i = 0; i < 60; ++i) {
        list = sendList(1, internal(std::nullopt, actor, 10'000'000, false, list));
    }
    ExecutionParams params;
    params.now = 1765000500;
    params.lt = 5'000'000;
    const std::vector<int> ok{0, 1};
    for (const auto &[limits, expected] : {std::pair{TreeLimits{1000, 10}, std::size_t(11)},
                                           std::pair{TreeLimits{25, 1000}, std::size_t(25)}}) {
        MemoryStates states;
        states.accounts[actor.toRaw()] = s.actor;
        const CellRef root = internal(kFaucet, actor, 2'000'000'000, false, list, 4'000'000);
        const TreeResult r = simulateTransactionTree(states, root, s.config, params, ok, ok, limits);
        EXPECT_TRUE(r.truncated);
        EXPECT_EQ(r.transactions, expected);
        EXPECT_TRUE(r.errors.empty());
    }
    // The first message refused is the caller's error, not a tree item.
    MemoryStates none;
    EXPECT_THROW(simulateTransactionTree(none, walletcore::Cell::empty(), s.config, params, ok, ok), ExecutionError);
}

} // namespace

namespace {

TEST(TreeSimulation, SmallestWorkingAmountIsTheThreshold)
{
    const Scenario s = scenario();
    const walletcore::StdAddress actor = s.actor.address;
    Account poor = s.actor;
    poor.balance = 50'000'000; // the actor cannot pay the transfer on its own
    ExecutionParams params;
    params.now = 1765000500;
    params.lt = 5'000'000;
    const std::vector<int> computeIgnored{0, 1};
    const std::vector<int> actionIgnored{0, 1};
    // The actor forwards one coin to a missing account, paying fees apart.
    const CellRef actions = sendList(1, internal(std::nullopt, kMissing, 1'000'000'000, false, nullptr));
    const auto messageFor = [&](Coins amount) { return internal(kFaucet, actor, std::uint64_t(amount), false, actions, 4'000'000); };
    MemoryStates states;
    states.accounts[actor.toRaw()] = poor;
    const std::optional<Coins> amount = smallestWorkingAmount(states, messageFor, s.config, params, computeIgnored,
                                                               actionIgnored, 0, 100'000'000'000);
    ASSERT_TRUE(amount.has_value());
    EXPECT_GT(*amount, 900'000'000u);
    EXPECT_LT(*amount, 1'000'000'000u);
    EXPECT_EQ(states.reads, 2); // the actor and the missing account, once each
    const auto errorsAt = [&](Coins value) {
        MemoryStates fresh;
        fresh.accounts[actor.toRaw()] = poor;
        return simulateTransactionTree(fresh, messageFor(value), s.config, params, computeIgnored, actionIgnored)
            .errors.size();
    };
    EXPECT_EQ(errorsAt(*amount), 0u);
    EXPECT_EQ(errorsAt(*amount - 1), 1u);
    // Nothing works when even the most is not enough.
    EXPECT_FALSE(smallestWorkingAmount(states, messageFor, s.config, params, computeIgnored, actionIgnored, 0,
                                       100'000'000)
                     .has_value());
}

} // namespace
