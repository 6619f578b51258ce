// A page's transfers and external messages through the in-page provider on
// the program's own core: real native-coin wallets, fee service and page
// contract subscriptions over a network in memory that runs what is sent
// on the transaction executor, the real approvals service with the sheets
// played by the test, and keys that sign for real.
#include "FakeInpageWallet.h"
#include "NodePeer.h"
#include "TransferFixture.h"

#include <browser/BrowserApprovalsService.h>
#include <browser/InpageProvider.h>
#include <browser/InpageTransfers.h>
#include <browser/SitePermissions.h>

#include <AbiHelpers.h>
#include <GenericContractRepositoryImpl.h>
#include <JsonContainer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace quelt::kestrom::transfer_test {
namespace {

using quelt::test::FakeInpageWallet;

// The page's own interface of a TIP-3 token wallet's transfer.
const char *const kTokenWalletAbi =
    R"({"ABI version": 2, "version": "2.2", "header": ["pubkey", "time", "expire"], "functions": [)"
    R"({"name": "transfer", "inputs": [{"name": "amount", "type": "uint128"}, {"name": "recipient", "type": "address"},)"
    R"({"name": "deployWalletValue", "type": "uint128"}, {"name": "remainingGasTo", "type": "address"},)"
    R"({"name": "notify", "type": "bool"}, {"name": "payload", "type": "cell"}], "outputs": []}], "events": []})";
const char *const kEmptyCell = "te6ccgEBAQEAAgAAAA==";

class ProviderSend : public TransferWithTokens {
protected:
    ProviderSend()
    {
        quelt::test::await(store.init());
        wallet.coreInUse = &core;
        wallet.currentSignatureId = std::nullopt;
        wallet.signer = [this](const QByteArray &hash, const walletcore::keystore::SignInputAuth &auth) {
            passwords << std::get<walletcore::keystore::SignInputAuthPassword>(auth).password;
            return QString::fromLatin1(crypto::Ed25519::sign(key.seed, hash).toBase64());
        };
        sender = tokenOwner(key, "50000000000");
        grant(sender, key.publicKey);
        provider.setNotifier([this](QString method, QJsonObject params) -> QCoro::Task<void> {
            notifications.append(QJsonObject{{"method", method}, {"params", params}});
            return nothing();
        });
        listener = approvals.listen([this](ApprovalRequest &request) {
            heard.push_back(request);
            if (answerAtOnce)
                approve(heard.back());
        });
        network.intercept = [this](const Json &request) -> std::optional<QString> {
            if (request.value("method", "") == "sendMessage")
                sent.push_back(request.at("params").at("message").get<std::string>());
            return std::nullopt;
        };
    }
    ~ProviderSend() override
    {
        approvals.unlisten(listener);
        network.intercept = nullptr;
    }

    static QCoro::Task<void> nothing() { co_return; }

    void grant(const walletcore::Address &account, const walletcore::PublicKey &publicKey)
    {
        quelt::test::await(store.setPermissions(
            origin, Permissions{true, AccountInteraction{account, publicKey, WalletContractType::everWallet}}));
    }
    void approve(ApprovalRequest &request)
    {
        const walletcore::keystore::SignInputAuth auth = walletcore::keystore::SignInputAuthPassword{password};
        if (auto *send = std::get_if<ApprovalRequestSendMessage>(&request))
            send->completer.complete({key.publicKey, auth});
        else if (auto *contract = std::get_if<ApprovalRequestCallContractMethod>(&request))
            contract->completer.complete(auth);
    }

