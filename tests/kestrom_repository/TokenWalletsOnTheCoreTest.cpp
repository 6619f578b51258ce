// Token wallets on the program's own core, against a network in memory that
// serves token contracts written in TVM assembly for these tests (see
// tests/peers/tvm/generate-token-contracts.js): the jetton standard's get
// methods and the TIP-3 ABIs' responsible getters read back what the states
// were built from, a contract that is no token fails cleanly, a jetton
// transfer body equals the one @ton/core builds, a balance change reaches the
// wallet, and the attached amount is found by running the transfer.
#include "LoopbackNetwork.h"
#include "OnFakeClock.h"
#include "Running.h"

#include <GenericTokenWallet.h>
#include <KestromCore.h>
#include <TokenContracts.h>
#include <TokenWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>

#include <Await.h>
#include <Boc.h>
#include <abi/AbiContract.h>
#include <CellBuilder.h>
#include <CurrencyRegistry.h>
#include <FakeClock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fstream>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using quelt::test::await;
using walletcore::BigInt;
using walletcore::Boc;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;

// Starting time of the fixture's fake clock, in seconds since the epoch. It lies 137 seconds after
// the time stored in the accounts built below, so those accounts look recently used rather than
// dated in the future.
constexpr std::int64_t kNow = 1765000137;

// Parsed from disk once per fixture object, that is for each test. The path is a macro supplied by
// the build. Nothing checks that the file opened, so a wrong path surfaces as a parse error from
// the fixture's constructor.
Json vectors()
{
    std::ifstream in(QUELT_TOKEN_VECTORS);
    return Json::parse(in);
}

// An active account at `address` with the code and data given, holding 2
// coins.
CellRef account(const StdAddress &address, const CellRef &code, const CellRef &data, std::uint64_t lt)
{
    // The cell follows the TVM block schema for an account, written bit by bit with no field names
    // or padding. A field left out or moved shifts everything after it, so the order of the stores
    // below is the format itself.
    CellBuilder b;
    // A set first bit means the account exists; a single zero bit would mean no account.
    b.storeBit(true);
    // The address in its standard form: tag 10, no anycast, a signed 8-bit workchain, then the
    // 32-byte id.
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    // Storage use as cells, bits and public cells, each a number of variable length whose size
    // prefix allows fewer than 7 bytes.
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    // Time of the last storage payment, followed by a zero bit for no payment due.
    b.storeUint(1765000000, 32).storeBit(false);
    // The logical time, the balance in the smallest unit (2000000000 is 2 coins at 9 decimals) and
    // a zero bit for no extra currencies.
    b.storeUint(lt, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    // The leading one bit marks the account active. The state then has no split depth, is no
    // special contract, and carries optional code and data references and no library.
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data).storeMaybeRef(nullptr);
    return b.build();
}

// The text must be a raw address, workchain and hex id with a colon between: the parse result is
// dereferenced without a check, so this is for addresses out of the vectors only.
StdAddress stdOf(const Json &text) { return *StdAddress::parseRaw(text.get<std::string>()); }
// The same fixture text as the program's own address type, for calls to the repository and the
// wallets; stdOf serves the code that builds cells.
Address addressOf(const Json &text) { return Address(QString::fromStdString(text.get<std::string>())); }

// Accepts found transactions and drops them. The repository needs a store to be constructed, but
// no test here reads transactions back.
class NoStore final : public ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, Address, Address, std::vector<FoundTokenTransaction>) override
    {
        // The statement is what makes this body a coroutine. Without it the function would have to
        // return a task object of its own.
        co_return;
    }
};

// An empty list, so a name or symbol seen in these tests cannot come from a built-in token list
// and has to have been read from the contracts.
class NoSystemTokens final : public ISystemTokenList {
public:
    std::vector<SystemTokenContract> currentSystemTokenContractAssets() const override { return {}; }
};

// Answers each lookup at once with a default TokenInfo, standing for a token service that knows
// nothing about the token. The jetton subscriber then has to fall back on the master contract.
class NoTokenInfo final : public ITokenInfoLookup {
public:
    QCoro::Task<TokenInfo> getTokenInfo(Address) override { co_return TokenInfo{}; }
};

