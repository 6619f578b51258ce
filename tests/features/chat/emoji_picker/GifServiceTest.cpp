// The GIF service's requests and answers without a network: the exact
// parameters of each kind of call, the settings, reading damaged or hostile
// answers, and the masonry grid's arithmetic.
#include "GifMasonryLayout.h"
#include "GifService.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quelt::chat;

namespace {

// Only the key is set; the address stays at its default, which the first test checks through the
// host and path of the built address.
GifServiceSettings settingsWithKey()
{
    GifServiceSettings settings;
    settings.apiKey = QStringLiteral("k3y");
    return settings;
}

TEST(GifRequests, ParametersOfEachCall)
{
    struct Case {
        const char *name;
        GifRequest request;
        const char *endpoint;
        // Every parameter, in order.
        const char *expected;
    };
    // The last member of each request picks the endpoint: false gives "featured", true gives
    // "search". Searches add q and ar_range, stickers add searchfilter and the transparent
    // formats, and pos appears only when the request holds a position.
    const Case cases[] = {
        {"trending gifs", {GifCategory::gif, {}, {}, false}, "featured",
         "key=k3y&client_key=Quelt&country=US&locale=en_US&limit=50&contentfilter=off&media_filter=tinygif,gif"},
        {"trending stickers", {GifCategory::sticker, {}, {}, false}, "featured",
         "key=k3y&client_key=Quelt&country=US&locale=en_US&limit=50&searchfilter=sticker&contentfilter=off&"
         "media_filter=tinygif_transparent,gif_transparent"},
        {"search", {GifCategory::gif, QStringLiteral("cat"), {}, true}, "search",
         "key=k3y&q=cat&client_key=Quelt&country=US&locale=en_US&limit=50&contentfilter=off&media_filter=tinygif,gif&"
         "ar_range=all"},
        {"second page of a sticker search", {GifCategory::sticker, QStringLiteral("cat"), QStringLiteral("CAgQAA"), true},
         "search",
         "key=k3y&q=cat&client_key=Quelt&country=US&locale=en_US&limit=50&searchfilter=sticker&contentfilter=off&"
         "media_filter=tinygif_transparent,gif_transparent&ar_range=all&pos=CAgQAA"},
    };
    for (const Case &c : cases) {
        const QUrl url = gifRequestUrl(settingsWithKey(), c.request);
        EXPECT_EQ(url.scheme() + "://" + url.host() + url.path(),
                  QStringLiteral("https://tenor.googleapis.com/v2/") + QString::fromLatin1(c.endpoint))
            << c.name;
        QStringList items;
        // The items keep their order in the address and are compared decoded, so a missing,
        // surplus or moved parameter makes the joined text differ.
        for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            items << name + "=" + value;
        EXPECT_EQ(items.join('&'), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST(GifRequests, SearchTextCannotAddParameters)
{
    // Put in unescaped, the & would end q and start a second key, and the # would cut off the rest
    // of the query. The position gets the same treatment, as it comes from the service's answers.
    GifRequest request{GifCategory::gif, QStringLiteral("a&key=other#x y+z/?"), QStringLiteral("p&q=1"), true};
    const QUrlQuery query(gifRequestUrl(settingsWithKey(), request));
    // Lists every value stored under key, so a second one smuggled in by the text would show up
    // here.
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("key")), QStringList{QStringLiteral("k3y")});
    // The space and the plus sign must both come back as themselves, not one as the other.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a&key=other#x y+z/?"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("pos"), QUrl::FullyDecoded), QStringLiteral("p&q=1"));
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("q")).size(), 1);
}

