// Token lists: manifests from a loopback server, the custom list's
// clean-up, the merged list, root lookups through a scripted root reader and
// a loopback token-info server, and the default tokens switched on once.
#include "WalletAssetsFixture.h"

#include <AssetsService.h>

#include <CurrencyRegistry.h>
#include <HttpTransport.h>
#include <WalletApis.h>
#include <WalletHttpClients.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quelt::kestrom::test {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;

// Root details the test sets; a root without details fails.
class ScriptedRoots final : public ITokenRootLookup {
public:
    std::map<Address, RootTokenContractDetails> tip3;
    std::map<Address, JettonRootData> jettons;
    int calls = 0;
    QCoro::Task<RootTokenContractDetails> tip3RootDetails(Address root, std::shared_ptr<CoreTransport>) override
    {
        ++calls;
        const auto found = tip3.find(root);
        if (found == tip3.end())
            throw std::runtime_error("no root there");
        co_return found->second;
    }
    QCoro::Task<JettonRootData> jettonRootDetails(Address root, std::shared_ptr<CoreTransport>) override
    {
        ++calls;
        const auto found = jettons.find(root);
        if (found == jettons.end())
            throw std::runtime_error("no jetton master there");
        co_return found->second;
    }
};

QByteArray manifestWith(const QJsonArray &tokens)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("$schema"), QStringLiteral("s")},
                                     {QStringLiteral("name"), QStringLiteral("Tokens")},
                                     {QStringLiteral("version"), QJsonObject{{QStringLiteral("major"), 1},
                                                                             {QStringLiteral("minor"), 0},
                                                                             {QStringLiteral("patch"), 2}}},
                                     {QStringLiteral("keywords"), QJsonArray{QStringLiteral("ever")}},
                                     {QStringLiteral("timestamp"), QStringLiteral("2026-12-01")},
                                     {QStringLiteral("tokens"), tokens}})
        .toJson();
}

QJsonObject servedToken(const Address &address, const QString &symbol, int decimals, QJsonValue version = 5)
{
    return QJsonObject{{QStringLiteral("name"), symbol + QStringLiteral(" token")},
                       {QStringLiteral("symbol"), symbol},
                       {QStringLiteral("decimals"), decimals},
                       {QStringLiteral("address"), address.toRaw()},
                       {QStringLiteral("version"), version},
                       {QStringLiteral("chainId"), 1}};
}

class AssetsTest : public ::testing::Test {
protected:
    AssetsTest()
    {
        server.answer = [this](const LoopbackHttp::Seen &seen) {
            if (seen.path.startsWith(QStringLiteral("/token/")))
                return json(tokenInfo);
            return json(manifest);
        };
    }