// Puts the accounts of the vectors into a network in memory, connects the real core to it over
// JRPC and makes that connection the current transport. Tests start coroutines against this core
// and drive them with run(). Members hold references to members declared above them, so the order
// of declaration is also what keeps construction and destruction valid.
class TokenWalletsOnTheCore : public ::testing::Test {
protected:
    TokenWalletsOnTheCore() : fixture(vectors())
    {
        for (const auto &entry : fixture["accounts"]) {
            const StdAddress address = stdOf(entry["address"]);
            // The logical time 5 is given twice, once inside the account cell and once to the
            // network beside it. A later state has to raise both, as the balance test does with 9.
            network.setAccount(address,
                               account(address, Boc::fromBase64(entry["code"].get<std::string>()),
                                       Boc::fromBase64(entry["data"].get<std::string>()), 5),
                               5);
            // Kept by name so that a test can rebuild an account with the same code and different
            // data.
            codes[entry["name"].get<std::string>()] = Boc::fromBase64(entry["code"].get<std::string>());
        }
        walletcore::transport::JrpcNetworkSettings settings;
        // Only a well-formed URL is needed: requests go to the client handed to the connection,
        // which is the network in memory.
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        TransportStrategy strategy;
        // The strategy shares ownership of its transport, while create() gives out sole ownership,
        // hence the conversion.
        strategy.transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            await(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings),
                messageClock)));
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        // The network's own subscriber, as the connection service sets it.
        strategy.subscribeToken = [this](Address owner, Address root, std::shared_ptr<CoreTransport> transport) {
            // Counted before forwarding, so a test can prove that a subscription came through the
            // network's subscriber and not through one of the repository's own.
            ++networkSubscriptions;
            return networkSubscriber->subscribeToken(std::move(owner), std::move(root), std::move(transport));
        };
        // Has to finish before a test body runs, because coreTransport() dereferences the current
        // transport without checking that there is one.
        await(transports.updateTransport(strategy));
    }

    // Runs a task to its end with the help of the fake clock, bounded by 60 seconds, and returns
    // its value. An exception thrown in the task comes out of this call, which is what lets the
    // tests below wrap run() in EXPECT_THROW.
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return quelt::test::runToEnd(clock, std::move(task), std::chrono::seconds(60));
    }
    // Fetched anew on each call, so it is the core side of whatever transport is current at that
    // moment.
    std::shared_ptr<CoreTransport> coreTransport() const { return transports.currentTransport()->core; }

    // Declared first because the three references below point into it. Being const, it cannot be
    // altered after loading, so they stay valid for the life of the fixture.
    const Json fixture;
    const Json &jetton = fixture["expected"]["jetton"];
    const Json &tip3 = fixture["expected"]["tip3"];
    const Json &oldTip3 = fixture["expected"]["oldTip3"];
    std::map<std::string, CellRef> codes;
    // Shared by the message clock, the network and the repositories, so all of them agree on the
    // time and it moves only when a test or run() moves it.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    NoSystemTokens networkTokens;
    // Keeps using the core and the token list above, which therefore have to be declared before
    // it.
    std::shared_ptr<GenericTokenSubscriber> networkSubscriber = std::make_shared<Tip3TokenWalletSubscriber>(core, networkTokens);
    int networkSubscriptions = 0;
    // Declared last and so destroyed first: the strategy it holds has a callback that captures
    // this fixture and uses the subscriber and the counter above.
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core), &CurrencyRegistry::registerNativeCoin};
};