TEST(GifRequests, SettingsAcceptOnlySafeAddresses)
{
    QTemporaryDir dir;
    QSettings preferences(dir.filePath("p.ini"), QSettings::IniFormat);
    // Preferences without any entry give an empty key.
    EXPECT_TRUE(GifServiceSettings::fromPreferences(preferences).apiKey.isEmpty());
    struct Case {
        const char *address;
        bool used;
    };
    // Plain http is taken only for the local machine, by number or by name. Other hosts need
    // https, and an address with a user name and password is refused even then.
    for (const Case c : {Case{"https://gifs.example/v2/", true}, Case{"http://127.0.0.1:19200/v2/", true},
                         Case{"http://localhost:19200/v2/", true}, Case{"http://gifs.example/v2/", false},
                         Case{"https://user:pw@gifs.example/v2/", false}, Case{"ftp://gifs.example/", false},
                         Case{"not an address", false}}) {
        preferences.setValue(GifServiceSettings::baseUrlKey, QString::fromLatin1(c.address));
        // Stored with blanks around it and expected without them, also when the address next to it
        // is refused.
        preferences.setValue(GifServiceSettings::apiKeyKey, QStringLiteral(" secret "));
        const GifServiceSettings settings = GifServiceSettings::fromPreferences(preferences);
        EXPECT_EQ(settings.baseUrl.toString() == QLatin1String(c.address), c.used) << c.address;
        if (!c.used) {
            // A refused address is replaced by the default one instead of being left empty.
            EXPECT_EQ(settings.baseUrl.toString(), GifServiceSettings::defaultBaseUrl) << c.address;
        }
        EXPECT_EQ(settings.apiKey, QStringLiteral("secret"));
    }
}

TEST(GifResponses, DamagedAndHostileAnswers)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        // "ok:<ids>:<next>" or "service:<status>:<message>"
        QString expected;
    };
    // Failures carry the HTTP status, not the code inside the body: the "slow down" answer reports
    // 200 although its body says 429. Among wrong types, the entries 5 and "x" are dropped, the
    // numeric id 7 is read as "7", and the numeric next counts as no position, which gives
    // "ok:7,b:".
    const Case cases[] = {
        {"a page", 200,
         R"({"results":[{"id":"1","title":"Cat","media_formats":{"tinygif":{"url":"https://m.example/1.gif","dims":[120,60]}}}],"next":"7"})",
         "ok:1:7"},
        {"accepted", 202, R"({"results":[],"next":""})", "ok::"},
        {"error member", 200, R"({"error":{"code":429,"message":"slow down"}})", "service:200:slow down"},
        {"error text", 400, R"({"error":"bad key"})", "service:400:bad key"},
        {"status without body", 503, "", "service:503:"},
        {"not json", 200, "<html>", "service:200:the answer is not a JSON object"},
        {"a list at the top", 200, "[1,2]", "service:200:the answer is not a JSON object"},
        {"wrong types are skipped", 200,
         R"({"results":[5,"x",{"id":7,"title":3,"media_formats":[]},{"id":"b"}],"next":9})", "ok:7,b:"},
        {"missing results", 200, R"({"next":"3"})", "ok::3"},
    };
    for (const Case &c : cases) {
        const GifOutcome outcome = parseGifResponse(c.status, c.body);
        // Stays empty if the outcome is neither a response nor a service failure, and then matches
        // none of the expected texts.
        QString got;
        if (const auto *response = std::get_if<GifResponse>(&outcome)) {
            QStringList ids;
            for (const GifResult &result : response->results)
                ids << result.id;
            got = "ok:" + ids.join(',') + ":" + response->next;
        } else if (const auto *failure = std::get_if<GifServiceFailure>(&outcome)) {
            got = QStringLiteral("service:%1:%2").arg(failure->status).arg(failure->message);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(GifResponses, MediaAddressesAndSizes)
{
    // The literal needs its own delimiter because the text contains a closing bracket followed by
    // a quote, after alert(1), which would end a plain raw string. Of the dropped formats, gif has
    // an http address, mp4 holds credentials, nanogif has another scheme, and gif_transparent is a
    // bare string instead of an object.
    const QByteArray body = R"json({"results":[{"id":"1","title":"t","media_formats":{
        "tinygif":{"url":"https://m.example/a.gif","dims":[200,100]},
        "gif":{"url":"http://m.example/a.gif","dims":[200,100]},
        "mp4":{"url":"https://user:pw@m.example/a.mp4"},
        "nanogif":{"url":"javascript:alert(1)"},
        "tinygif_transparent":{"url":"https://m.example/b.gif","dims":["x",-4]},
        "gif_transparent":"https://m.example/c.gif"}}]})json";
    // std::get throws if parsing gave a failure, which fails the test right here.
    const auto response = std::get<GifResponse>(parseGifResponse(200, body));
    ASSERT_EQ(response.results.size(), 1);
    const GifResult &result = response.results.first();
    ASSERT_NE(result.format("tinygif"), nullptr);
    // The ratio is width by height: 200 / 100 = 2.
    EXPECT_DOUBLE_EQ(result.format("tinygif")->aspectRatio(), 2.0);
    // Only https without credentials is kept.
    for (const char *dropped : {"gif", "mp4", "nanogif", "gif_transparent"})
        EXPECT_EQ(result.format(QString::fromLatin1(dropped)), nullptr) << dropped;
    // Unusable sizes give a square tile.
    ASSERT_NE(result.format("tinygif_transparent"), nullptr);
    EXPECT_DOUBLE_EQ(result.format("tinygif_transparent")->aspectRatio(), 1.0);
}

