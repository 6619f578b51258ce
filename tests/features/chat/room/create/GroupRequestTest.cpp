// The createRoom body of a new group against golden bodies (compared as
// parsed JSON: object keys come out sorted, array order counts), and how
// the server's refusal of a gate's chain reaches the user.

#include "CreateGroupModel.h"
#include "GroupCreation.h"
#include "MatrixException.h"
#include "MatrixExceptionMessageController.h"
#include "RecordingMessageContext.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;

namespace {

// Reads the expected bodies, keyed by case name. A file that can't be opened and one that doesn't
// parse both give an empty object, so a caller can test isEmpty() for either. The fixture macro
// has to be a string literal, because it is joined to the file name at compile time.
QJsonObject goldenBodies()
{
    QFile file(QStringLiteral(QUELT_GROUP_FIXTURES "/group_bodies.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Builds a gate token from its identity and display fields. The balance fields keep their
// defaults, and std::nullopt for the icon leaves it absent, which is not the same as an empty
// string.
GateToken token(UserWalletBlockchain chain, QString address, QString name, QString symbol, int decimals,
                  std::optional<QString> icon)
{
    GateToken t;
    t.chain = chain;
    t.address = std::move(address);
    t.name = std::move(name);
    t.symbol = std::move(symbol);
    t.decimals = decimals;
    t.iconUrl = std::move(icon);
    return t;
}

// Sets the name alone, so every optional field of the model stays unset. A test then adds just the
// fields its case is about.
CreateGroupModel named(QString name)
{
    CreateGroupModel model;
    model.name = std::move(name);
    return model;
}

} // namespace

TEST(GroupRequest, BodiesMatchTheGoldenTable)
{
    const QJsonObject golden = goldenBodies();
    // Stops here when the fixture is missing or broken, instead of failing once for each case
    // below.
    ASSERT_FALSE(golden.isEmpty());

    const auto bonus = token(UserWalletBlockchain::venom, "0:77bonus", "Bonus", "BNS", 2, "https://example.org/bns.png");
    // A native coin is written as a token with an empty address. Its icon is an asset path, where
    // the bonus token has a web address.
    const auto venomCoin = token(UserWalletBlockchain::everscale, QString(), "Venom", "VENOM", 9, "assets/venom.svg");
    const auto tronToken = token(UserWalletBlockchain::tron, "TXYZtron", "Tron token", "TT", 0, std::nullopt);

    std::vector<std::pair<QString, CreateGroupModel>> cases;
    // Each case name is also the key of its body in the fixture, so renaming a case means renaming
    // that key too.
    cases.emplace_back("public without invitees", named("Open door"));
    {
        auto m = named("Team");
        m.isPrivate = true;
        m.isEnableEncryption = true;
        // Carol comes before Bob on purpose to be unsorted: arrays are compared in order, so the
        // body has to list invitees in the order the fixture gives.
        m.selectUsers = {{"@carol:localhost", "Carol"}, {"@bob:localhost", "Bob"}};
        cases.emplace_back("private encrypted", m);
    }
    {
        auto m = named("Holders");
        m.isPrivate = false;
        m.isEnableEncryption = true;
        m.nftAddress = "0:11aa22bb";
        cases.emplace_back("NFT-gated encrypted", m);
    }
    {
        auto m = named("Bonus club");
        m.isPrivate = true;
        m.selectUsers = {{"@bob:localhost", "Bob"}};
        m.walletToken = bonus;
        m.walletTokenLink = "https://example.org/get";
        // With the bonus token's 2 decimals, 1.5 is 150 smallest units.
        m.walletTokenAmount = TokenAmount{"1.5", 150};
        cases.emplace_back("Venom TIP-3 token with a typed link", m);
    }
    {
        auto m = named("Coin");
        m.walletToken = venomCoin;
        // The coin has 9 decimals, so 0.25 becomes 250,000,000 units. The link is left unset here,
        // unlike in the last case, where it is set and then emptied.
        m.walletTokenAmount = TokenAmount{"0.25", 250'000'000};
        cases.emplace_back("native coin with an asset icon and an untouched link", m);
    }
    {
        auto m = named("Half done");
        // Token and link are set but the amount is not, so this case fixes what the body holds for
        // a gate that was left incomplete.
        m.walletToken = bonus;
        m.walletTokenLink = "https://example.org/get";
        cases.emplace_back("token without an amount", m);
    }
    {
        auto m = named("Both");
        m.nftAddress = "0:11aa22bb";
        m.walletToken = tronToken;
        // Assigning a null string still gives the optional a value. It stands for a link the user
        // typed and cleared, as opposed to one never touched.
        m.walletTokenLink = QString();
        // This token has 0 decimals, so the text and the raw amount are the same number.
        m.walletTokenAmount = TokenAmount{"100", 100};
        cases.emplace_back("NFT and Tron token, emptied link", m);
    }

    // Collects the names that were checked, so that the loop at the end can find fixture entries
    // without a case.
    QStringList covered;
    for (const auto &[name, model] : cases) {
        SCOPED_TRACE(name.toStdString());
        // A missing key would read as an empty object and show up as a confusing mismatch, so the
        // lookup is checked first.
        ASSERT_TRUE(golden.contains(name));
        const QJsonObject body = createGroupRequest(model).toJson();
        EXPECT_EQ(body, golden.value(name).toObject())
            << QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        covered << name;
    }
    // Every golden body is checked by some case.
    for (const auto &key : golden.keys())
        EXPECT_TRUE(covered.contains(key)) << key.toStdString();
}

// Checks a body against the Matrix client-server API's createRoom request
// definition, kept as a fixture; returns what does not fit.
static QStringList misfits(const QJsonObject &body, const QJsonObject &definition)
{
    // Gives a JSON value the type name used in the definition, since the two are compared as text.
    // Numbers and null share the name "other".
    const auto typeOf = [](const QJsonValue &v) -> QString {
        switch (v.type()) {
        case QJsonValue::Object:
            return "object";
        case QJsonValue::Array:
            return "array";
        case QJsonValue::String:
            return "string";
        case QJsonValue::Bool:
            return "boolean";
        default:
            return "other";
        }
    };
    QStringList problems;
    const QJsonObject properties = definition.value("properties").toObject();
    for (auto it = body.begin(); it != body.end(); ++it) {
        // An absent key gives an undefined value, which turns into an empty object. That is how an
        // unknown key is recognised, and the loop skips it because there is nothing further to
        // compare it with.
        const QJsonObject property = properties.value(it.key()).toObject();
        if (property.isEmpty()) {
            problems << "unknown key " + it.key();
            continue;
        }
        if (typeOf(it.value()) != property.value("type").toString())
            problems << "wrong type of " + it.key();
        // The comparison is between JSON values, so an enum entry has to match in type as well as
        // in content.
        if (property.contains("enum") && !property.value("enum").toArray().contains(it.value()))
            problems << "value outside the enum for " + it.key();
        // In the fixture, "items" is a plain word naming the element type. When it is absent it
        // reads as an empty string, and neither this branch nor the next runs. A value that is not
        // an array yields no elements here, so it is reported once, as a wrong type.
        if (property.value("items").toString() == "string") {
            for (const auto &item : it.value().toArray())
                if (!item.isString())
                    problems << "non-string item in " + it.key();
        }
        if (property.value("items").toString() == "StateEvent") {
            // The shape of a state event sits beside "properties" at the top level of the
            // definition and has its own required list and field types.
            const QJsonObject event = definition.value("StateEvent").toObject();
            const QJsonObject fields = event.value("properties").toObject();
            for (const auto &item : it.value().toArray()) {
                // An element that is not an object becomes an empty one and is then reported for
                // every required field it lacks.
                const QJsonObject entry = item.toObject();
                for (const auto &required : event.value("required").toArray())
                    if (!entry.contains(required.toString()))
                        problems << "state event without " + required.toString();
                // The required check above finds what is absent; this pass finds what is extra or
                // has the wrong type. An unknown key gets one message, as it has no type to
                // compare.
                for (auto f = entry.begin(); f != entry.end(); ++f) {
                    if (!fields.contains(f.key()))
                        problems << "unknown state event key " + f.key();
                    else if (typeOf(f.value()) != fields.value(f.key()).toObject().value("type").toString())
                        problems << "wrong type of state event key " + f.key();
                }
            }
        }
    }
    // An empty list means the body fits. One key can add several entries, so the size counts
    // problems and not keys.
    return problems;
}

TEST(GroupRequest, EveryGoldenBodyFitsTheMatrixCreateRoomDefinition)
{
    QFile file(QStringLiteral(QUELT_GROUP_FIXTURES "/createroom_request_definition.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject definition = QJsonDocument::fromJson(file.readAll()).object();
    // Without properties every key would be reported as unknown, so a broken definition is caught
    // here first.
    ASSERT_FALSE(definition.value("properties").toObject().isEmpty());
    const QJsonObject golden = goldenBodies();
    for (auto it = golden.begin(); it != golden.end(); ++it)
        EXPECT_EQ(misfits(it.value().toObject(), definition), QStringList()) << it.key().toStdString();
    // The check itself notices a body that does not fit.
    const QJsonObject wrong{{"preset", "secret_chat"},
                            {"invite", QJsonArray{1}},
                            {"initial_state", QJsonArray{QJsonObject{{"state_key", ""}}}},
                            {"join_rule", "invite"}};
    // The five are the preset outside the enum, the number among the invitees, the unknown
    // join_rule, and two required fields absent from the state event, which has just a state_key.
    // Changing the fixture's required list changes this count.
    EXPECT_EQ(misfits(wrong, definition).size(), 5) << misfits(wrong, definition).join("; ").toStdString();
}

TEST(GroupRequest, AnEncryptionEventAlreadyListedIsNotAddedTwice)
{
    auto model = named("Once");
    model.isEnableEncryption = true;
    auto request = createGroupRequest(model);
    int encryptionEvents = 0;
    // The comparison is a bool, which adds 1 for a match and 0 otherwise.
    for (const auto &entry : request.initialState)
        encryptionEvents += entry.type == QLatin1String("m.room.encryption");
    EXPECT_EQ(encryptionEvents, 1);
    // No gate is set on this model. How the encryption event is ordered against a gate is fixed by
    // the golden body of the encrypted NFT case, where array order counts.
    EXPECT_EQ(request.initialState.last().type, QStringLiteral("m.room.encryption"));
}

TEST(GroupRequest, GroupModelsCompareByEveryFieldAndTheTokenByIdentity)
{
    auto a = named("G");
    a.walletToken = token(UserWalletBlockchain::tron, "T1", "One", "ONE", 6, std::nullopt);
    // A full copy, so the changes to b below leave a as it was.
    auto b = a;
    EXPECT_EQ(a, b);
    // Same token, newer balance: still the same token.
    b.walletToken->balance = 42;
    b.walletToken->balanceText = "42";
    EXPECT_EQ(a, b);
    // The address is part of the token's identity, unlike the balance, so this one change makes
    // the whole models differ.
    b.walletToken->address = "T2";
    EXPECT_NE(a, b);
    // The copies c and d start from a again and not from b, so each comparison rests on a single
    // changed field.
    auto c = a;
    c.selectUsers = {{"@x:localhost", "X"}};
    EXPECT_NE(a, c);
    auto d = a;
    d.isPrivate = false; // set to false is not the same as absent
    EXPECT_NE(a, d);
}

TEST(GroupRequest, AnUnsupportedChainNamesTheGatesChainToTheUser)
{
    // The error code is what selects the special message. The "error" text is what the user sees
    // when the group has no gate to name.
    const matrix::MatrixException refusal(
        400, QJsonObject{{"errcode", "CHAT.QUELT_UNSUPPORTED_BLOCKCHAIN"}, {"error", "unsupported"}});
    const auto tron = token(UserWalletBlockchain::tron, "TXYZtron", "Tron token", "TT", 6, std::nullopt);
    const auto tip3 = token(UserWalletBlockchain::venom, "0:77bonus", "Bonus", "BNS", 2, std::nullopt);
    const auto coin = token(UserWalletBlockchain::everscale, QString(), "Everscale", "EVER", 9, std::nullopt);

    // One row of the table: the gate that is set, whether the app runs on Venom, and the exact
    // text the user should read.
    struct Case {
        const char *what;
        std::optional<QString> nft;
        std::optional<GateToken> token;
        bool venom;
        QString shown;
    };
    const QString tokenText = "This server does not support creating rooms with token-based access on %1.";
    const QString nftText = "This server does not support creating rooms with NFT-based access on %1.";
    // The expected texts follow three rules. An NFT gate takes its chain from the venom flag and
    // comes before a token. A token names its own chain, except that an everscale one is shown as
    // venom while the flag is set. With no gate, the server's text stays.
    const std::vector<Case> cases{
        {"Tron token", std::nullopt, tron, false, tokenText.arg("tron")},
        {"Venom TIP-3 token keeps its own chain", std::nullopt, tip3, true, tokenText.arg("venom")},
        {"Everscale coin on Venom", std::nullopt, coin, true, tokenText.arg("venom")},
        {"Everscale coin on Everscale", std::nullopt, coin, false, tokenText.arg("everscale")},
        {"NFT on Venom", QString("0:11"), std::nullopt, true, nftText.arg("venom")},
        {"NFT on Everscale", QString("0:11"), std::nullopt, false, nftText.arg("everscale")},
        {"NFT wins over a token", QString("0:11"), tron, false, nftText.arg("everscale")},
        {"no gate: the server's message", std::nullopt, std::nullopt, false, "unsupported"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto model = named("G");
        model.nftAddress = c.nft;
        model.walletToken = c.token;
        // A new context for each case, so a warning left from the previous one can't satisfy the
        // check.
        test::RecordingMessageContext context;
        context.venom = c.venom;
        MatrixExceptionMessageController controller(context);
        // The error takes the same two steps as in the app's code: the mapping adds the gate's
        // chain, using the model, and the controller turns the result into text using the context.
        controller.showMatrixException(mapGroupCreationError(std::make_exception_ptr(refusal), model));
        // The pointer is used on the next line, so a missing warning has to end the test here.
        ASSERT_NE(context.lastWarning(), nullptr);
        EXPECT_EQ(context.lastWarning()->description, c.shown);
    }

    // Other refusals of a gated group pass unchanged.
    auto gated = named("G");
    // The gate matters: it shows that the error code, and not the mere presence of a token,
    // decides whether the error is changed.
    gated.walletToken = tron;
    const matrix::MatrixException forbidden(403, QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "no"}});
    const auto passed = mapGroupCreationError(std::make_exception_ptr(forbidden), gated);
    // An exception_ptr hides its type, so rethrowing it is the way to check what came back.
    EXPECT_THROW(std::rethrow_exception(passed), matrix::MatrixException);
}