// The program's repository is given no subscribers of its own: a token
// wallet is subscribed through the one of the current network.
TEST_F(TokenWalletsOnTheCore, ARepositoryWithoutSubscribersOfItsOwnSubscribesThroughTheNetwork)
{
    NoStore store;
    // The empty factory is the point of the test. With no subscriber to ask for, the repository
    // has only the subscribeToken callback of the current strategy left.
    TokenWalletRepositoryImpl repository(transports, TokenSubscriberFactory{}, store, clock);
    const TokenWalletState state = run(repository.subscribeToken(addressOf(tip3["owner"]), addressOf(tip3["root"])));
    ASSERT_TRUE(state.wallet) << state.errorText.toStdString();
    EXPECT_EQ(state.wallet->wallet().rootTokenContract(), addressOf(tip3["root"]));
    // Exactly one: the wallet came through the network's callback, and the repository did not ask
    // twice for a single subscription.
    EXPECT_EQ(networkSubscriptions, 1);
    repository.closeAllTokenSubscriptions();
}

TEST_F(TokenWalletsOnTheCore, JettonGetMethodsReadWhatTheStatesWereBuiltFrom)
{
    const JettonRootData root =
        run(JettonWallet::getJettonRootDetails(core, addressOf(jetton["master"]), coreTransport()));
    EXPECT_TRUE(root.mintable);
    EXPECT_EQ(root.adminAddress, addressOf(jetton["admin"]));
    EXPECT_EQ(root.content.name, QString::fromStdString(jetton["name"].get<std::string>()));
    EXPECT_EQ(root.content.symbol, QString::fromStdString(jetton["symbol"].get<std::string>()));
    EXPECT_EQ(root.content.decimals, jetton["decimals"].get<int>());
    EXPECT_EQ(root.content.description, QString::fromStdString(jetton["description"].get<std::string>()));
    EXPECT_EQ(root.content.image, QString::fromStdString(jetton["image"].get<std::string>()));
    // This master keeps its metadata on chain, so there is no link to follow. The next master is
    // the opposite case.
    EXPECT_FALSE(root.content.uri.has_value());

    // Taken by position: the second entry of the vectors' account list has to stay the master with
    // off-chain content.
    const JettonRootData offChain =
        run(JettonWallet::getJettonRootDetails(core, addressOf(fixture["accounts"][1]["address"]), coreTransport()));
    EXPECT_EQ(offChain.content.uri, QString::fromStdString(jetton["offChainUri"].get<std::string>()));
    // Off-chain content yields the link alone. Nothing is fetched from it, so the symbol stays
    // unset instead of becoming an empty text.
    EXPECT_FALSE(offChain.content.symbol.has_value());

    // The wallet a subscription follows is the one the master names.
    const auto wallet = run(JettonWallet::subscribe(core, addressOf(jetton["owner"]), addressOf(jetton["master"]),
                                                    coreTransport()));
    EXPECT_EQ(wallet->tokenAddress(), addressOf(jetton["ownerWallet"]));
    EXPECT_EQ(wallet->owner(), addressOf(jetton["owner"]));
    EXPECT_EQ(wallet->balance(), BigInt::fromDecimal(jetton["balance"].get<std::string>()));
    EXPECT_TRUE(wallet->contractState().isDeployed);

    // A recipient's wallet that does not exist holds nothing.
    const auto empty = run(JettonWallet::subscribe(core, addressOf(jetton["recipient"]), addressOf(jetton["master"]),
                                                   coreTransport()));
    // The master computes a wallet address for an owner whether or not that wallet is deployed, so
    // the address is known while the account is missing and the balance reads as zero.
    EXPECT_EQ(empty->tokenAddress(), addressOf(jetton["recipientWallet"]));
    EXPECT_EQ(empty->balance(), BigInt(0));
    wallet->dispose();
    empty->dispose();
}