TEST(GifResponses, HugeListsAreCut)
{
    QByteArray body = R"({"results":[)";
    for (int i = 0; i < 5000; ++i)
        body += (i ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i) + R"("})";
    body += "]}";
    // The surplus is cut off and the answer still counts as a success, with exactly kMaxResults
    // entries kept.
    EXPECT_EQ(std::get<GifResponse>(parseGifResponse(200, body)).results.size(), kMaxResults);
}

TEST(GifMasonry, ColumnsAndPlacement)
{
    struct Case {
        double width;
        int columns;
    };
    // The widths fit one column for each full 100, so 399 gives three and 400 gives four, but
    // never fewer than one, even at width 0.
    for (const Case c : {Case{450, 4}, Case{399, 3}, Case{400, 4}, Case{100, 1}, Case{99, 1}, Case{0, 1}})
        EXPECT_EQ(GifMasonryLayout::columns(c.width), c.columns) << c.width;

    // Three columns of (300 - 2 * 4) / 3 wide; a wide picture (2:1) is half
    // as high, a tall one (1:2) twice as high; each tile goes to the column
    // that ends highest.
    const double w = (300 - 8) / 3.0;
    // With w about 97.3, the first three tiles end at 97.3, 194.7 and 48.7, so the fourth goes
    // under the third and ends at 101.3. The fifth takes column 0, the sixth column 2, and the
    // columns then end at 198.7, 194.7 and 202.7, which sends the last tile to column 1.
    const auto layout = GifMasonryLayout::layout({1.0, 0.5, 2.0, 2.0, 1.0, -1, std::nan("")}, 300);
    const QList<QRectF> expected{
        {0, 0, w, w},                            // column 0
        {w + 4, 0, w, 2 * w},                    // column 1
        {2 * w + 8, 0, w, w / 2},                // column 2
        {2 * w + 8, w / 2 + 4, w, w / 2},        // column 2 again (still the shortest)
        {0, w + 4, w, w},                        // column 0
        {2 * w + 8, w + 8, w, w},                // column 2; an unusable ratio is square
        {w + 4, 2 * w + 4, w, w},                // column 1 (ties go left)
    };
    ASSERT_EQ(layout.tiles.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(layout.tiles[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(layout.tiles[i].y(), expected[i].y(), 1e-9) << i;
        EXPECT_NEAR(layout.tiles[i].height(), expected[i].height(), 1e-9) << i;
    }
    // The height is the end of the lowest tile, with no gap below it: column 1 ends at 2w + 4 + w
    // = 296.
    EXPECT_NEAR(layout.height, 3 * w + 4, 1e-9);
}

} // namespace