    Running<QJsonValue> start(const char *method, const QJsonObject &params, const QString &tabPage = QString())
    {
        InpageProvider &to = tabPage.isEmpty() ? provider : otherTab;
        return Running<QJsonValue>(to.call(QString::fromLatin1(method), params, page));
    }
    // Lets the network confirm: its executor runs a sent message after a
    // few polls of its account, and the wallets poll on the clock.
    template <typename Done>
    bool drive(Done done)
    {
        for (int i = 0; i < 40 && !done(); ++i) {
            clock.advance(2s);
            pump();
        }
        return done();
    }
    QJsonValue call(const char *method, const QJsonObject &params)
    {
        Running<QJsonValue> running = start(method, params);
        EXPECT_TRUE(drive([&] { return running.done(); })) << method;
        if (running.failed())
            std::rethrow_exception(running.error());
        return running.value();
    }
    QString failure(const char *method, const QJsonObject &params)
    {
        try {
            call(method, params);
        } catch (...) {
            return pageErrorText(std::current_exception());
        }
        return {};
    }

    QJsonObject transferParams(const QString &recipient, const QString &amount, bool bounce = false,
                               std::optional<QJsonObject> payload = std::nullopt) const
    {
        QJsonObject params{{"sender", sender.address()}, {"recipient", recipient}, {"amount", amount}, {"bounce", bounce}};
        if (payload)
            params.insert("payload", *payload);
        return params;
    }
    QJsonObject tokenTransfer(const char *tokens) const
    {
        return QJsonObject{{"abi", kTokenWalletAbi},
                           {"method", "transfer"},
                           {"params", QJsonObject{{"amount", tokens},
                                                  {"recipient", QStringLiteral("0:") + QString(64, QLatin1Char('7'))},
                                                  {"deployWalletValue", "0"},
                                                  {"remainingGasTo", sender.address()},
                                                  {"notify", false},
                                                  {"payload", kEmptyCell}}}};
    }
    // A call of the sender's own wallet: "sendTransactionRaw" with one
    // transfer, the external method every EverWallet has.
    QJsonObject walletCall(const char *amount)
    {
        const std::string message = helpers::encodeInternalMessage(core, BigInt::fromDecimal(amount), false,
                                                                   walletcore::Address(kVenomRecipient));
        return QJsonObject{{"abi", QString::fromStdString(walletcore::abi::EverWallet::abi(1))},
                           {"method", "sendTransactionRaw"},
                           {"params", QJsonObject{{"flags0", 3}, {"message0", QString::fromStdString(message)}}}};
    }
    bool subscribed(const walletcore::Address &address) const
    {
        return tonWallets.walletsMap().find(address) != tonWallets.walletsMap().end();
    }

    const Key key = Key::fromSeedByte(0x61);
    walletcore::Address sender{QString()};
    const QString origin = QStringLiteral("https://dapp.ever");
    const QUrl page{QStringLiteral("https://dapp.ever/app")};
    const QString password = QStringLiteral("correct horse");

    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    GenericContractRepositoryImpl contracts{core, transports, ntp, clock};
    HubInpageTransfers transfers{fees, contracts};
    FakeInpageWallet wallet;
    InpageProvider provider{{approvals, permissions, wallet, &transfers}, QStringLiteral("tab-1")};
    InpageProvider otherTab{{approvals, permissions, wallet, &transfers}, QStringLiteral("tab-2")};