TEST_F(TokenWalletsOnTheCore, Tip3AndOldTip3ContractsAnswerThroughTheirOwnAbis)
{
    const RootTokenContractDetails root =
        run(TokenWallet::getTokenRootDetails(core, addressOf(tip3["root"]), coreTransport()));
    // The version is not passed in; it is found by asking the contract, which the old token
    // further down confirms with a different answer.
    EXPECT_EQ(root.version, TokenWalletVersion::tip3);
    EXPECT_EQ(root.name, QStringLiteral("Quelt Token"));
    EXPECT_EQ(root.symbol, QStringLiteral("QLT"));
    EXPECT_EQ(root.decimals, 9);
    EXPECT_EQ(root.totalSupply, QString::fromStdString(tip3["totalSupply"].get<std::string>()));
    EXPECT_EQ(root.ownerAddress, addressOf(tip3["rootOwner"]));

    // Here only the wallet's address is known: the root's address is read from the wallet, then
    // the details are read from that root.
    const auto [rootAddress, sameRoot] =
        run(TokenWallet::getTokenRootDetailsFromTokenWallet(core, addressOf(tip3["wallet"]), coreTransport()));
    EXPECT_EQ(rootAddress.address(), QString::fromStdString(tip3["root"].get<std::string>()));
    // Compares the whole structure, so both routes to the root must agree on each field, not just
    // on the address.
    EXPECT_EQ(sameRoot, root);

    const auto [walletDetails, walletRoot] =
        run(TokenWallet::getTokenWalletDetails(core, addressOf(tip3["wallet"]), coreTransport()));
    EXPECT_EQ(walletDetails.balance, BigInt::fromDecimal(tip3["balance"].get<std::string>()));
    EXPECT_EQ(walletDetails.ownerAddress, addressOf(tip3["owner"]));
    EXPECT_EQ(walletRoot, root);

    // The same call as for the new token. The older contract answers only to its own ABI, and the
    // result has to report that version.
    const auto [oldWallet, oldRoot] =
        run(TokenWallet::getTokenWalletDetails(core, addressOf(oldTip3["wallet"]), coreTransport()));
    EXPECT_EQ(oldRoot.version, TokenWalletVersion::oldTip3v4);
    EXPECT_EQ(oldRoot.name, QStringLiteral("Old Token"));
    EXPECT_EQ(oldRoot.symbol, QStringLiteral("OLD"));
    EXPECT_EQ(oldRoot.decimals, 6);
    EXPECT_EQ(oldRoot.totalSupply, QString::fromStdString(oldTip3["totalSupply"].get<std::string>()));
    EXPECT_EQ(oldWallet.balance, BigInt::fromDecimal(oldTip3["balance"].get<std::string>()));
    EXPECT_EQ(oldWallet.ownerAddress, addressOf(oldTip3["owner"]));
    EXPECT_EQ(oldWallet.rootAddress, addressOf(oldTip3["root"]));

    // A subscription reads symbol, version and balance from the contracts.
    const auto subscribed =
        run(TokenWallet::subscribe(core, addressOf(tip3["owner"]), addressOf(tip3["root"]), coreTransport()));
    EXPECT_EQ(subscribed->version(), TokenWalletVersion::tip3);
    EXPECT_EQ(subscribed->symbol().name, QStringLiteral("QLT"));
    EXPECT_EQ(subscribed->symbol().fullName, QStringLiteral("Quelt Token"));
    EXPECT_EQ(subscribed->tokenAddress(), addressOf(tip3["wallet"]));
    EXPECT_EQ(subscribed->balance(), BigInt::fromDecimal(tip3["balance"].get<std::string>()));
    // One mark after the point for each of the token's 9 decimals.
    EXPECT_EQ(subscribed->currency().pattern, QStringLiteral("0.#########"));
    const auto old =
        run(TokenWallet::subscribe(core, addressOf(oldTip3["owner"]), addressOf(oldTip3["root"]), coreTransport()));
    EXPECT_EQ(old->version(), TokenWalletVersion::oldTip3v4);
    // A literal where the check above used the vectors, which ties the wallet's balance to a
    // concrete number of units.
    EXPECT_EQ(old->balance(), BigInt(42000));
    subscribed->dispose();
    old->dispose();
}

