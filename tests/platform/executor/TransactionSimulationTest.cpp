// The wallet layer's questions to the executor, on an EverWallet that the
// test deploys and drives with its own key: fee estimates of placeholder-
// signed transfers (a plain one and a TIP-3 token transfer), local runs with
// their options, the tree checks of transfers that go well, bounce back from
// rejecting code, reach frozen accounts or cannot be simulated, and the
// smallest value a forwarding contract needs; and the JSON of the records
// these answers travel in.
#include <AbiContract.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <CellSlice.h>
#include <DictionaryBuilder.h>
#include <Ed25519.h>
#include <EverWallet.h>
#include <FakeClock.h>
#include <Hashmap.h>
#include <MultisigWallet.h>
#include <TransactionSimulation.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;
namespace wabi = quelt::walletcore::abi;
using walletcore::BigInt;
using walletcore::CellBuilder;
using walletcore::CellRef;

namespace {

constexpr std::int64_t kNowMs = 1765000000000;
const char *const kSeedHex = "5fd0c1f0a0b1c2d3e4f5061728394a5b6c7d8e9fa0b1c2d3e4f5061728394a5b";

// The current TIP-3 token wallet's transfer call.
const char *const kTokenWalletAbi = R"({
  "ABI version": 2, "version": "2.2", "header": ["pubkey", "time", "expire"],
  "functions": [
    {"name": "transfer", "inputs": [
      {"name": "amount", "type": "uint128"}, {"name": "recipient", "type": "address"},
      {"name": "deployWalletValue", "type": "uint128"}, {"name": "remainingGasTo", "type": "address"},
      {"name": "notify", "type": "bool"}, {"name": "payload", "type": "cell"}], "outputs": []}
  ], "events": []
})";

struct MemoryStates : IAccountStates {
    std::map<std::string, Account> accounts;
    bool failing = false;
    Account account(const walletcore::StdAddress &address) override
    {
        if (failing) {
            throw std::runtime_error("The network did not answer");
        }
        const auto it = accounts.find(address.toRaw());
        return it == accounts.end() ? Account{} : it->second;
    }
    void put(const Account &a) { accounts[a.address.toRaw()] = a; }
};

