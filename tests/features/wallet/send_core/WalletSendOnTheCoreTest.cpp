// The send flow on the program's own core against the loopback network,
// which runs what is sent on the transaction executor: the blockchain fee
// is the executor's, the balance boundary is strict, the keystore signs
// (a wrong password sends nothing), a double Confirm puts one message on
// the wire, a send refused on the wire goes again with the same signature,
// a sent message whose wait fails is looked up by its hash until its
// expiry, tokens attach what their wallet estimates and are checked against
// the token balance, and an NFT transfer is simulated before it can be
// confirmed.
#include "TransferFixture.h"

#include "WalletSendBLoC.h"
#include "WalletSendEverRepository.h"
#include "WalletSendExternalRepository.h"

#include <AbiLoader.h>
#include <NftRepositoryImpl.h>
#include <keystore/IKeyStoreStorage.h>
#include <keystore/NativeKeyStore.h>

#include <QJsonDocument>
#include <QScopeGuard>

namespace quelt::kestrom::transfer_test {
namespace {

using namespace quelt::walletsend;
using walletcore::keystore::NativeKeyStore;
using walletcore::keystore::SeedList;

const QString kPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
const QString kPassword = QStringLiteral("correct horse");
const QString kRecipient = QStringLiteral("0:") + QString(64, QLatin1Char('e'));

// The key the keystore derives from the phrase, and its EverWallet.
Key keyOf(const QString &publicKeyHex)
{
    Key k;
    k.publicKey = walletcore::PublicKey(publicKeyHex);
    const QByteArray bytes = QByteArray::fromHex(publicKeyHex.toLatin1());
    std::copy(bytes.begin(), bytes.end(), k.bytes.begin());
    k.everWallet = walletcore::abi::EverWallet::address(k.bytes);
    return k;
}

class SendOnTheCore : public TransferWithTokens {
protected:
    SendOnTheCore()
    {
        NativeKeyStore::Options options;
        options.cost = crypto::PasswordKdf::minimum();
        keyStore = run(NativeKeyStore::create(keyStorage, options));
        const walletcore::keystore::CreateKeyInput input =
            walletcore::keystore::DerivedKeyCreateInputImport{std::nullopt, kPhrase,
                                                              walletcore::keystore::PasswordExplicit{kPassword}};
        run(keyStore->addKey(walletcore::keystore::signerOf(input),
                             QString::fromUtf8(QJsonDocument(walletcore::keystore::toJson(input)).toJson())));
        const QList<walletcore::keystore::KeyStoreEntry> entries = keyStore->entries();
        key = keyOf(entries.front().publicKey);
        seedList = SeedList::build({entries.begin(), entries.end()},
                                   std::vector<walletcore::keystore::AccountList>{}, {});
    }

    std::shared_ptr<WalletSendEverRepository> repositoryFor(const KeyAccount &account,
                                                             const QString &destination = kRecipient,
                                                             WalletFeeService *feeService = nullptr)
    {
        WalletSendEverRepository::Dependencies deps{
            hub(),
            std::make_shared<WalletSendExternalRepository>(feeService ? *feeService : fees),
            // The keystore's signer, counted.
            [this, sign = WalletSendEverRepository::seedListSigner([list = seedList] { return list; }, *keyStore)](
                QByteArray hash, walletcore::PublicKey publicKey, walletcore::keystore::SignInputAuth auth,
                std::optional<qint32> signatureId) {
                ++signings;
                return sign(std::move(hash), std::move(publicKey), std::move(auth), signatureId);
            },
            [this](walletcore::Address nft, walletcore::Address owner, walletcore::Address to,
                   walletcore::Address gasTo) {
                return nfts.prepareNftTransfer(std::move(nft), std::move(owner), std::move(to), std::move(gasTo));
            },
            [this] { ++nftReloads; },
            ntp,
            clock};
        return std::make_shared<WalletSendEverRepository>(std::move(deps), account, destination);
    }

    std::unique_ptr<WalletSendBLoC> blocFor(std::shared_ptr<WalletSendEverRepository> repository)
    {
        auto bloc = std::make_unique<WalletSendBLoC>(std::move(repository));
        bloc->setUncaughtErrorHandler([](std::exception_ptr) {});
        bloc->setResultHandler([this](SharedWalletSendResult result) { results.push_back(result); });
        return bloc;
    }