TEST_F(TokenWalletsOnTheCore, WhatIsNoTokenFailsCleanlyAndIsStoredAsAFailedState)
{
    // A jetton wallet asked for root details, an address with no account,
    // and a jetton master asked as a TIP-3 root.
    for (const Json &address : {jetton["ownerWallet"], Json("0:" + std::string(64, 'f')), jetton["master"]}) {
        // Names the address in a failure message, since the three cases share the same assertion.
        SCOPED_TRACE(address.dump());
        EXPECT_THROW(run(TokenWallet::getTokenRootDetails(core, addressOf(address), coreTransport())),
                     walletcore::WalletCoreError);
    }
    // The reverse mix-up: a TIP-3 root has none of the jetton get methods, and that too must end
    // in the core's own error type.
    EXPECT_THROW(run(JettonWallet::getJettonRootDetails(core, addressOf(tip3["root"]), coreTransport())),
                 walletcore::WalletCoreError);

    NoStore store;
    NoSystemTokens systemTokens;
    // The factory ignores the token type it is asked for and gives the TIP-3 subscriber each time.
    // The jetton master in the list below is thereby read as a TIP-3 root and fails.
    TokenWalletRepositoryImpl repository(
        transports,
        [this, &systemTokens](walletcore::GenericTokenType) -> std::shared_ptr<GenericTokenSubscriber> {
            return std::make_shared<Tip3TokenWalletSubscriber>(core, systemTokens);
        },
        store, clock);
    AssetsList assets;
    assets.tonWallet.address = addressOf(tip3["owner"]);
    walletcore::AdditionalAssets tokens;
    // One good root and one bad one in the same list, to show that the failure of the second
    // leaves the first subscribed.
    for (const Json &root : {tip3["root"], jetton["master"]}) {
        walletcore::TokenWalletAsset asset;
        asset.rootTokenContract = addressOf(root);
        tokens.tokenWallets.push_back(asset);
    }
    // Filed under the same word the fixture's connection was created with; the repository picks
    // the tokens of the current network out of the asset list.
    assets.additionalAssets.emplace_back(QStringLiteral("mainnet"), tokens);
    // Returns normally although one token fails: the error is kept in that token's state and not
    // thrown at the caller.
    run(repository.updateTokenSubscriptions({assets}));
    // States are keyed by owner and root together. at() throws when the pair is absent, so a
    // failed token that was never stored would fail the test as well.
    const TokenWalletState &good = repository.tokenWalletsMap().at({addressOf(tip3["owner"]), addressOf(tip3["root"])});
    ASSERT_TRUE(good.wallet) << good.errorText.toStdString();
    const TokenWalletState &failed =
        repository.tokenWalletsMap().at({addressOf(tip3["owner"]), addressOf(jetton["master"])});
    EXPECT_FALSE(failed.wallet);
    EXPECT_NE(failed.errorText.indexOf(QStringLiteral("not a token root")), -1) << failed.errorText.toStdString();
    repository.closeAllTokenSubscriptions();
    // The failed subscription must not leave a handle behind in the core either; closing releases
    // the good one.
    EXPECT_EQ(core.liveHandles(), 1u) << "only the transport";
}

TEST_F(TokenWalletsOnTheCore, AJettonTheTokenApiDoesNotDescribeTakesTheMastersDecimals)
{
    NoStore store;
    NoTokenInfo tokenInfo;
    TokenWalletRepositoryImpl repository(
        transports,
        [this, &tokenInfo](walletcore::GenericTokenType) -> std::shared_ptr<GenericTokenSubscriber> {
            return std::make_shared<JettonTokenWalletSubscriber>(core, tokenInfo);
        },
        store, clock);
    const TokenWalletState state = run(repository.subscribeToken(addressOf(jetton["owner"]), addressOf(jetton["master"])));
    ASSERT_TRUE(state.wallet);
    // With neither a description from the lookup nor one taken over from the master, the symbol
    // gets this placeholder name, while the decimals below do come from the master.
    EXPECT_EQ(state.wallet->symbol()->name, QStringLiteral("UNKNOWN"));
    EXPECT_EQ(state.wallet->currency().decimalDigits, jetton["decimals"].get<int>())
        << "the master's own metadata, not raw units";
    // 250000000 divided by ten to the sixth is 250. With no decimals known, the same balance would
    // read as 250000000.
    EXPECT_EQ(state.wallet->moneyBalance().format(), QStringLiteral("250")) << "250000000 units at 6 decimals";

    // The attached amount of a transfer is the one found by running it.
    const InternalMessage message =
        run(repository.prepareTokenTransfer(BigInt(1000), addressOf(jetton["recipient"]), addressOf(jetton["owner"]),
                                            addressOf(jetton["master"])));
    // A lower bound and not an exact figure, since the estimate may carry gas above what the
    // wallet contract insists on.
    EXPECT_GE(message.amount, BigInt::fromDecimal(jetton["minimumAttached"].get<std::string>()));
    // A jetton transfer is sent to the sender's own jetton wallet, which then passes the tokens
    // on; the recipient appears only in the body.
    EXPECT_EQ(message.destination, addressOf(jetton["ownerWallet"]));
    repository.closeAllTokenSubscriptions();
}