    void settle(const std::function<bool()> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 5000) {
            clock.advance(0ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // A few turns of the fake clock's zero-length waits and of the event
    // loop, for checks that nothing more happens.
    void settleIdle()
    {
        for (int turn = 0; turn < 30; ++turn) {
            clock.advance(0ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    QString manifestUrl() const { return server.base() + QStringLiteral("/manifest/list.json"); }
    QList<TokenContractAsset> system(const QString &group = QStringLiteral("mainnet"))
    {
        return stored.store.getSystemTokenContractAssets(group);
    }
    QList<TokenContractAsset> custom(const QString &group = QStringLiteral("mainnet"))
    {
        return stored.store.getCustomTokenContractAssets(group);
    }

    LoopbackHttp server{{QStringLiteral("/manifest"), QStringLiteral("/token")}};
    QByteArray manifest;
    QByteArray tokenInfo = "{}";
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC)};
    matrix::QtHttpTransport transport;
    WalletHttpClient http{transport};
    TonApi tonApi{http, server.base()};
    TonRepository tonRepository{tonApi};
    ScriptedRoots roots;
    Subject<SharedStrategy> transports;
    FakeAccounts accounts;
    FakeDefaults defaults;
    StoreInFolder stored;
    AssetsService assets{{transports, accounts, defaults, stored.store, http, tonRepository, roots, clock}};
};

TEST_F(AssetsTest, ManifestReplacesTheSystemListAndCleansTheCustomList)
{
    const Address usdt = rawAddress('1'), old = rawAddress('2'), wton = rawAddress('3'), mine = rawAddress('4');
    // Tokens the user met earlier: one the manifest will list, one of the
    // old version, one of its own.
    for (const Address &address : {usdt, mine}) {
        TokenContractAsset token{QStringLiteral("Mine"), QStringLiteral("MINE"), 3, address, QStringLiteral("ever"),
                                 QStringLiteral("mainnet"), true, TokenWalletVersion::tip3, {}, {}, {}, {}};
        stored.store.addCustomTokenContractAsset(token);
    }
    manifest = manifestWith({servedToken(usdt, QStringLiteral("USDT"), 6), servedToken(old, QStringLiteral("OLD"), 9, 4),
                             servedToken(wton, QStringLiteral("ccWTON"), 9)});
    assets.init();
    transports.add(network({.manifestUrl = manifestUrl()}));
    settle([&] { return system().size() == 3; });

    const auto list = system();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].version, TokenWalletVersion::tip3);
    EXPECT_EQ(list[1].version, TokenWalletVersion::oldTip3v4) << "version 4 is the old TIP-3";
    EXPECT_EQ(list[1].toJson().value(QStringLiteral("version")).toString(), QStringLiteral("OldTip3v4"));
    EXPECT_FALSE(list[0].isCustom);
    EXPECT_EQ(list[0].networkGroup, QStringLiteral("mainnet"));
    EXPECT_EQ(list[0].chainId, 1);

    ASSERT_EQ(custom().size(), 1) << "the custom token the manifest now lists is gone";
    EXPECT_EQ(custom()[0].address, mine);

    const QList<TokenContractAsset> merged = assets.contractsStream().value();
    ASSERT_EQ(merged.size(), 4);
    EXPECT_EQ(merged[0].address, mine) << "custom tokens first";
    EXPECT_EQ(merged[3].symbol, QStringLiteral("TON")) << "ccWTON is listed as TON";
    EXPECT_EQ(system()[2].symbol, QStringLiteral("ccWTON")) << "only the merged list renames it";

    // A custom token of the old version goes at once.
    stored.store.addCustomTokenContractAsset(TokenContractAsset{QStringLiteral("Old"), QStringLiteral("O"), 1,
                                                                rawAddress('5'), QStringLiteral("ever"),
                                                                QStringLiteral("mainnet"), true,
                                                                TokenWalletVersion::oldTip3v4, {}, {}, {}, {}});
    EXPECT_EQ(custom().size(), 1);

    // Currencies are registered under the root, never under the symbol.
    const auto registered = CurrencyRegistry::instance().find(CurrencyKey::ofToken(usdt.toRaw()));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->decimalDigits, 6);
    EXPECT_EQ(registered->pattern, QStringLiteral("0.######"));
}

TEST_F(AssetsTest, TwoTokensWithOneSymbolKeepTheirOwnDecimals)
{
    const Address six = rawAddress('6'), eighteen = rawAddress('8');
    CurrencyRegistry::instance().registerNativeCoin(QStringLiteral("USDT"), 9);
    manifest = manifestWith({servedToken(six, QStringLiteral("USDT"), 6), servedToken(eighteen, QStringLiteral("USDT"), 18)});
    assets.init();
    transports.add(network({.manifestUrl = manifestUrl()}));
    settle([&] { return system().size() == 2; });
    EXPECT_EQ(CurrencyRegistry::instance().find(CurrencyKey::ofToken(six.toRaw()))->decimalDigits, 6);
    EXPECT_EQ(CurrencyRegistry::instance().find(CurrencyKey::ofToken(eighteen.toRaw()))->decimalDigits, 18);
    EXPECT_EQ(CurrencyRegistry::instance().find(QStringLiteral("USDT"))->decimalDigits, 9)
        << "a token named like a native ticker leaves the coin alone";
}

