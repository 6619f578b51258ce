// The message information screen: donations split from emoji reactions,
// grouped by local day in time order, transactions shortened, where a tap
// on a transaction may lead (the donor wrote that address), and the screen
// with its tabs as a user sees and uses it.

#include "ChatMessageInfoModel.h"
#include "ChatMessagesListBinding.h"
#include "EventBuilder.h"
#include "IInAppBrowser.h"
#include "IUrlOpener.h"
#include "QmlTestHelper.h"

#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// The signed-in user, who is also the sender of the message whose information is shown.
const QString kMe = QStringLiteral("@me:example.org");

// Milliseconds since the epoch for a local time some days back. Counting from the current date
// keeps the "Today" and "Yesterday" titles true whenever the tests run.
qint64 at(int daysAgo, int hour, int minute = 0)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Builds a donation as the reaction event it arrives as. Values in extra replace the defaults,
// since insert overwrites an existing key, so a test can set a body or blank out the amount. The
// relation is added last and cannot be replaced. For "t1" the key is "donate_ever_EVER_1.5_t1",
// and it keeps 1.5 even when extra changes the amount.
ChatUiModelReaction donation(const QString &id, const QString &sender, qint64 ts, const QString &transaction,
                             const QJsonObject &extra = {})
{
    QJsonObject content{{"msgtype", "m.quelt.wallet.donate"}, {"transaction", transaction}, {"amount", "1.5"},
                        {"symbol", "EVER"},                  {"network", "ever"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    const QString key = "donate_ever_EVER_1.5_" + transaction;
    content.insert("m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$msg"}, {"key", key}});
    return ChatUiModelReaction::fromEvent(
        makeEvent({.type = "m.reaction", .content = content, .sender = sender, .ts = ts, .eventId = id}));
}

// Carries the relation alone, with no message type and none of the donation fields.
ChatUiModelReaction emoji(const QString &id, const QString &sender, const QString &key)
{
    return ChatUiModelReaction::fromEvent(makeEvent(
        {.type = "m.reaction",
         .content = {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$msg"}, {"key", key}}}},
         .sender = sender,
         .eventId = id}));
}

TEST(MessageInfoRules, TransactionsAreShortenedPastSixCharacters)
{
    const struct {
        const char *id;
        const char *shown;
    } cases[] = {
        {"", ""},
        {"abcdef", "abcdef"},
        {"abcdefg", "abcdef...defg"},
        {"0123456789abcd", "012345...abcd"},
    };
    // Up to six characters stay whole. Beyond that the first six and the last four are shown, so
    // for seven characters the two parts overlap: "abcdefg" gives "abcdef...defg".
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessageInfoRules::ellipseTransaction(c.id), c.shown) << c.id;
}

TEST(MessageInfoRules, DonationsSplitFromEmojisAndGroupByDayInTimeOrder)
{
    // The donations are deliberately out of time order, and today's late one comes before today's
    // early one, so a result in input order fails.
    const QList<ChatUiModelReaction> reactions{
        donation("$today-late", "@a:hs", at(0, 18), "t1"),
        emoji("$e1", "@a:hs", "👍"),
        donation("$old", "@b:hs", at(5, 9), "t2"),
        donation("$today-early", "@c:hs", at(0, 0, 5), "t3"),
        emoji("$e2", "@b:hs", "🎉"),
        donation("$yesterday", "@a:hs", at(1, 23, 59), "t4"),
        emoji("$e3", "@c:hs", "👍"),
        // Missing its amount: in neither list.
        donation("$broken", "@c:hs", at(0, 12), "t5", {{"amount", QJsonValue::Null}}),
        // A plain reaction whose key starts with "donate".
        emoji("$e4", "@c:hs", "donate"),
    };
    const auto split = ChatMessageInfoRules::split(reactions);
    // Five emoji-like inputs would be too many: the two thumbs up merge into one entry with count
    // 2, which leaves three distinct keys.
    ASSERT_EQ(split.emojis.size(), 3);
    EXPECT_EQ(split.emojis[0].key, "👍");
    EXPECT_EQ(split.emojis[0].count, 2);
    EXPECT_EQ(split.emojis[1].key, "🎉");
    // A key that merely starts like a donation's does not make one; this event has no donation
    // content and stays an emoji.
    EXPECT_EQ(split.emojis[2].key, "donate");

    const auto days = ChatMessageInfoRules::groupByDay(split.donations);
    // Four complete donations fall on three days. The one without an amount would have made three
    // for today.
    ASSERT_EQ(days.size(), 3);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(days[0].day, today.addDays(-5));
    EXPECT_EQ(days[1].day, today.addDays(-1));
    EXPECT_EQ(days[2].day, today);
    // Within a day the time decides: "t3" at 00:05 comes before "t1" at 18:00.
    ASSERT_EQ(days[2].donations.size(), 2);
    EXPECT_EQ(days[2].donations[0].transaction, "t3");
    EXPECT_EQ(days[2].donations[1].transaction, "t1");
    // No donations give no days, not one empty day.
    EXPECT_TRUE(ChatMessageInfoRules::groupByDay({}).isEmpty());
}