TEST_F(TokenWalletsOnTheCore, JettonTransferBodyEqualsTheOneTonCoreBuilds)
{
    const Json &expected = jetton["transferBody"];
    // The arguments follow the jetton standard's transfer layout: amount, destination, the address
    // that receives leftover coins, no custom payload, the coins to forward and no forward
    // payload.
    const CellRef body = tokens::jettonTransferBody(BigInt::fromDecimal(expected["amount"].get<std::string>()),
                                                    stdOf(jetton["recipient"]), stdOf(jetton["owner"]), nullptr,
                                                    BigInt::fromDecimal(expected["forwardAmount"].get<std::string>()),
                                                    nullptr);
    // Compared as serialized text, so the order of cells has to match as well as their content.
    EXPECT_EQ(Boc::toBase64(body), expected["boc"].get<std::string>());
    // The wallet screens recognise it as an outgoing jetton transfer.
    const auto known = core.parseKnownPayload(Boc::toBase64(body));
    ASSERT_TRUE(known.has_value());
    const Json payload = Json::parse(*known);
    EXPECT_EQ(payload["type"], "jetton_outgoing_transfer");
    EXPECT_EQ(payload["data"]["tokens"], expected["amount"]);
    EXPECT_EQ(payload["data"]["to"], jetton["recipient"]);

    // The same body leaves the core inside the message the owner's wallet
    // carries, to the owner's jetton wallet.
    const auto wallet = run(JettonWallet::subscribe(core, addressOf(jetton["owner"]), addressOf(jetton["master"]),
                                                    coreTransport()));
    // Attaches 60000000 units and forwards 1. The forwarded amount is part of the body, so it has
    // to equal the one in the vectors for the hashes below to agree.
    const InternalMessage message = run(wallet->prepareTransfer(
        BigInt::fromDecimal(expected["amount"].get<std::string>()), BigInt(60000000), BigInt(1),
        addressOf(jetton["recipient"]), addressOf(jetton["owner"])));
    EXPECT_EQ(message.destination, addressOf(jetton["ownerWallet"]));
    EXPECT_EQ(message.amount, BigInt(60000000));
    EXPECT_TRUE(message.bounce);
    // The hash of the root cell covers all cells beneath it, so equal hashes mean equal bodies
    // however each was serialized.
    EXPECT_EQ(Boc::fromBase64(message.body.toStdString())->hash(), body->hash());
    wallet->dispose();
}