    int listener = 0;
    bool answerAtOnce = true;
    std::vector<ApprovalRequest> heard;
    QStringList passwords;
    QJsonArray notifications;
    std::vector<std::string> sent;
};

// Which fee message rides with the page's message: the token fee for a
// token transfer to a token wallet of a listed token, else the native fee
// on the attached amount. The page's message goes first, bounce off
// whatever the page asked; an independent library reads both.
TEST_F(ProviderSend, TheServiceFeeFollowsThePagesMessageInOneSignedWalletCall)
{
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("2");
    struct Case {
        const char *name;
        bool listed;
        bool tokenPayload;
        const char *amount;
        QString feeTo;
        const char *feeValue;
    };
    const QString tokenWalletText = tokenWallet().address();
    const Case cases[] = {
        {"token transfer, listed token", true, true, "500000000", tokenWalletText, "1000000000"},
        {"token transfer, unlisted token", false, true, "20000000000", kOtherRecipient, "20000000"},
        {"plain transfer", true, false, "20000000000", kOtherRecipient, "20000000"},
        {"nothing attached", true, false, "0", kOtherRecipient, "10000000"},
    };
    QJsonArray input;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tokens.system.clear();
        if (c.listed)
            tokens.system[QStringLiteral("mainnet")] = {qlt};
        sent.clear();
        const QString recipient = c.tokenPayload ? tokenWalletText : QStringLiteral("0:") + QString(64, QLatin1Char('e'));
        std::optional<QJsonObject> payload;
        if (c.tokenPayload)
            payload = tokenTransfer("1000000000");
        const QJsonValue result = call("sendMessage", transferParams(recipient, QString::fromLatin1(c.amount), true, payload));
        ASSERT_TRUE(result.toObject().value("transaction").isObject()) << QJsonDocument(result.toObject()).toJson().toStdString();
        ASSERT_EQ(sent.size(), 1u);
        const auto &request = std::get<ApprovalRequestSendMessage>(heard.back());
        EXPECT_TRUE(request.bounce) << "the request carries what the page asked";
        EXPECT_EQ(request.knownPayload.has_value(), c.tokenPayload);

        const Decoded d = decode(SignedMessage{{}, 0, sent.front()});
        EXPECT_EQ(destinationOf(d.message0), recipient.toStdString());
        EXPECT_EQ(valueOf(d.message0), BigInt::fromDecimal(c.amount));
        EXPECT_FALSE(bounceOf(d.message0));
        EXPECT_EQ(destinationOf(d.message1), c.feeTo.toStdString());
        EXPECT_EQ(valueOf(d.message1), BigInt::fromDecimal(c.feeValue));
        input.append(QJsonObject{{"boc", QString::fromStdString(sent.front())}, {"publicKey", key.publicKey.publicKey()}});
    }
    EXPECT_EQ(passwords, QStringList(qsizetype(std::size(cases)), password)) << "the sheet's password signs";

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("cases.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"cases", input}}).toJson());
    file.close();
    const QJsonObject answer = quelt::test::runNodeScript(QStringLiteral(QUELT_FEE_READER),
                                                          {QStringLiteral(QUELT_ABI_PEER_DIR), file.fileName()});
    ASSERT_FALSE(answer.contains(QStringLiteral("error"))) << answer.value("error").toString().toStdString();
    const QJsonArray results = answer.value(QStringLiteral("results")).toArray();
    ASSERT_EQ(results.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < results.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QJsonObject r = results.at(i).toObject();
        EXPECT_EQ(r["to"].toString(), sender.toRaw());
        EXPECT_TRUE(r["signatureValid"].toBool());
        EXPECT_EQ(r["headerKey"].toString(), key.publicKey.publicKey());
        EXPECT_EQ(r["flags0"].toInt(), 3);
        EXPECT_EQ(r["flags1"].toInt(), 3);
        EXPECT_EQ(r["message0"].toObject()["value"].toString(), QString::fromLatin1(c.amount));
        EXPECT_FALSE(r["message0"].toObject()["bounce"].toBool());
        EXPECT_EQ(r["message1"].toObject()["to"].toString(), c.feeTo);
        EXPECT_EQ(r["message1"].toObject()["value"].toString(), QString::fromLatin1(c.feeValue));
        EXPECT_TRUE(r["message1"].toObject()["bounce"].toBool());
    }
}

// Amounts, addresses, payloads and lists a page may send: each fails with
// its reason before any sheet, and leaves no subscription behind.
TEST_F(ProviderSend, BadTransfersFailBeforeAnySheetAndLeaveNothingSubscribed)
{
    const QString recipient = QStringLiteral("0:") + QString(64, QLatin1Char('e'));
    QJsonArray manyCodes;
    for (int i = 0; i < 300; ++i)
        manyCodes.append(QJsonObject{{"code", i}, {"address", QJsonValue::Null}});
    struct Case {
        const char *name;
        QJsonObject params;
        const char *error;
    };
    auto with = [&](QJsonObject params, const char *key, QJsonValue value) {
        params.insert(QLatin1String(key), value);
        return params;
    };
    const QJsonObject good = transferParams(recipient, QStringLiteral("1000"));
    const Case cases[] = {
        {"fraction", with(good, "amount", "1.5"), "Amount is wrong"},
        {"negative", with(good, "amount", "-1"), "Amount is wrong"},
        {"exponent", with(good, "amount", "1e9"), "Amount is wrong"},
        {"80 digits", with(good, "amount", QString(80, QLatin1Char('9'))), "Amount is wrong"},
        {"beyond coins", with(good, "amount", "1329227995784915872903807060280344576"), "Amount is wrong"},
        {"a number", with(good, "amount", 5), "Amount is wrong"},
        {"empty", with(good, "amount", ""), "Amount is wrong"},
        {"not granted first", with(with(good, "amount", "1.5"), "sender", kOtherRecipient),
         "Specified account interaction not permitted"},
        {"malformed recipient", with(good, "recipient", "0:zz"), nullptr},
        {"undecodable payload", with(good, "payload", QJsonObject{{"abi", "{not json"}, {"method", "m"}}), nullptr},
        {"payload of another shape", with(good, "payload", "te6cc"), nullptr},
        {"too many ignored codes", with(good, "ignoredComputePhaseCodes", manyCodes),
         "Invalid params: \"ignoredComputePhaseCodes\" lists too many codes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *method : {"sendMessage", "sendMessageDelayed", "estimateFees"}) {
            SCOPED_TRACE(method);
            if (QLatin1String(method) == QLatin1String("estimateFees") && QByteArray(c.name).startsWith("too many"))
                continue; // an estimate reads no ignored codes
            const QString error = failure(method, c.params);
            if (c.error)
                EXPECT_EQ(error, QString::fromLatin1(c.error));
            else
                EXPECT_FALSE(error.isEmpty());
        }
    }
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(subscribed(sender));
    EXPECT_TRUE(sent.empty());
}

// A subscription a send made for itself is gone once it is done: after the
// result, or after the delayed notification; one that was there stays.
// The delayed variant returns before the transaction and notifies later.
TEST_F(ProviderSend, ASendDropsOnlyTheWalletSubscriptionItMade)
{
    const QJsonObject params = transferParams(QStringLiteral("0:") + QString(64, QLatin1Char('e')), "1000000000");
    call("sendMessage", params);
    EXPECT_FALSE(subscribed(sender));
    ASSERT_EQ(notifications.size(), 1);

    // A message stamped in the same millisecond would be the same message.
    clock.advance(1s);
    Running<QJsonValue> delayed = start("sendMessageDelayed", params);
    ASSERT_TRUE(pumpUntil([&] { return delayed.done(); }));
    ASSERT_FALSE(delayed.failed()) << delayed.errorText();
    const QJsonObject message = delayed.value().toObject().value("message").toObject();
    EXPECT_EQ(message.value("account").toString(), sender.address());
    EXPECT_EQ(notifications.size(), 1) << "no transaction yet";
    EXPECT_TRUE(subscribed(sender)) << "the watch still needs it";
    ASSERT_TRUE(drive([&] { return notifications.size() == 2; }));
    const QJsonObject status = notifications.at(1).toObject().value("params").toObject();
    EXPECT_EQ(notifications.at(1).toObject().value("method").toString(), QStringLiteral("messageStatusUpdated"));
    EXPECT_EQ(status.value("address").toString(), sender.address());
    EXPECT_EQ(status.value("hash").toString(), message.value("hash").toString());
    EXPECT_TRUE(drive([&] { return !subscribed(sender); }));

    run(tonWallets.subscribeByAddress(sender));
    clock.advance(1s);
    call("sendMessage", params);
    EXPECT_TRUE(subscribed(sender));
    const QString estimate = call("estimateFees", params).toObject().value("fees").toString();
    EXPECT_GT(BigInt::fromDecimal(estimate.toStdString()), BigInt(0));
    EXPECT_TRUE(subscribed(sender));
    EXPECT_EQ(heard.size(), 3u) << "an estimate opens no sheet";
}

// The user may take longer over the sheet than a message lives: the
// message is re-timed after the approval, so it is still accepted.
TEST_F(ProviderSend, MessagesApprovedAfterTheirFirstExpiryAreReTimedAndAccepted)
{
    answerAtOnce = false;
    struct Case {
        const char *method;
        QJsonObject params;
    };
    const Case cases[] = {
        {"sendMessage", transferParams(QStringLiteral("0:") + QString(64, QLatin1Char('e')), "1000000000")},
        {"sendExternalMessage",
         QJsonObject{{"publicKey", key.publicKey.publicKey()}, {"recipient", sender.address()}, {"payload", walletCall("1000000000")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        heard.clear();
        const int refusedBefore = network.refusals();
        const int confirmedBefore = network.confirmations();
        Running<QJsonValue> running = start(c.method, c.params);
        ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
        clock.advance(90s);
        pump();
        approve(heard.back());
        ASSERT_TRUE(drive([&] { return running.done(); }));
        ASSERT_FALSE(running.failed()) << running.errorText();
        EXPECT_TRUE(running.value().toObject().value("transaction").isObject());
        EXPECT_EQ(network.refusals(), refusedBefore);
        EXPECT_EQ(network.confirmations(), confirmedBefore + 1);
    }
}

// A page sends through its own subscription of a contract: another tab's
// subscription is neither used nor touched, and the one this call made is
// gone afterwards. A local run sends nothing.
TEST_F(ProviderSend, AnExternalMessageGoesThroughThisPagesOwnSubscription)
{
    run(contracts.subscribeContract(sender, {}, origin, QStringLiteral("tab-2")));
    const QJsonObject params{{"publicKey", key.publicKey.publicKey()},
                             {"recipient", sender.address()},
                             {"payload", walletCall("1000000000")}};
    const QJsonObject result = call("sendExternalMessage", params).toObject();
    EXPECT_TRUE(result.value("transaction").isObject());
    EXPECT_TRUE(result.contains("output"));
    EXPECT_EQ(contracts.tabSubscriptions(QStringLiteral("tab-1")).size(), 0u);
    EXPECT_EQ(contracts.tabSubscriptions(QStringLiteral("tab-2")).size(), 1u);
    const auto &request = std::get<ApprovalRequestCallContractMethod>(heard.back());
    EXPECT_EQ(request.recipient, sender);
    EXPECT_EQ(request.payload.method, QStringLiteral("sendTransactionRaw"));

    const int sentBefore = network.sentMessages();
    QJsonObject local = params;
    local.insert("local", true);
    EXPECT_TRUE(call("sendExternalMessage", local).toObject().value("transaction").isObject());
    EXPECT_EQ(network.sentMessages(), sentBefore);
    EXPECT_EQ(contracts.tabSubscriptions(QStringLiteral("tab-1")).size(), 0u);

    // Refused: nothing sent, nothing left.
    answerAtOnce = false;
    Running<QJsonValue> refused = start("sendExternalMessageDelayed", params);
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty() && std::holds_alternative<ApprovalRequestCallContractMethod>(heard.back()) && !isAnswered(heard.back()); }));
    refuse(heard.back());
    ASSERT_TRUE(pumpUntil([&] { return refused.done(); }));
    EXPECT_EQ(pageErrorText(refused.error()), QStringLiteral("No password"));
    EXPECT_EQ(network.sentMessages(), sentBefore);
    EXPECT_EQ(contracts.tabSubscriptions(QStringLiteral("tab-1")).size(), 0u);
}

} // namespace
} // namespace quelt::kestrom::transfer_test