    // An EverWallet of the keystore's key holding `balance`, subscribed.
    KeyAccount everWalletAccount(const char *balance)
    {
        const walletcore::Address address = deployEverWallet(key, balance);
        return keyAccount(address);
    }
    KeyAccount keyAccount(const walletcore::Address &address)
    {
        KeyAccount account = addAccount(key, address);
        run(tonWallets.getWallet(address));
        return account;
    }
    // The wallet reads its account again after the network changed it.
    void refresh(const walletcore::Address &address) { run(run(tonWallets.getWallet(address)).wallet->refresh()); }

    template <typename State>
    const State *waitFor(WalletSendBLoC &bloc)
    {
        pumpUntil([&] {
            return std::holds_alternative<State>(bloc.state()) || std::holds_alternative<state::Error>(bloc.state())
                || std::holds_alternative<state::PreparingTokenError>(bloc.state())
                || std::holds_alternative<state::PreparingNftError>(bloc.state());
        });
        return std::get_if<State>(&bloc.state());
    }
    static QString textOf(const WalletSendBLoC &bloc) { return unionText(bloc.state()); }

    event::ConfirmToken confirmOf(const state::DetailsTon &d, const QString &password = kPassword)
    {
        return event::ConfirmToken{d.amount,  d.amountMoney,  d.unsignedMessage, d.repackedDestination,
                                   password,  std::nullopt,   d.comment};
    }

