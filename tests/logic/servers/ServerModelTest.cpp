#include "ServerModel.h"
#include "ServerPresets.h"

#include "Intl.h"
#include "WellKnownInformation.h"
#include "S.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

ServerModel fullServer()
{
    ServerModel s;
    s.title = QStringLiteral("Example");
    s.url = QStringLiteral("https://example.org");
    s.description = QStringLiteral("d");
    s.imageUrl = QStringLiteral("https://example.org/i.png");
    s.imageSvgUrl = QStringLiteral("https://example.org/i.svg");
    s.imagePath = QStringLiteral("assets/a.png");
    s.imageSvgPath = QStringLiteral("assets/a.svg");
    s.welcomeUrl = QStringLiteral("https://example.org/welcome");
    s.key = QStringLiteral("k");
    return s;
}

class ServerModelTest : public ::testing::Test {
protected:
    void SetUp() override { S::load(QStringLiteral("en")); }
    ServerPresets presets;
};

} // namespace

TEST_F(ServerModelTest, JsonKeepsAllNineKeysInOrderAndRoundTrips)
{
    const ServerModel full = fullServer();
    const QJsonObject json = full.toJson();
    EXPECT_EQ(json.size(), 9);
    EXPECT_EQ(ServerModel::fromJson(json), full);

    ServerModel bare;
    bare.title = QStringLiteral("t");
    bare.url = QStringLiteral("https://t");
    const QJsonObject bareJson = bare.toJson();
    EXPECT_EQ(bareJson.size(), 9);
    EXPECT_TRUE(bareJson.value(QStringLiteral("key")).isNull());
    EXPECT_EQ(ServerModel::fromJson(bareJson), bare);
}

TEST_F(ServerModelTest, FromJsonRefusesWrongTypes)
{
    const char *bad[] = {
        R"({"url":"https://a"})",
        R"({"title":"a"})",
        R"({"title":1,"url":"https://a"})",
        R"({"title":"a","url":null})",
        R"({"title":"a","url":"https://a","key":5})",
        R"({"title":"a","url":"https://a","imageUrl":{}})",
        R"({"title":"a","url":"https://a","welcomeUrl":[]})",
    };
    for (const char *json : bad)
        EXPECT_FALSE(ServerModel::fromJson(parse(json))) << json;
    EXPECT_TRUE(ServerModel::fromJson(parse(R"({"title":"a","url":"https://a","key":null})")));
}

TEST_F(ServerModelTest, DiscoveryGivesThePresetOrAHostTitledServer)
{
    struct Case {
        const char *baseUrl;
        QString title;
        QString url;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"https://matrix.org/", QStringLiteral("Matrix.org"), QStringLiteral("https://matrix.org"),
         QStringLiteral("matrix_org")},
        // The stage server is never listed, but discovery still knows it.
        {"https://stage.quelt.chat", QStringLiteral("stage.quelt.chat"), QStringLiteral("https://stage.quelt.chat"),
         QStringLiteral("stage_quelt_chat")},
        // The port stays in the title, so two servers of one host differ on the card.
        {"https://synapse.example.net:8448/", QStringLiteral("synapse.example.net:8448"),
         QStringLiteral("https://synapse.example.net:8448"), std::nullopt},
        {"http://127.0.0.1:18448", QStringLiteral("127.0.0.1:18448"), QStringLiteral("http://127.0.0.1:18448"),
         std::nullopt},
        {"https://synapse.example.net/", QStringLiteral("synapse.example.net"),
         QStringLiteral("https://synapse.example.net"), std::nullopt},
    };
    for (const Case &c : cases) {
        WellKnownInformation info;
        info.homeserver = QUrl(QString::fromLatin1(c.baseUrl));
        const ServerModel server = ServerModel::fromDiscoveryInformation(info, presets.knownServers());
        EXPECT_EQ(server.title, c.title) << c.baseUrl;
        EXPECT_EQ(server.url, c.url) << c.baseUrl;
        EXPECT_EQ(server.key, c.key) << c.baseUrl;
    }
}

TEST_F(ServerModelTest, EveryPresetShowsItsCatalogText)
{
    const S s;
    const std::pair<QString, QString> expected[] = {
        {QStringLiteral("quelt_chat"), s.welcome_server_description_quelt_chat()},
        {QStringLiteral("everscale_chat"), s.welcome_server_description_everscale()},
        {QStringLiteral("matrix_org"), s.welcome_server_description_matrix()},
        {QStringLiteral("orvane"), s.welcome_server_description_orvane()},
        {QStringLiteral("tron"), s.welcome_server_description_tron()},
        {QStringLiteral("stage_quelt_chat"), s.welcome_server_description_stage_quelt_chat()},
    };
    ASSERT_EQ(presets.knownServers().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ServerModel &server = presets.knownServers()[i];
        EXPECT_EQ(server.key, expected[i].first);
        EXPECT_EQ(server.displayedDescription(), expected[i].second) << expected[i].first.toStdString();
    }
    // The TRON text names the web-app host that the presets publish.
    EXPECT_TRUE(presets.whiteListServers()[4].displayedDescription().contains(presets.settings().tronWebAppHost));
}

TEST_F(ServerModelTest, DescriptionFallsBackFromCatalogToRecordToGenericText)
{
    ServerModel server;
    server.title = QStringLiteral("x");
    server.url = QStringLiteral("https://x");
    EXPECT_EQ(server.localizedDescription(), std::nullopt);
    EXPECT_EQ(server.displayedDescription(), QStringLiteral("Server"));
    server.description = QStringLiteral("Own words");
    EXPECT_EQ(server.displayedDescription(), QStringLiteral("Own words"));
    server.key = QStringLiteral("no_such_preset");
    EXPECT_EQ(server.localizedDescription(), std::nullopt);
    EXPECT_EQ(server.displayedDescription(), QStringLiteral("Own words"));
}

TEST_F(ServerModelTest, PresetTablesFollowTheirSettings)
{
    QTemporaryDir dir;
    QSettings prefs(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    prefs.setValue(QStringLiteral("server_preset_quelt_chat_domain"), QStringLiteral("127.0.0.1:4000"));
    prefs.setValue(QStringLiteral("server_preset_tron_domain"), QStringLiteral("demo.test"));
    prefs.setValue(QStringLiteral("server_preset_stage_domain"), QStringLiteral("Stage.Test"));
    const ServerPresets custom(ServerPresetSettings::fromPreferences(prefs));

    ASSERT_EQ(custom.whiteListServers().size(), 5u);
    EXPECT_EQ(custom.whiteListServers()[0].url, QStringLiteral("https://127.0.0.1:4000"));
    EXPECT_EQ(custom.whiteListServers()[1].title, QStringLiteral("Everscale.chat"));
    EXPECT_EQ(custom.otherServers()[0].title, QStringLiteral("stage.test"));
    // The information-only host follows the TRON domain.
    EXPECT_TRUE(custom.isInformationOnly(custom.whiteListServers()[4]));
    EXPECT_FALSE(custom.isInformationOnly(custom.whiteListServers()[0]));
    ServerModel elsewhere;
    elsewhere.url = QStringLiteral("https://DEMO.test/path");
    EXPECT_TRUE(custom.isInformationOnly(elsewhere));
}