CellRef defaultConfigRoot()
{
    std::ifstream in(std::string(QUELT_EXECUTOR_VECTORS_DIR) + "/transactions.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    return walletcore::Boc::fromBase64(doc.at("config").get<std::string>());
}

// The configuration with some parameters replaced.
CellRef withParams(const CellRef &root, const std::map<std::uint32_t, CellRef> &replaced)
{
    wabi::DictionaryBuilder dict(32);
    walletcore::readHashmap(root, 32, [&](const std::vector<std::uint8_t> &key, walletcore::CellSlice &value) {
        CellRef param = value.preloadRef();
        if (const auto it = replaced.find(std::uint32_t(walletcore::hashmapKeyToUint(key, 32))); it != replaced.end()) {
            param = it->second;
        }
        CellBuilder leaf;
        leaf.storeRef(param);
        dict.set(key, leaf.build());
    });
    return dict.buildRoot();
}

CellRef param(const CellRef &root, std::uint32_t index)
{
    CellRef found;
    walletcore::readHashmap(root, 32, [&](const std::vector<std::uint8_t> &key, walletcore::CellSlice &value) {
        if (walletcore::hashmapKeyToUint(key, 32) == index) {
            found = value.preloadRef();
        }
    });
    return found;
}

// The configuration with the workchain's gas price per 2^16 units of gas
// replaced (parameter 21: the flat part, then the price).
CellRef withGasPrice(const CellRef &root, std::uint64_t gasPrice)
{
    walletcore::CellSlice s(param(root, 21));
    CellBuilder b;
    EXPECT_EQ(s.loadUint(8), 0xd1u);
    b.storeUint(0xd1, 8).storeUint(s.loadUint(64), 64).storeUint(s.loadUint(64), 64);
    EXPECT_EQ(s.loadUint(8), 0xdeu);
    b.storeUint(0xde, 8);
    s.loadUint(64);
    b.storeUint(gasPrice, 64);
    const unsigned rest = s.remainingBits();
    b.storeBits(s.loadBits(rest), rest);
    return withParams(root, {{21, b.build()}});
}

// A network that signs with its global id (parameter 8's capability bit and
// parameter 19).
CellRef withSignatureId(const CellRef &root, std::int32_t globalId)
{
    walletcore::CellSlice s(param(root, 8));
    EXPECT_EQ(s.loadUint(8), 0xc4u);
    CellBuilder version;
    version.storeUint(0xc4, 8).storeUint(s.loadUint(32), 32);
    version.storeUint(s.loadUint(64) | NetworkConfig::kCapSignatureWithId, 64);
    CellBuilder id;
    id.storeInt(globalId, 32);
    return withParams(root, {{8, version.build()}, {19, id.build()}});
}

std::uint64_t workchainGasPrice(const NetworkConfig &config)
{
    return config.gasPrices(false).gasPrice;
}

wabi::PublicKeyBytes publicKey()
{
    const QByteArray key = quelt::crypto::Ed25519::publicKey(QByteArray::fromHex(kSeedHex));
    wabi::PublicKeyBytes out{};
    std::copy(key.begin(), key.end(), out.begin());
    return out;
}

// Signed with the test's key; with a signature id, over the id (32 bits,
// big-endian) and the hash.
wabi::SignedMessage signWithKey(const wabi::UnsignedMessage &message, std::optional<std::int32_t> signatureId = {})
{
    QByteArray data;
    if (signatureId) {
        const std::uint32_t id = std::uint32_t(*signatureId);
        data.append(char(id >> 24)).append(char(id >> 16)).append(char(id >> 8)).append(char(id));
    }
    data.append(reinterpret_cast<const char *>(message.hashBytes().data()), int(message.hashBytes().size()));
    const QByteArray signature = quelt::crypto::Ed25519::sign(QByteArray::fromHex(kSeedHex), data);
    return message.sign({signature.begin(), signature.end()});
}

walletcore::StdAddress address(std::int32_t workchain, std::uint8_t fill)
{
    walletcore::StdAddress a;
    a.workchain = workchain;
    a.id.fill(fill);
    return a;
}

walletcore::Address typed(const walletcore::StdAddress &a)
{
    return walletcore::Address(QString::fromStdString(a.toRaw()));
}

// An account that was sent coins before it had any code.
Account uninitWith(const walletcore::StdAddress &a, std::uint64_t balance)
{
    Account account;
    account.status = AccountStatus::Uninit;
    account.address = a;
    account.balance = balance;
    account.lastPaid = std::uint32_t(kNowMs / 1000) - 600;
    account.lastTransLt = 1000;
    account.recountStorage();
    return account;
}

Account frozenWith(const walletcore::StdAddress &a)
{
    Account account = uninitWith(a, 1000);
    account.status = AccountStatus::Frozen;
    account.frozenHash.fill(0x77);
    account.recountStorage();
    return account;
}

// A contract whose code throws `code` on every message.
CellRef throwingStateInit(unsigned code)
{
    CellBuilder program;
    program.storeUint((0xF2C4u >> 3 << 11) | code, 24); // THROW code
    CellBuilder init;
    init.storeBit(false).storeBit(false); // no split depth, not special
    init.storeMaybeRef(program.build());
    init.storeMaybeRef(walletcore::Cell::empty());
    init.storeBit(false); // no libraries
    return init.build();
}

walletcore::StdAddress addressOfInit(const CellRef &init)
{
    walletcore::StdAddress a;
    a.workchain = 0;
    a.id = init->hash();
    return a;
}

wabi::InternalMessageParams transfer(const walletcore::StdAddress &to, std::int64_t amount, bool bounce,
                                    CellRef body = nullptr, CellRef stateInit = nullptr)
{
    wabi::InternalMessageParams m;
    m.amount = BigInt(amount);
    m.bounce = bounce;
    m.destination = to.toRaw();
    m.body = std::move(body);
    m.stateInit = std::move(stateInit);
    return m;
}

CellRef tip3TransferBody(const walletcore::StdAddress &recipient, const walletcore::StdAddress &owner)
{
    const wabi::AbiContract contract = wabi::AbiContract::parse(kTokenWalletAbi);
    const walletcore::Json params{{"amount", "250000000"},
                                  {"recipient", recipient.toRaw()},
                                  {"deployWalletValue", "100000000"},
                                  {"remainingGasTo", owner.toRaw()},
                                  {"notify", true},
                                  {"payload", walletcore::Boc::toBase64(walletcore::Cell::empty())}};
    return contract.encodeInternalInput(contract.function("transfer"), params);
}

class WalletSimulation : public ::testing::Test {
protected:
    WalletSimulation()
        : clock(QDateTime::fromMSecsSinceEpoch(kNowMs, Qt::UTC)), messageClock(clock), key(publicKey()),
          wallet(wabi::EverWallet::address(key)), configRoot(defaultConfigRoot())
    {
        states.put(uninitWith(wallet, 20'000'000'000));
    }

    std::unique_ptr<wabi::UnsignedMessage> prepare(const std::vector<wabi::InternalMessageParams> &messages)
    {
        const bool deployed = states.account(wallet).status == AccountStatus::Active;
        auto message = wabi::EverWallet::prepareTransfer(key, 0, messages, deployed, 60000, messageClock);
        return message;
    }

    // What the network would run: the really signed message, signatures
    // checked, on the same state and configuration.
    TransactionResult runSigned(const wabi::UnsignedMessage &message, const NetworkConfig &config)
    {
        const Account account = states.account(wallet);
        ExecutionParams params;
        params.now = std::uint32_t(messageClock.nowMs() / 1000);
        params.lt = account.lastTransLt + 1;
        return executeOrdinary(account, walletcore::Boc::fromBase64(signWithKey(message).boc), config, params);
    }

    quelt::FakeClock clock;
    wabi::MessageClock messageClock;
    wabi::PublicKeyBytes key;
    walletcore::StdAddress wallet;
    CellRef configRoot;
    MemoryStates states;
};

TEST_F(WalletSimulation, FeeEstimateOfAPlaceholderSignedTransferIsWhatTheSignedOneCosts)
{
    const NetworkConfig config = NetworkConfig::parse(configRoot);
    const NetworkConfig pricier = NetworkConfig::parse(withGasPrice(configRoot, workchainGasPrice(config) * 3));
    const walletcore::StdAddress friendWallet = address(0, 0x42);
    const walletcore::StdAddress tokenWallet = address(0, 0x43);
    struct Case {
        const char *name;
        std::vector<wabi::InternalMessageParams> messages;
    };
    const Case cases[] = {
        // The first transfer deploys the wallet from the state init it carries.
        {"first transfer, deploying the wallet", {transfer(friendWallet, 1'500'000'000, false)}},
        {"plain transfer", {transfer(friendWallet, 2'000'000'000, true)}},
        {"TIP-3 token transfer: the call to the owner's token wallet",
         {transfer(tokenWallet, 500'000'000, true, tip3TransferBody(friendWallet, wallet))}},
        {"two transfers in one message",
         {transfer(friendWallet, 1, false), transfer(tokenWallet, 500'000'000, true, tip3TransferBody(friendWallet, wallet))}},
    };
    BigInt plainFee;
    for (const Case &c : cases) {
        // The wallet takes each message once: later ones carry later times.
        clock.advance(std::chrono::seconds(1));
        const auto message = prepare(c.messages);
        for (const NetworkConfig *network : {&config, &pricier}) {
            TransactionSimulation simulation(states, *network, messageClock);
            const BigInt estimate = simulation.estimateFees(message->signFake());
            const TransactionResult real = runSigned(*message, *network);
            ASSERT_FALSE(real.aborted) << c.name;
            EXPECT_EQ(estimate, BigInt::fromDecimal(std::to_string(std::uint64_t(real.totalFees)))) << c.name;
        }
        // Only the gas price differs between the two networks, so the fees
        // differ by the price of the gas the transaction used, as parameter
        // 21 of each configuration sets it.
        const TransactionResult cheap = runSigned(*message, config);
        const TransactionResult dear = runSigned(*message, pricier);
        EXPECT_EQ(cheap.compute.gasUsed, dear.compute.gasUsed) << c.name;
        const GasPrices &a = config.gasPrices(false);
        const std::uint64_t above = cheap.compute.gasUsed - a.flatGasLimit;
        const Coins expected = ((Coins(above) * a.gasPrice * 3 + 0xffff) >> 16) - ((Coins(above) * a.gasPrice + 0xffff) >> 16);
        EXPECT_EQ(dear.totalFees - cheap.totalFees, expected) << c.name;

        // The next case runs on the wallet as this transfer leaves it.
        states.put(cheap.account);
        if (std::string(c.name) == "plain transfer") {
            plainFee = BigInt::fromDecimal(std::to_string(std::uint64_t(cheap.totalFees)));
        }
        if (std::string(c.name).starts_with("TIP-3")) {
            // The longer call costs more to forward than the plain transfer.
            EXPECT_GT(BigInt::fromDecimal(std::to_string(std::uint64_t(cheap.totalFees))), plainFee);
        }
    }
}

// The carried multisig wallets, which check their custodians and keep a
// dictionary of recent messages: their deploy and both kinds of transfer.
TEST_F(WalletSimulation, MultisigFeeEstimatesAreWhatTheSignedCallsCost)
{
    const NetworkConfig config = NetworkConfig::parse(configRoot);
    const std::string keyHex = QByteArray(reinterpret_cast<const char *>(key.data()), int(key.size()))
                                          .toHex()
                                          .toStdString();
    for (const walletcore::MultisigType type :
         {walletcore::MultisigType::safeMultisigWallet, walletcore::MultisigType::setcodeMultisigWallet}) {
        const walletcore::StdAddress multisig = wabi::MultisigWallet::address(type, key, 0);
        states.put(uninitWith(multisig, 20'000'000'000));
        wabi::MultisigWallet::Transfer transfer;
        transfer.destination = address(0, 0x42).toRaw();
        transfer.value = BigInt(1'000'000'000);
        transfer.bounce = false;
        transfer.payload = walletcore::Cell::empty();
        for (const char *step : {"deploy", "send at once", "submit"}) {
            clock.advance(std::chrono::seconds(1));
            const std::string name = std::string(step) + " of " + (type == walletcore::MultisigType::safeMultisigWallet
                                                                       ? "SafeMultisigWallet"
                                                                       : "SetcodeMultisigWallet");
            const auto message =
                std::string(step) == "deploy"
                    ? wabi::MultisigWallet::prepareDeploy(type, key, 0, {keyHex}, 1, 60000, messageClock)
                    : wabi::MultisigWallet::prepareTransfer(type, key, 0, transfer, std::string(step) == "submit",
                                                            60000, messageClock);
            const Account account = states.account(multisig);
            ExecutionParams params;
            params.now = std::uint32_t(messageClock.nowMs() / 1000);
            params.lt = account.lastTransLt + 1;
            const TransactionResult real =
                executeOrdinary(account, walletcore::Boc::fromBase64(signWithKey(*message).boc), config, params);
            ASSERT_TRUE(real.compute.success) << name;
            TransactionSimulation simulation(states, config, messageClock);
            EXPECT_EQ(simulation.estimateFees(message->signFake()),
                      BigInt::fromDecimal(std::to_string(std::uint64_t(real.totalFees))))
                << name;
            if (std::string(step) != "deploy") {
                // The transfer, beside any event the wallet emits.
                const auto transfers = std::count_if(real.outMessages.begin(), real.outMessages.end(),
                                                     [](const CellRef &m) { return !m->bit(0); });
                EXPECT_EQ(transfers, 1) << name;
                EXPECT_TRUE(simulation.simulateWalletTransfer(*message).empty()) << name;
            }
            states.put(real.account);
        }
    }
}

TEST_F(WalletSimulation, LocalExecutionFollowsItsOptions)
{
    const NetworkConfig config = NetworkConfig::parse(configRoot);
    TransactionSimulation simulation(states, config, messageClock);
    const auto message = prepare({transfer(address(0, 0x42), 50'000'000'000, false)});
    const wabi::SignedMessage placeholder = message->signFake();

    // A placeholder signature is refused unless the check is off.
    EXPECT_THROW(simulation.executeTransactionLocally({}, placeholder), ExecutionError);
    TransactionExecutionOptions unchecked;
    unchecked.disableSignatureCheck = true;
    const walletcore::Transaction poor = simulation.executeTransactionLocally(unchecked, placeholder);
    // 50 coins are more than the wallet holds: the send is skipped (flags +2).
    EXPECT_TRUE(poor.outMessages.empty());
    EXPECT_EQ(poor.origStatus, walletcore::AccountStatus::uninit);
    EXPECT_EQ(poor.endStatus, walletcore::AccountStatus::active);

    unchecked.overrideBalance = BigInt::fromDecimal("100000000000");
    const walletcore::Transaction rich = simulation.executeTransactionLocally(unchecked, placeholder);
    ASSERT_EQ(rich.outMessages.size(), 1u);
    EXPECT_EQ(rich.outMessages[0].value, BigInt::fromDecimal("50000000000"));
    EXPECT_FALSE(rich.aborted);

    // Nothing was kept: the stored state is as it was.
    EXPECT_EQ(states.account(wallet).status, AccountStatus::Uninit);
}

TEST_F(WalletSimulation, SignatureChecksUseTheNetworksSignatureIdWhereItsCapabilityIsOn)
{
    const NetworkConfig plain = NetworkConfig::parse(configRoot);
    const NetworkConfig withId = NetworkConfig::parse(withSignatureId(configRoot, 1000));
    ASSERT_EQ(withId.signatureId(), std::optional<std::int32_t>(1000));
    ASSERT_FALSE(plain.signatureId());
    const auto message = prepare({transfer(address(0, 0x42), 1'000'000'000, false)});
    struct Case {
        const char *name;
        const NetworkConfig *network;
        std::optional<std::int32_t> signedWith;
        bool accepted;
    };
    const Case cases[] = {
        {"plain network, plain signature", &plain, std::nullopt, true},
        {"plain network, signature over an id", &plain, 1000, false},
        {"signing network, plain signature", &withId, std::nullopt, false},
        {"signing network, signature over its id", &withId, 1000, true},
        {"signing network, signature over another id", &withId, 1001, false},
    };
    for (const Case &c : cases) {
        TransactionSimulation simulation(states, *c.network, messageClock);
        const wabi::SignedMessage signedMessage = signWithKey(*message, c.signedWith);
        if (c.accepted) {
            EXPECT_EQ(simulation.executeTransactionLocally({}, signedMessage).outMessages.size(), 1u) << c.name;
        } else {
            EXPECT_THROW(simulation.executeTransactionLocally({}, signedMessage), ExecutionError) << c.name;
        }
        // Estimates never look at the signature.
        EXPECT_NO_THROW(simulation.estimateFees(signedMessage)) << c.name;
    }
}

TEST_F(WalletSimulation, TreeChecksReportBouncesFrozenAccountsAndNothingForGoodTransfers)
{
    const NetworkConfig config = NetworkConfig::parse(configRoot);
    const CellRef rejecting = throwingStateInit(55);
    const CellRef declining = throwingStateInit(100); // a code the wallet's check tolerates
    const walletcore::StdAddress rejecter = addressOfInit(rejecting);
    const walletcore::StdAddress decliner = addressOfInit(declining);
    const walletcore::StdAddress frozen = address(0, 0xcd);
    const walletcore::StdAddress missing = address(0, 0xab);
    states.put(frozenWith(frozen));
    using Type = TxTreeSimulationErrorType;
    struct Case {
        const char *name;
        std::vector<wabi::InternalMessageParams> messages;
        std::vector<TxTreeSimulationErrorItem> walletCheck;  // ignoring the wallet's codes, once each
        std::size_t fullTree;                                // items with nothing ignored
    };
    const auto item = [](const walletcore::StdAddress &a, Type type, std::optional<std::int64_t> code) {
        TxTreeSimulationErrorItem i;
        i.address = typed(a);
        i.error.type = type;
        i.error.code = code;
        return i;
    };
    const Case cases[] = {
        {"good transfer to a missing account", {transfer(missing, 1'000'000'000, false)}, {}, 0},
        {"bounceable transfer to a missing account comes back", {transfer(missing, 1'000'000'000, true)}, {}, 0},
        {"transfer to an account whose code rejects it, bounced back",
         {transfer(rejecter, 1'000'000'000, true, nullptr, rejecting)},
         {item(rejecter, Type::computePhase, 55)}, 1},
        {"two such transfers answer one item",
         {transfer(rejecter, 1'000'000'000, true, nullptr, rejecting),
          transfer(rejecter, 2'000'000'000, true, nullptr, rejecting)},
         {item(rejecter, Type::computePhase, 55)}, 2},
        {"a declining code is no error for the wallet", {transfer(decliner, 1'000'000'000, true, nullptr, declining)},
         {}, 1},
        {"transfer to a frozen account", {transfer(frozen, 1'000'000, false)}, {item(frozen, Type::frozen, std::nullopt)}, 1},
    };
    for (const Case &c : cases) {
        TransactionSimulation simulation(states, config, messageClock);
        const auto message = prepare(c.messages);
        EXPECT_EQ(simulation.simulateWalletTransfer(*message), c.walletCheck) << c.name;
        const std::vector<int> none{0};
        EXPECT_EQ(simulation.simulateTransactionTree(message->signFake(), none, none).size(), c.fullTree) << c.name;
    }

    // A simulation that cannot run answers nothing to the wallet, and the
    // failure to a caller of the tree itself.
    TransactionSimulation simulation(states, config, messageClock);
    const auto message = prepare({transfer(rejecter, 1'000'000'000, true, nullptr, rejecting)});
    states.failing = true;
    EXPECT_TRUE(simulation.simulateWalletTransfer(*message).empty());
    EXPECT_THROW(simulation.simulateTransactionTree(message->signFake(), kWalletIgnoredComputeCodes,
                                                    kWalletIgnoredActionCodes),
                 std::runtime_error);
    states.failing = false;
    // A message the wallet cannot even pay the import of is no tree.
    states.put(uninitWith(wallet, 0));
    EXPECT_TRUE(simulation.simulateWalletTransfer(*message).empty());
    EXPECT_THROW(simulation.estimateFees(message->signFake()), ExecutionError);
}

TEST_F(WalletSimulation, MinAttachedAmountIsTheSmallestValueTheTreeCompletesWith)
{
    const NetworkConfig config = NetworkConfig::parse(configRoot);
    // A forwarding contract: it installs the action list in its body's first
    // reference as its own (DROP LDREF DROP POP c5), here a send of the
    // inbound value, less what it cost, to a missing account.
    CellBuilder code;
    code.storeUint(0x30d430ed55, 40);
    CellBuilder data;
    data.storeUint(1, 8);
    CellBuilder init;
    init.storeBit(false).storeBit(false).storeMaybeRef(code.build()).storeMaybeRef(data.build()).storeBit(false);
    const CellRef forwarderInit = init.build();
    const walletcore::StdAddress forwarder = addressOfInit(forwarderInit);
    Account deployed;
    deployed.status = AccountStatus::Active;
    deployed.address = forwarder;
    deployed.balance = 0; // it holds nothing of its own: the sender pays for everything
    deployed.stateInit = forwarderInit;
    deployed.lastPaid = std::uint32_t(kNowMs / 1000);
    deployed.lastTransLt = 5000;
    deployed.recountStorage();
    states.put(deployed);

    CellBuilder forward;
    forward.storeBit(false).storeBit(true).storeBit(false).storeBit(false); // non-bounceable
    forward.storeUint(0, 2);                                                // source filled in
    forward.storeUint(4, 3).storeInt(0, 8).storeBytes(address(0, 0xab).id);
    storeCoins(forward, 0);
    forward.storeBit(false);
    storeCoins(forward, 0);
    storeCoins(forward, 0);
    forward.storeUint(0, 64).storeUint(0, 32).storeBit(false).storeBit(false);
    CellBuilder list;
    list.storeRef(walletcore::Cell::empty()).storeUint(0x0ec3c86d, 32).storeUint(64, 8).storeRef(forward.build());
    CellBuilder body;
    body.storeRef(list.build());
    const CellRef transferBody = body.build();

    TransactionSimulation simulation(states, config, messageClock);
    const BigInt amount = simulation.estimateMinAttachedAmount(typed(wallet), typed(forwarder), transferBody);
    const std::uint64_t value = std::stoull(amount.toString());
    EXPECT_GT(value, 0u);
    // At that value the tree completes; one minor unit less, the forward
    // cannot be paid.
    const auto errorsAt = [&](std::uint64_t v) {
        wabi::InternalMessageParams m = transfer(forwarder, std::int64_t(v), true, transferBody);
        m.source = wallet.toRaw();
        const CellRef cell = wabi::buildInternalMessage(m);
        wabi::SignedMessage signedMessage;
        signedMessage.boc = walletcore::Boc::toBase64(cell);
        return simulation.simulateTransactionTree(signedMessage, kWalletIgnoredComputeCodes, kWalletIgnoredActionCodes);
    };
    EXPECT_TRUE(errorsAt(value).empty());
    const auto below = errorsAt(value - 1);
    ASSERT_FALSE(below.empty());
    EXPECT_EQ(below.front().address, typed(forwarder));

    // No value up to the bound is enough.
    EXPECT_THROW(simulation.estimateMinAttachedAmount(typed(wallet), typed(forwarder), transferBody, true,
                                                      BigInt::fromDecimal(std::to_string(value - 1))),
                 ExecutionError);
}

TEST(SimulationRecords, JsonAndDisplayForms)
{
    TransactionExecutionOptions options;
    options.disableSignatureCheck = true;
    EXPECT_EQ(options.toJson().dump(), R"({"disableSignatureCheck":true,"overrideBalance":null})");
    EXPECT_EQ(options.toString(), "TransactionExecutionOptions(disableSignatureCheck: true, overrideBalance: null)");
    options.overrideBalance = BigInt::fromDecimal("12345678901234567890");
    EXPECT_EQ(options.toJson().dump(), R"({"disableSignatureCheck":true,"overrideBalance":"12345678901234567890"})");

    struct Case {
        const char *json;
        const char *written; // nullptr: the read fails
        const char *display;
    };
    const Case cases[] = {
        {R"({"address":"0:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","error":{"type":"compute_phase","code":55}})",
         R"({"address":"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","error":{"type":"compute_phase","code":55}})",
         "TxTreeSimulationErrorItem(address: 0:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA, "
         "error: TxTreeSimulationError(type: compute_phase, code: 55))"},
        {R"({"address":"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","error":{"type":"frozen","code":null}})",
         R"({"address":"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","error":{"type":"frozen","code":null}})",
         "TxTreeSimulationErrorItem(address: 0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, "
         "error: TxTreeSimulationError(type: frozen, code: null))"},
        {R"({"address":"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","error":{"type":"action_phase"}})",
         R"({"address":"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","error":{"type":"action_phase","code":null}})",
         nullptr},
        {R"({"address":"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","error":{"type":"deleted","code":null}})",
         R"({"address":"0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","error":{"type":"deleted","code":null}})",
         nullptr},
        {R"({"address":"0:aa","error":{"type":"Compute_phase","code":1}})", nullptr, nullptr},
        {R"({"address":"0:aa","error":{"type":"computePhase","code":1}})", nullptr, nullptr},
        {R"({"address":"0:aa","error":{"code":1}})", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const walletcore::Json json = walletcore::Json::parse(c.json);
        if (!c.written) {
            EXPECT_THROW(TxTreeSimulationErrorItem::fromJson(json), walletcore::JsonReadError) << c.json;
            continue;
        }
        const TxTreeSimulationErrorItem item = TxTreeSimulationErrorItem::fromJson(json);
        EXPECT_EQ(item.toJson().dump(), c.written) << c.json;
        EXPECT_EQ(TxTreeSimulationErrorItem::fromJson(item.toJson()), item) << c.json;
        if (c.display) {
            EXPECT_EQ(item.toString().toStdString(), c.display) << c.json;
        }
    }
}

} // namespace