// The link's text comes from the event, so it is judged before use. It must be https without
// credentials, or the tap just copies the id. It opens in the app only when its host is the
// explorer of the donation's own network, on the usual port, and an in-app browser exists. Other
// https links go to the system browser.
TEST(MessageInfoRules, TransactionTapOpensOnlyTheNetworksExplorerInTheApp)
{
    using Tap = ChatMessageInfoRules::TransactionTap;
    // Default hosts, which pair "ever" with everscan.io.
    const DonationExplorerHosts explorers;
    // The look-alike host begins with the explorer's name but is a different host, so the
    // comparison has to cover the whole host and not a prefix. The number 12 stands for a body
    // that is not text at all.
    const struct {
        const char *name;
        QJsonValue body;
        const char *network;
        bool browser;
        Tap expected;
    } cases[] = {
        {"explorer of the network", "https://everscan.io/transactions/ab", "ever", true, Tap::OpenInApp},
        {"explorer, no in-app browser", "https://everscan.io/transactions/ab", "ever", false, Tap::OpenInSystemBrowser},
        {"another network's explorer", "https://tronscan.org/#/transaction/ab", "ever", true, Tap::OpenInSystemBrowser},
        {"look-alike host", "https://everscan.io.evil.example/tx", "ever", true, Tap::OpenInSystemBrowser},
        {"explorer on another port", "https://everscan.io:8443/tx", "ever", true, Tap::OpenInSystemBrowser},
        {"unknown network", "https://everscan.io/tx", "mars", true, Tap::OpenInSystemBrowser},
        {"plain http", "http://everscan.io/transactions/ab", "ever", true, Tap::CopyId},
        {"script", "javascript:alert(1)", "ever", true, Tap::CopyId},
        {"file", "file:///etc/passwd", "ever", true, Tap::CopyId},
        {"credentials in it", "https://user:pw@everscan.io/tx", "ever", true, Tap::CopyId},
        {"empty", "", "ever", true, Tap::CopyId},
        {"not text", 12, "ever", true, Tap::CopyId},
        {"none", QJsonValue::Undefined, "ethereum", true, Tap::CopyId},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject extra;
        if (!c.body.isUndefined())
            extra.insert("body", c.body);
        QJsonObject content{{"msgtype", "m.quelt.wallet.donate"}, {"transaction", "tx"}, {"amount", "1"},
                            {"symbol", "EVER"},                  {"network", c.network}};
        // The last case leaves the key out entirely, which differs from the empty text tested
        // above it.
        if (!c.body.isUndefined())
            content.insert("body", c.body);
        const auto d = DonateReaction::fromEvent(makeEvent({.type = "m.reaction", .content = content}));
        // An odd or missing body does not stop the donation from being read; it only changes what
        // a tap does. The check is fatal because the value is dereferenced next.
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(ChatMessageInfoRules::transactionTap(*d, explorers, c.browser), c.expected);
    }
}

TEST(MessageInfoRules, ExplorerHostsAreSettings)
{
    // The settings live in a temporary file, so the user's own are neither read nor changed.
    QTemporaryDir dir;
    QSettings preferences(dir.filePath("preferences.ini"), QSettings::IniFormat);
    preferences.setValue("explorer_host_ever", "explorer.example.org");
    preferences.setValue("explorer_host_tron", "");
    preferences.setValue("explorer_host_local", "scan.local.example");
    const auto hosts = DonationExplorerHosts::fromPreferences(preferences);
    EXPECT_EQ(hosts.hostOf("ever"), QString("explorer.example.org"));
    // An empty setting means the network has no explorer, and it does not fall back to a default.
    EXPECT_EQ(hosts.hostOf("tron"), std::nullopt);
    EXPECT_EQ(hosts.hostOf("local"), QString("scan.local.example"));
    // Nothing was set for this network, so its built-in host remains.
    EXPECT_EQ(hosts.hostOf("venom"), QString("venomscan.com"));
}

// Records the addresses instead of showing them, so a test can tell which of the two ways a link
// took.
struct FakeBrowser final : IInAppBrowser {
    QList<QUrl> opened;
    void open(const QUrl &url) override { opened << url; }
};
struct FakeOpener final : IUrlOpener {
    QList<QUrl> opened;
    // Reports success, so the model has no failure to react to.
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Members are destroyed in reverse order, so the view goes before the model its QML is bound to.
// The copy callback keeps the scene's address, so the scene has to stay where it was made.
struct InfoScene {
    ChatMessageInfoModel model;
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    QStringList copied;
    QmlTestHelper view;
    QQuickItem *root = nullptr;