TEST_F(AssetsTest, BadManifestsLeaveTheListAsItWas)
{
    const Address usdt = rawAddress('1');
    manifest = manifestWith({servedToken(usdt, QStringLiteral("USDT"), 6)});
    assets.init();
    transports.add(network({.manifestUrl = manifestUrl()}));
    settle([&] { return system().size() == 1; });
    const auto before = system();

    QJsonObject noVersion = servedToken(usdt, QStringLiteral("X"), 1);
    noVersion.remove(QStringLiteral("version"));
    QJsonArray tooMany;
    for (int i = 0; i <= kMaxManifestTokens; ++i)
        tooMany.append(servedToken(rawAddress('1'), QStringLiteral("X"), 1));
    const QList<QByteArray> bad = {
        "",
        "[]",
        "{\"tokens\": 5}",
        manifestWith({servedToken(usdt, QStringLiteral("X"), 1, QStringLiteral("4"))}),
        manifestWith({servedToken(usdt, QStringLiteral("X"), 1, 4.5)}),
        manifestWith({noVersion}),
        manifestWith({servedToken(usdt, QStringLiteral("X"), -1)}),
        manifestWith({servedToken(usdt, QStringLiteral("X"), 1000)}),
        manifestWith({QJsonObject{{QStringLiteral("version"), 5}}}),
        manifestWith({5}),
        manifestWith(tooMany),
        QByteArray(manifestWith({})).replace("\"patch\": 2", "\"patch\": \"2\""),
        QByteArray(manifestWith({})).replace("\"ever\"", "7"),
    };
    for (const QByteArray &text : bad) {
        EXPECT_ANY_THROW(decodeManifest(text, QStringLiteral("mainnet"), QStringLiteral("ever")))
            << text.left(200).toStdString();
        manifest = text;
        const std::size_t asked = server.seen.size();
        transports.add(network({.manifestUrl = manifestUrl()}));
        settle([&] { return server.seen.size() > asked; });
        settleIdle();
        EXPECT_EQ(system(), before);
    }
    // An empty manifest URL empties the group's list.
    transports.add(network({.manifestUrl = QString()}));
    EXPECT_TRUE(system().isEmpty());
}

TEST_F(AssetsTest, ManifestLogosLoadOverHttpsOnly)
{
    struct Case {
        const char *logo;
        std::optional<QString> kept;
    };
    const Case cases[] = {
        {"https://icons.example/usdt.png", QStringLiteral("https://icons.example/usdt.png")},
        {"qrc:/icons/ever.svg", QStringLiteral("qrc:/icons/ever.svg")},
        {"http://icons.example/usdt.png", std::nullopt},
        {"https://user:pw@icons.example/a.png", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"icons/usdt.png", std::nullopt},
        {"https:///nohost", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(safeLogoUrl(QString::fromLatin1(c.logo)), c.kept) << c.logo;
        QJsonObject token = servedToken(rawAddress('1'), QStringLiteral("T"), 1);
        token.insert(QStringLiteral("logoURI"), QString::fromLatin1(c.logo));
        const auto decoded = decodeManifest(manifestWith({token}), QStringLiteral("mainnet"), QStringLiteral("ever"));
        EXPECT_EQ(decoded.tokens[0].logoURI, c.kept) << c.logo;
    }
}

TEST_F(AssetsTest, UnknownRootsAreLookedUpOnceAndRemembered)
{
    assets.init();
    const SharedStrategy mainnet = network({});
    transports.add(mainnet);
    const Address root = rawAddress('9');
    RootTokenContractDetails details;
    details.name = QStringLiteral("Qube");
    details.symbol = QStringLiteral("QUBE");
    details.decimals = 9;
    details.version = TokenWalletVersion::tip3;
    details.ownerAddress = rawAddress('b');
    details.totalSupply = QStringLiteral("1000");
    roots.tip3[root] = details;

    const auto found = await(assets.getTokenContractAsset(root, mainnet));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, QStringLiteral("Qube"));
    EXPECT_TRUE(found->isCustom);
    EXPECT_EQ(found->ownerAddress, rawAddress('b'));
    EXPECT_EQ(found->totalSupply, QStringLiteral("1000"));
    ASSERT_EQ(custom().size(), 1);
    EXPECT_EQ(custom()[0].ownerAddress, std::nullopt) << "owner and supply are not stored";
    EXPECT_EQ(custom()[0].totalSupply, std::nullopt);

    EXPECT_TRUE(await(assets.getTokenContractAsset(root, mainnet))) << "from the list now";
    EXPECT_EQ(roots.calls, 1);
    EXPECT_EQ(await(assets.getTokenContractAsset(rawAddress('c'), mainnet)), std::nullopt) << "a failing lookup";

    const SharedStrategy gone = network({});
    gone->core->markDisposed();
    EXPECT_EQ(await(assets.getTokenContractAsset(rawAddress('d'), gone)), std::nullopt);
    EXPECT_EQ(roots.calls, 2) << "a disposed transport is not asked";
}