    walletcore::keystore::MemoryKeyStoreStorage keyStorage;
    std::unique_ptr<NativeKeyStore> keyStore;
    SeedList seedList;
    Key key;
    AbiLoader abiLoader;
    NftRepositoryImpl nfts{core, transports, abiLoader};
    std::vector<SharedWalletSendResult> results;
    int nftReloads = 0;
    int signings = 0;
};

TEST_F(SendOnTheCore, CoinTransferShowsTheExecutorsFeeAndSendsOneSignedMessage)
{
    const KeyAccount account = everWalletAccount("5000000000");
    auto bloc = blocFor(repositoryFor(account));
    bloc->add(event::SendToken{QStringLiteral("1.5"), std::nullopt, QStringLiteral("for <b>coffee</b>")});
    const state::DetailsTon *details = waitFor<state::DetailsTon>(*bloc);
    ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
    EXPECT_EQ(details->amount, BigInt(1'500'000'000));
    EXPECT_EQ(details->repackedDestination.toRaw(), kRecipient);
    EXPECT_EQ(details->queltFeeMoney.minorUnits(), MinorUnits(10'000'000));
    // The fee shown is what the executor charges for that very message.
    EXPECT_EQ(details->fees, executorFees(accountCells.at(key.everWallet.toRaw()), details->unsignedMessage->signFake()));
    EXPECT_GT(details->fees, BigInt(0));

    const event::ConfirmToken confirm = confirmOf(*details);
    bloc->add(confirm);
    bloc->add(confirm);
    const state::SuccessToken *success = waitFor<state::SuccessToken>(*bloc);
    ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
    EXPECT_EQ(network.sentMessages(), 1);
    EXPECT_EQ(network.confirmations(), 1);
    EXPECT_EQ(signings, 1);
    EXPECT_EQ(success->transaction.outMessages.size(), 2u);
    EXPECT_EQ(nftReloads, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results.front()->text().contains(QStringLiteral("<h3>1.5 EVER</h3>")));
    EXPECT_TRUE(results.front()->text().contains(QStringLiteral("Comment: for &lt;b&gt;coffee&lt;/b&gt;")));
}

// While the network's fee recipient is unset nobody is paid a fee: the
// details show none and the wallet sends the transfer alone.
TEST_F(SendOnTheCore, WithoutAFeeRecipientTheTransferGoesAloneAndNoServiceFeeShows)
{
    WalletFeeService unset{hub(), [this] { return active; }, tokens, FeeRecipients::read({})};
    const KeyAccount account = everWalletAccount("5000000000");
    auto bloc = blocFor(repositoryFor(account, kRecipient, &unset));
    bloc->add(event::SendToken{QStringLiteral("1.5"), std::nullopt, QString()});
    const state::DetailsTon *details = waitFor<state::DetailsTon>(*bloc);
    ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
    EXPECT_EQ(details->queltFeeMoney.minorUnits(), MinorUnits(0));
    EXPECT_EQ(details->fees, executorFees(accountCells.at(key.everWallet.toRaw()), details->unsignedMessage->signFake()));
    bloc->add(confirmOf(*details));
    const state::SuccessToken *success = waitFor<state::SuccessToken>(*bloc);
    ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
    ASSERT_EQ(success->transaction.outMessages.size(), 1u);
    EXPECT_EQ(success->transaction.outMessages[0].dst, walletcore::Address(kRecipient));
    EXPECT_EQ(success->transaction.outMessages[0].value, BigInt(1'500'000'000));
}

TEST_F(SendOnTheCore, BalanceMustPayAmountFeeServiceFeeAndEveryMessage)
{
    // The executor's fee of this transfer when it goes through, learnt on
    // a balance of the same size in bytes (storage is paid per bit).
    KeyAccount account = everWalletAccount("1100000000");
    refresh(account.address());
    auto repository = repositoryFor(account);
    const WalletSendPrepareResult full = run(repository->prepareTon(QStringLiteral("1"), QString()));
    const MinorUnits sum = toMinorUnits(full.fees) + 1'000'000'000 + 10'000'000;

    struct Case {
        const char *name;
        MinorUnits balance;
        bool passes;
    } cases[] = {
        {"exactly amount, fee and service fee", sum, false},
        // One unit more passes the sum, but the wallet cannot forward both
        // messages: the service fee would be skipped.
        {"one unit more", sum + 1, false},
        {"enough to forward both messages", sum + 1'000'000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deployEverWallet(key, AmountParser::toString(c.balance).toLatin1().constData());
        refresh(account.address());
        try {
            const WalletSendPrepareResult result = run(repository->prepareTon(QStringLiteral("1"), QString()));
            EXPECT_TRUE(c.passes);
            EXPECT_EQ(result.fees, full.fees);
        } catch (const WalletSendException &e) {
            EXPECT_FALSE(c.passes);
            EXPECT_EQ(e.type(), WalletSendExceptionType::insufficientFunds);
        }
    }
}

TEST_F(SendOnTheCore, BadInputIsRefusedBeforeAnythingIsBuilt)
{
    const KeyAccount account = everWalletAccount("5000000000");
    struct Case {
        const char *name;
        QString destination;
        QString amount;
        WalletSendExceptionType type;
    } cases[] = {
        {"letters", kRecipient, "1.5 EVER", WalletSendExceptionType::invalidAmountFormat},
        {"a lone point", kRecipient, ".", WalletSendExceptionType::invalidAmountFormat},
        {"a negative amount", kRecipient, "-1", WalletSendExceptionType::invalidAmountFormat},
        {"no address", "@alice:example.org", "1", WalletSendExceptionType::invalidDestinationAddress},
        {"more than the balance", kRecipient, "1,000.5", WalletSendExceptionType::insufficientFunds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            run(repositoryFor(account, c.destination)->prepareTon(c.amount, QString()));
            ADD_FAILURE() << "prepared";
        } catch (const WalletSendException &e) {
            EXPECT_EQ(e.type(), c.type);
        }
    }
    EXPECT_EQ(network.sentMessages(), 0);
}

TEST_F(SendOnTheCore, AWrongPasswordEndsInErrorWithNothingSent)
{
    const KeyAccount account = everWalletAccount("5000000000");
    auto bloc = blocFor(repositoryFor(account));
    bloc->add(event::SendToken{QStringLiteral("1"), std::nullopt, QString()});
    const state::DetailsTon *details = waitFor<state::DetailsTon>(*bloc);
    ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
    bloc->add(confirmOf(*details, QStringLiteral("wrong")));
    pumpUntil([&] { return std::holds_alternative<state::Error>(bloc->state()); });
    ASSERT_TRUE(std::holds_alternative<state::Error>(bloc->state())) << textOf(*bloc).toStdString();
    EXPECT_EQ(network.sentMessages(), 0);
    EXPECT_TRUE(results.empty());
}

TEST_F(SendOnTheCore, ASendRefusedOnTheWireGoesAgainWithTheSameSignature)
{
    const KeyAccount account = everWalletAccount("5000000000");
    std::vector<std::string> sent;
    network.intercept = [&](const Json &request) -> std::optional<QString> {
        if (request.value("method", "") != "sendMessage")
            return std::nullopt;
        sent.push_back(request.at("params").at("message").get<std::string>());
        if (sent.size() > 1)
            return std::nullopt;
        return QStringLiteral(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"node unavailable"}})");
    };
    auto bloc = blocFor(repositoryFor(account));
    bloc->add(event::SendToken{QStringLiteral("1"), std::nullopt, QString()});
    const state::DetailsTon *details = waitFor<state::DetailsTon>(*bloc);
    ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
    bloc->add(confirmOf(*details));
    // The repository waits before sending again; the clock moves on.
    ASSERT_TRUE(pumpUntil([&] { return sent.size() == 1; }));
    clock.advance(WalletSendEverRepository::kResendInterval);
    const state::SuccessToken *success = waitFor<state::SuccessToken>(*bloc);
    ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(signings, 1);
    EXPECT_EQ(network.confirmations(), 1);
}

// A send that fails says why on its screen, in words the user can act on:
// a wrong password before anything goes out, and a network that refuses
// the message every time it goes again until the message expires, with the
// network's name and its own reason.
TEST_F(SendOnTheCore, WhatStopsASendIsSaidOnItsScreen)
{
    const KeyAccount account = everWalletAccount("5000000000");
    struct Case {
        const char *name;
        QString password;
        // The network's answer to every sendMessage; none: its own.
        std::optional<QString> refusal;
        QString said;
    } cases[] = {
        {"a wrong password", QStringLiteral("wrong"), std::nullopt, QStringLiteral("Invalid password")},
        {"a message the network refuses", kPassword,
         QStringLiteral(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"message rejected"}})"),
         QStringLiteral("The Main network refused the transaction: message rejected")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int refused = 0;
        network.intercept = [&](const Json &request) -> std::optional<QString> {
            if (!c.refusal || request.value("method", "") != "sendMessage")
                return std::nullopt;
            ++refused;
            return *c.refusal;
        };
        const auto healed = qScopeGuard([this] { network.intercept = nullptr; });
        const int sentBefore = network.sentMessages();
        auto bloc = blocFor(repositoryFor(account));
        bloc->add(event::SendToken{QStringLiteral("1"), std::nullopt, QString()});
        const state::DetailsTon *details = waitFor<state::DetailsTon>(*bloc);
        ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
        const SharedUnsignedMessage message = details->unsignedMessage;
        bloc->add(confirmOf(*details, c.password));
        // Sent again every resend interval until the message expires.
        for (int round = 0; round < 100 && !std::holds_alternative<state::Error>(bloc->state()); ++round) {
            pumpUntil([&] { return std::holds_alternative<state::Error>(bloc->state()) || refused > round; });
            if (!std::holds_alternative<state::Error>(bloc->state()))
                clock.advance(WalletSendEverRepository::kResendInterval);
        }
        const auto *error = std::get_if<state::Error>(&bloc->state());
        ASSERT_NE(error, nullptr) << textOf(*bloc).toStdString();
        EXPECT_EQ(error->error.errorText(), c.said);
        EXPECT_EQ(network.sentMessages(), sentBefore) << "a refused or unsigned message ran";
        if (c.refusal) {
            EXPECT_GT(refused, 1);
            EXPECT_TRUE(clock.now().addMSecs(WalletSendEverRepository::kResendInterval.count())
                        >= message->expireAtTime());
        }
        EXPECT_TRUE(results.empty());
        clock.advance(std::chrono::seconds(5));
        refresh(account.address());
    }
}

// The message is out, but the wallet's polling fails while the send waits
// for it: the message is then looked up by its hash until its expiry.
// Found, the send succeeds; never found, the send ends in the polling's
// failure once the message has expired, and nothing is signed or sent again.
TEST_F(SendOnTheCore, AMessageWhoseWaitFailsIsLookedUpByItsHashUntilItsExpiry)
{
    const KeyAccount account = everWalletAccount("5000000000");
    const std::string wallet = account.address().toRaw().toStdString();
    struct Case {
        const char *name;
        // Failed for the wallet once the message is out.
        std::string failedMethod;
        bool lands;
    } cases[] = {
        // Its state is read, so the message lands; its transactions are not.
        {"the wallet's transactions cannot be read", "getTransactionsList", true},
        // Its state is never read, so the message never lands.
        {"the wallet cannot be read", "getContractState", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool out = false;
        network.intercept = [&](const Json &request) -> std::optional<QString> {
            const std::string method = request.value("method", "");
            if (method == "sendMessage")
                out = true;
            if (!out || method != c.failedMethod)
                return std::nullopt;
            const Json &params = request.at("params");
            if (params.value(method == "getContractState" ? "address" : "account", "") != wallet)
                return std::nullopt;
            return QStringLiteral(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"node unavailable"}})");
        };
        // The fault goes with this case, however it ends.
        const auto healed = qScopeGuard([this] { network.intercept = nullptr; });
        const int sentBefore = network.sentMessages();
        const int signedBefore = signings;
        const std::size_t resultsBefore = results.size();
        int lookups = network.requests("getDstTransaction");
        auto bloc = blocFor(repositoryFor(account));
        bloc->add(event::SendToken{QStringLiteral("1"), std::nullopt, QString()});
        const state::DetailsTon *details = waitFor<state::DetailsTon>(*bloc);
        ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
        const SharedUnsignedMessage message = details->unsignedMessage;
        bloc->add(confirmOf(*details));

        if (c.lands) {
            const state::SuccessToken *success = waitFor<state::SuccessToken>(*bloc);
            ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
            EXPECT_GT(network.requests("getDstTransaction"), lookups);
            EXPECT_EQ(success->transaction.outMessages.size(), 2u);
            EXPECT_EQ(results.size(), resultsBefore + 1);
        } else {
            // Asked again every resend interval, and not given up on before
            // the message expires.
            ASSERT_TRUE(pumpUntil([&] {
                return network.requests("getDstTransaction") > lookups
                    || std::holds_alternative<state::Error>(bloc->state());
            }));
            ASSERT_TRUE(std::holds_alternative<state::Process>(bloc->state())) << textOf(*bloc).toStdString();
            const QDateTime expireAt = message->expireAtTime();
            lookups = network.requests("getDstTransaction");
            while (clock.now().addMSecs(WalletSendEverRepository::kResendInterval.count()) < expireAt) {
                ASSERT_TRUE(std::holds_alternative<state::Process>(bloc->state())) << textOf(*bloc).toStdString();
                clock.advance(WalletSendEverRepository::kResendInterval);
                ASSERT_TRUE(pumpUntil([&] { return network.requests("getDstTransaction") > lookups; }));
                lookups = network.requests("getDstTransaction");
            }
            clock.advance(2 * WalletSendEverRepository::kResendInterval);
            ASSERT_TRUE(pumpUntil([&] { return std::holds_alternative<state::Error>(bloc->state()); }))
                << textOf(*bloc).toStdString();
            EXPECT_TRUE(clock.now() >= expireAt);
            EXPECT_TRUE(std::get<state::Error>(bloc->state()).error.message().contains(QStringLiteral("node unavailable")))
                << textOf(*bloc).toStdString();
            EXPECT_EQ(results.size(), resultsBefore);
        }
        EXPECT_EQ(signings, signedBefore + 1);
        EXPECT_EQ(network.sentMessages(), sentBefore + 1);

        // The next transfer starts on a wallet read afresh, later than this
        // one's stamp.
        network.intercept = nullptr;
        clock.advance(std::chrono::seconds(5));
        refresh(account.address());
    }
}

TEST_F(SendOnTheCore, TokenTransferAttachesTheWalletsEstimateAndChecksTheTokenBalance)
{
    const walletcore::Address owner = tokenOwner(key, "5000000000");
    const KeyAccount account = keyAccount(owner);
    TokenContractAsset token;
    token.symbol = QStringLiteral("QLT");
    token.name = QStringLiteral("Quelt Token");
    token.decimals = tip3["decimals"].get<int>();
    token.address = qlt.root;
    token.version = TokenWalletVersion::tip3;
    const BigInt balance = BigInt::fromDecimal(tip3["balance"].get<std::string>());

    auto bloc = blocFor(repositoryFor(account));
    bloc->add(event::SendToken{QStringLiteral("0.1"), token, QStringLiteral("not on chain")});
    const state::DetailsToken *details = waitFor<state::DetailsToken>(*bloc);
    ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
    const TokenWalletState wallet = run(tokenWallets.getTokenWallet(owner, qlt.root));
    const BigInt estimated = run(wallet.wallet->estimateMinAttachedAmount(BigInt(100'000'000), Address(kRecipient)));
    EXPECT_EQ(details->amount, estimated);
    EXPECT_EQ(details->amountMoney.minorUnits(), MinorUnits(100'000'000));
    EXPECT_EQ(details->repackedDestination, tokenWallet());
    // Off the system list: the native fee of the default attached amount.
    EXPECT_EQ(details->queltFeeMoney.currency().code, QStringLiteral("EVER"));
    EXPECT_EQ(details->queltFeeMoney.minorUnits(), MinorUnits(10'000'000));

    // More tokens than the wallet holds is refused before anything is built.
    const MinorUnits tooMany = toMinorUnits(balance) + 1;
    try {
        run(repositoryFor(account)->prepareToken(
            FixedDecimal(tooMany, token.decimals).toString(), token));
        ADD_FAILURE() << "prepared";
    } catch (const WalletSendException &e) {
        EXPECT_EQ(e.type(), WalletSendExceptionType::insufficientFunds);
        EXPECT_EQ(std::get<Money>(e.payload()).minorUnits(), tooMany);
    }

    bloc->add(event::ConfirmToken{details->amount, details->amountMoney, details->unsignedMessage,
                                  details->repackedDestination, kPassword, token, details->comment});
    const state::SuccessToken *success = waitFor<state::SuccessToken>(*bloc);
    ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
    EXPECT_EQ(success->transaction.outMessages.size(), 2u);
    EXPECT_EQ(network.sentMessages(), 1);
}

TEST_F(SendOnTheCore, AListedTokenPaysItsFeeInTokensAndTheBalanceMustCoverBoth)
{
    const walletcore::Address owner = tokenOwner(key, "5000000000");
    const KeyAccount account = keyAccount(owner);
    // On the system list at one dollar a token: the fee is what 0.01
    // dollar buys, 0.01 QLT, and the wallet holds 0.123456789 QLT.
    tokens.system[QStringLiteral("mainnet")] = {qlt};
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("1");
    TokenContractAsset token;
    token.symbol = qlt.symbol;
    token.name = qlt.name;
    token.decimals = 9;
    token.address = qlt.root;
    token.version = TokenWalletVersion::tip3;

    struct Case {
        const char *amount;
        std::optional<MinorUnits> refusedNeeding; // none: prepared
    } cases[] = {
        {"0.1", std::nullopt},
        // The amount alone fits the balance; with the fee it does not.
        {"0.12", MinorUnits(130'000'000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        try {
            const WalletSendPrepareResult result =
                run(repositoryFor(account)->prepareToken(QString::fromLatin1(c.amount), token));
            EXPECT_FALSE(c.refusedNeeding);
            EXPECT_EQ(result.queltFeeMoney.currency().code, QStringLiteral("QLT"));
            EXPECT_EQ(result.queltFeeMoney.minorUnits(), MinorUnits(10'000'000));
        } catch (const WalletSendException &e) {
            ASSERT_TRUE(c.refusedNeeding);
            EXPECT_EQ(e.type(), WalletSendExceptionType::insufficientFunds);
            EXPECT_EQ(std::get<Money>(e.payload()).minorUnits(), *c.refusedNeeding);
        }
    }
}

TEST_F(SendOnTheCore, ATokenOutsideTheCurrencyRegistryKeepsItsOwnDecimals)
{
    CurrencyRegistry::instance().unregisterCurrency(CurrencyKey::ofToken(qlt.root.toRaw()));
    const walletcore::Address owner = tokenOwner(key, "5000000000");
    const KeyAccount account = keyAccount(owner);
    TokenContractAsset token;
    token.symbol = QStringLiteral("QLT");
    token.decimals = 9;
    token.address = qlt.root;
    token.version = TokenWalletVersion::tip3;
    // "0.05" is 50,000,000 units of a 9-decimal token, not 0 whole tokens.
    const WalletSendPrepareResult result = run(repositoryFor(account)->prepareToken(QStringLiteral("0.05"), token));
    EXPECT_EQ(result.amountMoney.minorUnits(), MinorUnits(50'000'000));
    EXPECT_EQ(result.currency.decimalDigits, 9);
    EXPECT_EQ(result.amountMoney.format(), QStringLiteral("0.05"));
}

TEST_F(SendOnTheCore, NftTransferIsSimulatedBeforeItCanBeConfirmed)
{
    const KeyAccount account = everWalletAccount("9000000000");
    struct Case {
        const char *name;
        CellRef code;
        std::optional<QString> failure; // none: it goes through
    } cases[] = {
        // An empty code returns at once: the transfer is accepted.
        {"accepting contract", CellBuilder().build(), std::nullopt},
        // THROW 37 on every message.
        {"throwing contract", CellBuilder().storeUint(0xF225, 16).build(),
         QStringLiteral("Transaction simulation error: 37")},
    };
    char seed = 'a';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StdAddress nftAddress = *StdAddress::parseRaw("0:" + std::string(64, seed++));
        network.setAccount(nftAddress, activeAccount(nftAddress, c.code, CellBuilder().build(), BigInt(1'000'000'000), 3),
                           3);
        // The wallet refuses a second call stamped with the same time.
        clock.advance(std::chrono::seconds(5));
        const Nft nft{QStringLiteral("https://img.example/n.png"),
                      walletcore::Address(QString::fromStdString(nftAddress.toRaw())), QStringLiteral("Cat")};
        results.clear();
        auto bloc = blocFor(repositoryFor(account));
        bloc->add(event::SendNft{nft});
        const state::DetailsNft *details = waitFor<state::DetailsNft>(*bloc);
        if (c.failure) {
            const auto *error = std::get_if<state::PreparingNftError>(&bloc->state());
            ASSERT_NE(error, nullptr) << textOf(*bloc).toStdString();
            EXPECT_EQ(error->error.formText(), *c.failure);
            continue;
        }
        ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
        EXPECT_EQ(details->amount, NftRepositoryImpl::kTransferAmount);
        EXPECT_EQ(details->repackedDestination.toRaw(), nft.address.toRaw());
        bloc->add(event::ConfirmNft{nft, details->repackedDestination, details->unsignedMessage, details->amount,
                                    kPassword});
        const state::SuccessNft *success = waitFor<state::SuccessNft>(*bloc);
        ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results.front()->text().startsWith(QStringLiteral("<h4>Cat</h4>")));
    }
    EXPECT_EQ(network.sentMessages(), 1);
}

TEST_F(SendOnTheCore, AMultisigSendsAnNftButNoCoinTransferWithItsFee)
{
    // A SafeMultisig deployed by another key, with the keystore's key as
    // its one custodian: an external account listed under that key.
    const Key deployer = Key::fromSeedByte(0x33);
    const walletcore::Address wallet = deployMultisig(deployer, {key});
    KeyAccount account = addAccount(deployer, wallet, key.publicKey);
    account.account.tonWallet.contract = walletcore::multisigWalletType(walletcore::MultisigType::safeMultisigWallet);
    run(tonWallets.getWallet(wallet));
    const int sentBefore = network.sentMessages();

    // One message, no fee: simulated and estimated as the custodian's call.
    const StdAddress nftAddress = *StdAddress::parseRaw("0:" + std::string(64, 'c'));
    network.setAccount(nftAddress, activeAccount(nftAddress, CellBuilder().build(), CellBuilder().build(),
                                                 BigInt(1'000'000'000), 3),
                       3);
    const Nft nft{QString(), walletcore::Address(QString::fromStdString(nftAddress.toRaw())), std::nullopt};
    auto bloc = blocFor(repositoryFor(account));
    bloc->add(event::SendNft{nft});
    const state::DetailsNft *details = waitFor<state::DetailsNft>(*bloc);
    ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
    EXPECT_GT(details->feesMoney.minorUnits(), MinorUnits(0));
    // The call is confirmed within the millisecond it was stamped (the
    // clock stands still): the wallet still reads its parameters after it.
    bloc->add(event::ConfirmNft{nft, details->repackedDestination, details->unsignedMessage, details->amount,
                                kPassword});
    const state::SuccessNft *success = waitFor<state::SuccessNft>(*bloc);
    ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
    EXPECT_EQ(network.sentMessages(), sentBefore + 1);
    EXPECT_FALSE(success->transaction.aborted);
    ASSERT_EQ(results.size(), 1u);
    // Without a name the message names the NFT by its address.
    EXPECT_TRUE(results.front()->text().startsWith(QStringLiteral("<h4>") + nft.address.address()));
    EXPECT_NO_THROW(refresh(wallet));
    EXPECT_EQ(run(tonWallets.getWallet(wallet)).wallet->details().requiredConfirmations, std::optional<std::int64_t>(1));

    // A coin or token transfer needs the transfer and the fee in one call,
    // which a multisig cannot make (one message per call): the preparation
    // stops, the form stays open and says so, and nothing is estimated,
    // signed or sent.
    const int signedBefore = signings;
    const int readsBefore = network.totalRequests();
    TokenContractAsset token;
    token.symbol = QStringLiteral("QLT");
    token.decimals = 9;
    token.address = qlt.root;
    token.version = TokenWalletVersion::tip3;
    for (const std::optional<TokenContractAsset> &what : {std::optional<TokenContractAsset>(), std::optional(token)}) {
        auto coins = blocFor(repositoryFor(account));
        coins->add(event::SendToken{QStringLiteral("1"), what, QString()});
        const state::PreparingTokenError *refused = waitFor<state::PreparingTokenError>(*coins);
        ASSERT_NE(refused, nullptr) << textOf(*coins).toStdString();
        EXPECT_EQ(refused->error.formText(),
                  QStringLiteral("A SafeMultisig wallet sends one message at a time, and on this network the "
                                 "service fee goes in a second one, so coins and tokens cannot be sent from this "
                                 "wallet. NFTs can."));
        EXPECT_EQ(refused->amount, QStringLiteral("1"));
    }
    EXPECT_EQ(network.totalRequests(), readsBefore);
    EXPECT_EQ(signings, signedBefore);
    EXPECT_EQ(network.sentMessages(), sentBefore + 1);
}

// Without a fee recipient a coin transfer is one message, which a multisig
// carries: its custodian's call sends the coins.
TEST_F(SendOnTheCore, WithoutAFeeRecipientAMultisigSendsCoins)
{
    WalletFeeService unset{hub(), [this] { return active; }, tokens, FeeRecipients::read({})};
    const Key deployer = Key::fromSeedByte(0x34);
    const walletcore::Address wallet = deployMultisig(deployer, {key});
    KeyAccount account = addAccount(deployer, wallet, key.publicKey);
    account.account.tonWallet.contract = walletcore::multisigWalletType(walletcore::MultisigType::safeMultisigWallet);
    run(tonWallets.getWallet(wallet));
    const int sentBefore = network.sentMessages();
    auto bloc = blocFor(repositoryFor(account, kRecipient, &unset));
    bloc->add(event::SendToken{QStringLiteral("0.5"), std::nullopt, QString()});
    const state::DetailsTon *details = waitFor<state::DetailsTon>(*bloc);
    ASSERT_NE(details, nullptr) << textOf(*bloc).toStdString();
    EXPECT_EQ(details->queltFeeMoney.minorUnits(), MinorUnits(0));
    EXPECT_GT(details->fees, BigInt(0));
    bloc->add(confirmOf(*details));
    const state::SuccessToken *success = waitFor<state::SuccessToken>(*bloc);
    ASSERT_NE(success, nullptr) << textOf(*bloc).toStdString();
    EXPECT_EQ(network.sentMessages(), sentBefore + 1);
    EXPECT_FALSE(success->transaction.aborted);
    ASSERT_EQ(success->transaction.outMessages.size(), 1u);
    EXPECT_EQ(success->transaction.outMessages[0].dst, walletcore::Address(kRecipient));
    EXPECT_EQ(success->transaction.outMessages[0].value, BigInt(500'000'000));
}

TEST_F(SendOnTheCore, ACheckThatCannotRunIsNamedAndLeavesNothingToConfirm)
{
    const KeyAccount account = everWalletAccount("9000000000");
    // One transfer goes through; the wallet then refuses any call stamped
    // with the same time (its replay protection), so on an unmoved clock
    // neither the executor's fee run nor the simulation can run.
    auto first = blocFor(repositoryFor(account));
    first->add(event::SendToken{QStringLiteral("1"), std::nullopt, QString()});
    const state::DetailsTon *details = waitFor<state::DetailsTon>(*first);
    ASSERT_NE(details, nullptr) << textOf(*first).toStdString();
    first->add(confirmOf(*details));
    ASSERT_NE(waitFor<state::SuccessToken>(*first), nullptr) << textOf(*first).toStdString();
    refresh(account.address());

    const StdAddress nftAddress = *StdAddress::parseRaw("0:" + std::string(64, 'f'));
    network.setAccount(nftAddress, activeAccount(nftAddress, CellBuilder().build(), CellBuilder().build(),
                                                 BigInt(1'000'000'000), 3),
                       3);
    const Nft nft{QString(), walletcore::Address(QString::fromStdString(nftAddress.toRaw())), QStringLiteral("Cat")};
    struct Case {
        const char *name;
        WalletSendEvent event;
        QString textStart;
    } cases[] = {
        {"coin", event::SendToken{QStringLiteral("1"), std::nullopt, QString()},
         QStringLiteral("Blockchain fee estimate failed: ")},
        {"nft", event::SendNft{nft}, QStringLiteral("Transaction simulation failed: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto bloc = blocFor(repositoryFor(account));
        bloc->add(c.event);
        pumpUntil([&] { return !bloc->isPreparing(); });
        std::optional<WalletSendFailure> failure;
        if (const auto *error = std::get_if<state::PreparingTokenError>(&bloc->state()))
            failure = error->error;
        if (const auto *error = std::get_if<state::PreparingNftError>(&bloc->state()))
            failure = error->error;
        ASSERT_TRUE(failure.has_value()) << textOf(*bloc).toStdString();
        ASSERT_NE(failure->checkFailed(), nullptr) << failure->message().toStdString();
        EXPECT_TRUE(failure->formText().startsWith(c.textStart)) << failure->formText().toStdString();
    }
    EXPECT_EQ(network.sentMessages(), 1);
}

TEST_F(SendOnTheCore, WalletKindsWithoutShippedCodeAreRefusedBeforeTheForm)
{
    KeyAccount account = addAccount(key, key.address());
    for (const auto &type : {walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV3),
                             walletcore::walletTypeOf(walletcore::WalletTypeMember::highloadWalletV2)}) {
        account.account.tonWallet.contract = type;
        EXPECT_THROW(repositoryFor(account), walletcore::NotSupported) << type.type().toStdString();
    }
}

} // namespace
} // namespace quelt::kestrom::transfer_test