TEST_F(TokenWalletsOnTheCore, Tip3TransfersCallEachVersionsOwnTransfer)
{
    // One row for each contract generation. The two name their transfer method and its arguments
    // differently, so those names are part of the row.
    struct Case {
        const Json *token;
        const char *abi;
        const char *method;
        const char *amountKey;
        const char *recipientKey;
    };
    for (const Case &c : {Case{&tip3, "tip3", "transfer", "amount", "recipient"},
                          Case{&oldTip3, "old", "transferToRecipient", "tokens", "recipient_address"}}) {
        SCOPED_TRACE(c.method);
        const Json &token = *c.token;
        const auto wallet =
            run(TokenWallet::subscribe(core, addressOf(token["owner"]), addressOf(token["root"]), coreTransport()));
        // No attached amount is given, which makes the wallet fall back on the default checked
        // below.
        const InternalMessage message =
            run(wallet->prepareTransfer(BigInt(31), std::nullopt, addressOf(jetton["recipient"])));
        EXPECT_EQ(message.destination, addressOf(token["wallet"]));
        EXPECT_EQ(message.amount, BigInt(500000000)) << "the core's default when nothing is attached";
        EXPECT_TRUE(message.bounce);
        // Parsing with the ABI of the row's own version matters: a body built for the other
        // generation would not decode as the expected method.
        const auto contract = walletcore::abi::AbiContract::parse(std::string(c.abi) == "tip3" ? tokens::tip3WalletAbi()
                                                                                              : tokens::oldTip3WalletAbi());
        const auto call = contract.decodeInput(Boc::fromBase64(message.body.toStdString()), true, {c.method});
        ASSERT_TRUE(call.has_value());
        // The ABI decoder gives integers as decimal text, hence the comparison with a string.
        EXPECT_EQ(call->values[c.amountKey], "31");
        EXPECT_EQ(call->values[c.recipientKey], jetton["recipient"]);
        wallet->dispose();
    }
}

TEST_F(TokenWalletsOnTheCore, BalanceChangeIsSeenAtTheNextRefresh)
{
    const auto wallet = run(JettonWallet::subscribe(core, addressOf(jetton["owner"]), addressOf(jetton["master"]),
                                                    coreTransport()));
    std::vector<BigInt> heard;
    // The listener writes into a local vector by reference, so the wallet is disposed before the
    // test returns.
    wallet->onBalanceChangedStream().listen([&](const BigInt &b) { heard.push_back(b); });
    // Refreshing an unchanged account must stay silent; the first event heard is then certain to
    // belong to the new balance.
    run(wallet->refresh());
    EXPECT_TRUE(heard.empty()) << "nothing changed";

    // The wallet's storage now holds 7 more units.
    CellBuilder data;
    // Same layout as the wallet contract's storage: balance, owner, master, and the wallet code as
    // a reference. The contract's get method reads the fields in this order, and 250000007 is the
    // old 250000000 plus 7.
    data.storeCoins(BigInt(250000007));
    tokens::storeAddress(data, stdOf(jetton["owner"]));
    tokens::storeAddress(data, stdOf(jetton["master"]));
    data.storeRef(codes.at("ownerJettonWallet"));
    const StdAddress at = stdOf(jetton["ownerWallet"]);
    // Replaces the whole account. Logical time 9 is above the earlier 5, so the state counts as
    // newer.
    network.setAccount(at, account(at, codes.at("ownerJettonWallet"), data.build(), 9), 9);
    run(wallet->refresh());
    // One refresh that finds one new balance gives one event, not one for each field that changed.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], BigInt(250000007));
    // The update the callback started has run by the next turn.
    run(wallet->getContractState());
    EXPECT_EQ(wallet->balance(), BigInt(250000007));
    wallet->dispose();
}

TEST_F(TokenWalletsOnTheCore, AttachedAmountIsTheSmallestThatLetsTheTransferComplete)
{
    const auto wallet = run(JettonWallet::subscribe(core, addressOf(jetton["owner"]), addressOf(jetton["master"]),
                                                    coreTransport()));
    // Only the recipient is given; the core tries the transfer itself to find what has to be
    // attached.
    const BigInt estimate = run(wallet->estimateMinAttachedAmount(addressOf(jetton["recipient"])));
    // The least the wallet contract accepts for a transfer, recorded in the vectors when they were
    // made.
    const BigInt floor = BigInt::fromDecimal(jetton["minimumAttached"].get<std::string>());
    EXPECT_GE(estimate, floor) << "the wallet refuses less";
    // The upper bound of 0.15 coin catches an estimate that merely returns some large default
    // instead of measuring.
    EXPECT_LT(estimate, BigInt::fromDecimal("150000000")) << "gas for a few instructions costs far less";
    wallet->dispose();
}

} // namespace
} // namespace quelt::kestrom