TEST_F(AssetsTest, JettonsTakeTheirLogoFromTheImageNotTheMetadataUri)
{
    assets.init();
    const SharedStrategy ton = network({.group = QStringLiteral("ton"), .type = QStringLiteral("ton")});
    transports.add(ton);
    const Address named = rawAddress('1'), bare = rawAddress('2');
    JettonRootData data;
    data.adminAddress = rawAddress('a');
    data.content.name = QStringLiteral("Jetton");
    data.content.symbol = QStringLiteral("JET");
    data.content.decimals = 6;
    data.content.uri = QStringLiteral("https://meta.example/jetton.json");
    data.content.image = QStringLiteral("https://img.example/jetton.png");
    roots.jettons[named] = data;
    roots.jettons[bare] = JettonRootData{};
    roots.jettons[bare].adminAddress = rawAddress('a');

    tokenInfo = R"({"address": "0:1111111111111111111111111111111111111111111111111111111111111111", "imageUrl": "https://api.example/i.png"})";
    const auto jetton = await(assets.getTokenContractAsset(named, ton));
    ASSERT_TRUE(jetton);
    EXPECT_EQ(jetton->logoURI, QStringLiteral("https://img.example/jetton.png"));
    EXPECT_EQ(jetton->decimals, 6);
    EXPECT_EQ(jetton->version, std::nullopt);
    EXPECT_EQ(jetton->ownerAddress, rawAddress('a'));

    tokenInfo = R"({"address": "0:2222222222222222222222222222222222222222222222222222222222222222", "imageUrl": "http://api.example/i.png"})";
    const auto unknown = await(assets.getTokenContractAsset(bare, ton));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->name, QStringLiteral("Unknown token"));
    EXPECT_EQ(unknown->symbol, QStringLiteral("UNKNOWN"));
    EXPECT_EQ(unknown->decimals, 0);
    EXPECT_EQ(unknown->logoURI, std::nullopt) << "a plain-http image is not loaded";
    EXPECT_EQ(server.seen.back().path, QStringLiteral("/token/") + bare.address());

    // Token-info answers that cannot be read fail the lookup; nothing is
    // remembered and the next lookup asks again.
    const Address third = rawAddress('4');
    roots.jettons[third] = JettonRootData{};
    const auto customBefore = custom(QStringLiteral("ton"));
    for (const QByteArray &answer : {QByteArray("not json"), QByteArray("{}"), QByteArray(R"({"address": 5})"),
                                     QByteArray(R"({"address": "0:44", "decimals": "six"})")}) {
        tokenInfo = answer;
        EXPECT_EQ(await(assets.getTokenContractAsset(third, ton)), std::nullopt) << answer.toStdString();
        EXPECT_EQ(custom(QStringLiteral("ton")), customBefore);
    }
    // A TIP-3 root declaring absurd decimals is not taken in.
    const SharedStrategy mainnet = network({});
    RootTokenContractDetails absurd;
    absurd.name = QStringLiteral("Absurd");
    absurd.symbol = QStringLiteral("ABS");
    absurd.decimals = 100000;
    roots.tip3[rawAddress('5')] = absurd;
    EXPECT_EQ(await(assets.getTokenContractAsset(rawAddress('5'), mainnet)), std::nullopt);
}