    // The order counts: services first, then the message with its reactions, and the screen last,
    // so it loads with a filled model. Returns false when the QML fails to load.
    bool open(const QList<ChatUiModelReaction> &reactions)
    {
        model.setServices({.browser = browser,
                           .urlOpener = opener,
                           .explorers = {},
                           .copy = [this](const QString &text) { copied << text; }});
        // The name look-up knows only "@a:hs". For others it returns an empty string, and the
        // screen is expected to show the user id instead.
        model.open(makeEvent({.content = {{"msgtype", "m.text"}, {"body", "Thanks for the tip"}},
                              .sender = kMe,
                              .eventId = "$msg"}),
                   reactions, [](const QString &userId) { return userId == "@a:hs" ? QString("Alice") : QString(); });
        // The scope around the screen is where the copy notice appears, and the alias lets the
        // loader set the screen's model through the root item.
        root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Ui.Popups\nimport Quelt.Features.Chat.Message.Info\n"
                                        "SnackBarScope { property alias model: screen.model\n"
                                        "  ChatMessageInfoScreen { id: screen; anchors.fill: parent } }"),
                         {{"model", QVariant::fromValue<QObject *>(&model)}}, {420, 760});
        return root != nullptr;
    }
    QStringList tabTitles()
    {
        QStringList out;
        // Looks one place past the two tabs the screen can have, so an unexpected third would
        // appear in the result. Missing tabs are skipped.
        for (int i = 0; i < 3; ++i) {
            if (auto *tab = view.find(QString("tab_%1").arg(i)))
                out << tab->property("modelData").toString();
        }
        return out;
    }
};

// The marker keeps a missing item apart from one with empty text, and a null parent yields it too,
// so a failed look-up shows as a mismatch and not a crash.
QString textBelow(QQuickItem *item, const char *name)
{
    auto *found = item ? QmlTestHelper::findBelow(item, name) : nullptr;
    return found ? found->property("text").toString() : QStringLiteral("<none>");
}

TEST(MessageInfoScreen, TabsFollowWhatTheMessageHas)
{
    {
        // Each scene lives in its own block, so its view is gone before the next one loads.
        InfoScene scene;
        ASSERT_TRUE(scene.open({emoji("$e1", "@a:hs", "👍")}));
        EXPECT_EQ(scene.tabTitles(), QStringList{"Emoji"});
    }
    {
        InfoScene scene;
        ASSERT_TRUE(scene.open({donation("$d", "@a:hs", at(0, 10), "t1")}));
        EXPECT_EQ(scene.tabTitles(), QStringList{"Tokens"});
    }
    InfoScene scene;
    ASSERT_TRUE(scene.open({emoji("$e1", "@a:hs", "👍"), donation("$d", "@a:hs", at(0, 10), "t1"),
                            emoji("$e2", "@b:hs", "👍"), emoji("$e3", "@c:hs", "👍"), emoji("$e4", "@c:hs", "🎉")}));
    // Tokens come first even though an emoji is first in the input, and that tab's page is the one
    // shown at the start.
    EXPECT_EQ(scene.tabTitles(), (QStringList{"Tokens", "Emoji"}));
    EXPECT_EQ(scene.view.find("infoTitle")->property("text").toString(), "Information");
    EXPECT_TRUE(scene.view.find("infoDonations")->isVisible());

    ASSERT_TRUE(scene.view.click("tab_1"));
    // The page may change some time after the click, so the test waits for it to become visible.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return scene.view.find("infoEmojis")->isVisible(); }));
    // Three different users sent the thumbs up, while the other emoji has one, which needs the
    // singular form.
    EXPECT_EQ(textBelow(scene.view.find("infoEmoji_0"), "infoEmojiCount"), "3 users");
    EXPECT_EQ(textBelow(scene.view.find("infoEmoji_1"), "infoEmojiCount"), "1 user");
    scene.view.saveScreenshot("message_info_emoji");
}