TEST_F(AssetsTest, AccountsSeeTheirEnabledTokensAndTheRest)
{
    const Address a = rawAddress('1'), b = rawAddress('2'), looked = rawAddress('3');
    manifest = manifestWith({servedToken(a, QStringLiteral("A"), 1), servedToken(b, QStringLiteral("B"), 2)});
    assets.init();
    transports.add(network({.manifestUrl = manifestUrl()}));
    settle([&] { return system().size() == 2; });
    RootTokenContractDetails details;
    details.name = QStringLiteral("C");
    details.symbol = QStringLiteral("C");
    details.decimals = 3;
    roots.tip3[looked] = details;

    accounts.publish({account('a', QStringLiteral("mainnet"), {b, looked}), account('b', QStringLiteral("mainnet"), {})});
    auto enabled = assets.contractsForAccount(rawAddress('a'));
    auto available = assets.allAvailableContractsForAccount(rawAddress('a'));
    auto none = assets.allAvailableContractsForAccount(rawAddress('b'));
    settle([&] { return enabled->value() && enabled->value()->size() == 2; });
    ASSERT_TRUE(enabled->value());
    ASSERT_EQ(enabled->value()->size(), 2);
    EXPECT_EQ((*enabled->value())[0].address, b) << "in the account's order";
    EXPECT_EQ((*enabled->value())[1].address, looked);
    settle([&] { return available->value() && available->value()->enabled.size() == 2; });
    ASSERT_TRUE(available->value());
    EXPECT_EQ(available->value()->available.size(), 1);
    EXPECT_EQ(available->value()->available[0].address, a);
    ASSERT_TRUE(none->value());
    EXPECT_TRUE(none->value()->enabled.isEmpty());
    EXPECT_EQ(none->value()->available.size(), 3) << "the whole merged list, the looked-up token included";
    EXPECT_EQ(*assets.contractsForAccount(rawAddress('b'))->value(), QList<TokenContractAsset>{});
}

TEST_F(AssetsTest, DefaultTokensAreSwitchedOnOncePerAccount)
{
    const Address d1 = rawAddress('1'), d2 = rawAddress('2');
    defaults.roots = {d1, d2};
    accounts.publish({account('a', QStringLiteral("mainnet"), {})});
    assets.init();
    clock.advance(999ms);
    settleIdle();
    EXPECT_TRUE(accounts.added.empty()) << "one second first";
    clock.advance(1ms);
    settle([&] { return !accounts.added.empty(); });
    ASSERT_EQ(accounts.added.size(), 1u);
    EXPECT_EQ(accounts.added[0].first, rawAddress('a'));
    EXPECT_EQ(accounts.added[0].second, (std::vector<Address>{d1, d2}));
    EXPECT_EQ(assets.getDefaultActiveAssets(rawAddress('a')), (QStringList{d1.address(), d2.address()}));

    // The user removes one; switching networks back and forth adds nothing.
    defaults.connectionId.add(QStringLiteral("venom"));
    defaults.connectionId.add(QStringLiteral("mainnet"));
    clock.advance(2s);
    settleIdle();
    clock.advance(2s);
    settleIdle();
    EXPECT_EQ(accounts.added.size(), 1u);

    // A new default is added alone.
    const Address d3 = rawAddress('3');
    defaults.roots = {d1, d2, d3};
    defaults.connectionId.add(QStringLiteral("mainnet"));
    clock.advance(1s);
    settle([&] { return accounts.added.size() == 2; });
    ASSERT_EQ(accounts.added.size(), 2u);
    EXPECT_EQ(accounts.added[1].second, std::vector<Address>{d3});
}

TEST(TokenListsTest, MergeKeepsFirstOfEqualValuesAndBothOfDifferentOnes)
{
    auto token = [](char c, const char *symbol, bool isCustom) {
        return TokenContractAsset{QStringLiteral("N"), QString::fromLatin1(symbol), 9, rawAddress(c), QStringLiteral("ever"),
                                  QStringLiteral("mainnet"), isCustom, TokenWalletVersion::tip3, {}, {}, {}, {}};
    };
    const QList<TokenContractAsset> system = {token('1', "A", false), token('2', "B", false), token('2', "B", false)};
    const QList<TokenContractAsset> custom = {token('2', "B", true), token('3', "C", true), token('3', "C", true)};
    const auto merged = mergeTokenLists(system, custom);
    ASSERT_EQ(merged.size(), 4);
    EXPECT_EQ(merged[0], token('2', "B", true));
    EXPECT_EQ(merged[1], token('3', "C", true));
    EXPECT_EQ(merged[2], token('1', "A", false));
    EXPECT_EQ(merged[3], token('2', "B", false)) << "a custom and a system entry of one root that differ both stay";
    EXPECT_EQ(cleanCustomTokens(system, custom), (QList<TokenContractAsset>{token('3', "C", true), token('3', "C", true)}));
    EXPECT_EQ(moneyPattern(0), QStringLiteral("0"));
    EXPECT_EQ(moneyPattern(3), QStringLiteral("0.###"));
}

} // namespace
} // namespace quelt::kestrom::test