TEST(MessageInfoScreen, DonationsByDayAndTransactionTaps)
{
    InfoScene scene;
    const QString longId = QStringLiteral("0123456789abcd");
    // Item names below carry the day and then the place within it, oldest day first. "$2" is
    // infoDonation_0_0, "$3" is infoDonation_1_0, and today holds "$4" and "$1".
    ASSERT_TRUE(scene.open({
        donation("$1", "@a:hs", at(0, 9, 30), longId, {{"body", "https://everscan.io/transactions/" + longId}}),
        donation("$2", "@b:hs", at(2, 14), "abcdef", {{"body", "javascript:alert(1)"}}),
        donation("$3", "@a:hs", at(1, 8), "t3", {{"body", ""}}),
        donation("$4", "@b:hs", at(0, 8), "t4", {{"body", "https://example.org/tx"}}),
    }));
    // Three day chips, oldest first; today's donations in time order.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return scene.view.find("infoDay_2") != nullptr; }));
    EXPECT_EQ(textBelow(scene.view.find("infoDay_1"), "infoDayTitle"), "Yesterday");
    EXPECT_EQ(textBelow(scene.view.find("infoDay_2"), "infoDayTitle"), "Today");
    // The 08:00 donation comes before the 09:30 one although it was passed last.
    auto *first = scene.view.find("infoDonation_2_0");
    auto *second = scene.view.find("infoDonation_2_1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(textBelow(first, "infoDonor"), "@b:hs");
    EXPECT_EQ(textBelow(second, "infoDonor"), "Alice");
    EXPECT_EQ(textBelow(second, "infoTransaction"), "012345...abcd");
    EXPECT_EQ(textBelow(second, "infoAmount"), "1.5 EVER");
    // Only the network part is checked; the time after it is left open.
    EXPECT_TRUE(textBelow(second, "infoNetworkTime").startsWith("ever · "));
    // Exactly six characters, so it is shown in full.
    EXPECT_EQ(textBelow(scene.view.find("infoDonation_0_0"), "infoTransaction"), "abcdef");
    scene.view.saveScreenshot("message_info_donations");

    // The explorer of the network opens in the app.
    ASSERT_TRUE(scene.view.click(QmlTestHelper::findBelow(second, "infoTransaction")));
    // Checked fatally because the next line reads the first entry.
    ASSERT_EQ(scene.browser->opened.size(), 1);
    EXPECT_EQ(scene.browser->opened[0].host(), "everscan.io");
    // Another https address goes to the system browser.
    ASSERT_TRUE(scene.view.click(QmlTestHelper::findBelow(first, "infoTransaction")));
    EXPECT_EQ(scene.opener->opened, QList<QUrl>{QUrl("https://example.org/tx")});
    // An empty body and a script copy the id; nothing opens.
    ASSERT_TRUE(scene.view.click(QmlTestHelper::findBelow(scene.view.find("infoDonation_1_0"), "infoTransaction")));
    ASSERT_TRUE(scene.view.click(QmlTestHelper::findBelow(scene.view.find("infoDonation_0_0"), "infoTransaction")));
    // Listed in the order of the taps. What is copied is the transaction id and not the body of
    // the event.
    EXPECT_EQ(scene.copied, (QStringList{"t3", "abcdef"}));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return scene.view.find("copySnackBarText") != nullptr; }));
    EXPECT_EQ(scene.view.find("copySnackBarText")->property("text").toString(), "Transaction id copied");
    // Both counts are unchanged since the earlier taps, so the last two opened nothing.
    EXPECT_EQ(scene.browser->opened.size(), 1);
    EXPECT_EQ(scene.opener->opened.size(), 1);
}

TEST(MessageInfoScreen, OpensForAListItemWithItsReactions)
{
    ChatMessagesListBinding binding;
    // No view model is attached: the list items and the user's id are enough for the screen to
    // find its message.
    binding.setViewModel(nullptr, kMe);
    // The message brings its reactions along inside the list item, one donation and one emoji, so
    // both tabs are expected.
    const ChatUiModel item = ChatMessageUiModel{
        .event = std::make_shared<const matrix::MatrixEvent>(
            makeEvent({.content = {{"msgtype", "m.text"}, {"body", "tip jar"}}, .sender = kMe, .eventId = "$msg"})),
        .reactions = {donation("$d1", "@a:hs", at(0, 10), "t1"), emoji("$e1", "@b:hs", "🎉")}};
    binding.listModel()->setItems({.topItems = {item}});
    QmlTestHelper view;
    // Unlike the other scenes, the screen gets no ready model here. It receives the binding and an
    // item id and has to look the message up itself.
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message.Info\n"
                                       "ChatMessageInfoScreen { anchors.fill: parent }"),
                        {{"binding", QVariant::fromValue<QObject *>(&binding)}, {"itemId", itemId(item)}}, {420, 760}),
              nullptr);
    // Waits for the donation row, since it need not exist as soon as loading returns.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return view.find("infoDonation_0_0") != nullptr; }));
    EXPECT_EQ(textBelow(view.find("infoDonation_0_0"), "infoTransaction"), "t1");
    // A second tab shows that the emoji came through as well as the donation.
    EXPECT_NE(view.find("tab_1"), nullptr);
}

} // namespace
