// The reactions row under a message: how reactions group into emoji chips
// and golden donation chips, the donation sums, and the chips on screen
// toggling the user's reaction.

#include "ChatMessageReactionChips.h"
#include "ChatMessageReactionGroups.h"
#include "ChatMessagesListModel.h"
#include "EmojiFonts.h"
#include "EmojiGlyph.h"
#include "ConversationFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Three members who stand for other people; the user whose own reactions are tested is kMe, which
// is passed to the code under test or set on the list.
const QString kAlice = QStringLiteral("@alice:example.org");
const QString kCarol = QStringLiteral("@carol:example.org");
const QString kDave = QStringLiteral("@dave:example.org");

// Shared by the tests in this process and never reset, so the number a reaction gets depends on
// what ran before. Compare against the event's own eventId, not a literal such as "$r3".
int nextId = 0;

// Builds an m.annotation reaction to target. Each call raises nextId, so a later call gives a
// later timestamp and a fresh event id; the order of calls is therefore the order in which
// reactions were made. The braced initialisers run left to right, so the increment in ts comes
// before eventId reads the counter: the first call gives 1700000100001 and "$r1".
matrix::MatrixEvent reactionEvent(const QString &target, const QString &key, const QString &sender,
                                  QJsonObject extra = {})
{
    // The extra fields go in first, so the relation written next wins if extra carries an
    // m.relates_to of its own.
    QJsonObject content = extra;
    content.insert("m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}});
    return makeEvent({.type = "m.reaction",
                      .content = content,
                      .sender = sender,
                      .ts = 1'700'000'100'000 + ++nextId,
                      .eventId = QString("$r%1").arg(nextId)});
}

// A donation as the wallet's donate action writes it.
matrix::MatrixEvent donation(const QString &target, const QString &sender, const QString &network,
                             const QString &symbol, const QString &amount, const QString &icon = {})
{
    // Looks ahead to the number reactionEvent will take below, so the transaction and the event
    // match: "tx5" goes with "$r5". Nothing may raise nextId between here and that call.
    const QString tx = QString("tx%1").arg(nextId + 1);
    QJsonObject content{{"msgtype", "m.quelt.wallet.donate"}, {"transaction", tx},   {"amount", amount},
                        {"symbol", symbol},                   {"network", network}, {"body", "https://scan/" + tx}};
    // Without an icon the field is left out altogether rather than sent as an empty string.
    if (!icon.isEmpty())
        content.insert("icon", icon);
    // The key ends in the transaction, as in "donate_ever_EVER_0.5_tx5", so two gifts of the same
    // amount still have different keys. Grouping by currency cannot rest on equal keys the way
    // emoji grouping does.
    return reactionEvent(target, "donate_" + network + "_" + symbol + "_" + amount + "_" + tx, sender, content);
}

ChatUiModelReaction reaction(const matrix::MatrixEvent &event) { return ChatUiModelReaction::fromEvent(event); }

// Gives donations in one currency that differ in their amounts. The result of fromEvent is
// dereferenced directly, so an amount such as "abc" must still yield a donation; it is the summing
// that passes over it.
QList<DonateReaction> donations(const QStringList &amounts)
{
    QList<DonateReaction> out;
    for (const auto &amount : amounts)
        out << *DonateReaction::fromEvent(donation("$m", kAlice, "ever", "EVER", amount));
    return out;
}

TEST(DonationSum, TotalsWithAtMostThreeDecimalsAndNoTrailingZeros)
{
    struct Case {
        QStringList amounts;
        QString text;
    };
    // The "<0.01" floor applies to the total, not to each amount: 0.003 three times is 0.009 and
    // stays below it, while 0.006 twice is 0.012 and is written out. Exactly 0.01 is already shown
    // as a number. Rounding is to the third decimal, so 1.23456 becomes 1.235, and trailing zeros
    // go only after the point: 2.000 gives 2, but 10 stays 10.
    const Case cases[] = {
        {{"0.5", "1"}, "1.5"},
        {{"0.004"}, "<0.01"},
        {{"2.000"}, "2"},
        {{"10"}, "10"},
        {{"0.250"}, "0.25"},
        {{"0.01"}, "0.01"},
        {{"0.003", "0.003", "0.003"}, "<0.01"},
        {{"0.006", "0.006"}, "0.012"},
        {{"100.5", "0.5"}, "101"},
        {{"1.23456"}, "1.235"},
        // What does not parse counts nothing.
        {{"abc", "1"}, "1"},
        {{"1e3", "2"}, "2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessageReactionGroups::sumText(donations(c.amounts)), c.text) << c.amounts.join('+').toStdString();
}

TEST(DonationSum, AmountsAreReadAsPlainDecimalNumbersOnly)
{
    struct Case {
        const char *text;
        std::optional<double> value;
    };
    const std::optional<double> none;
    // Accepted are ASCII digits, optionally followed by a point and more digits, so "1." and ".5"
    // both fail. Signs, spaces, exponents and words such as "nan", which general number parsers
    // often take, must give no value. The fractions used, 0.5 and 0.125, are exact in binary, so
    // plain equality works without a tolerance.
    const Case cases[] = {
        {"0.5", 0.5},   {"1", 1},      {"007", 7},     {"2.000", 2},  {"123456789.125", 123456789.125},
        {"abc", none},  {"", none},    {"1e3", none},  {"1E3", none}, {"nan", none},
        {"inf", none},  {"-1", none},  {"+1", none},   {" 1", none},  {"1 ", none},
        {"1.", none},   {".5", none},  {"1.2.3", none}, {"0x10", none}, {"1,5", none},
        {"١", none}, // an Arabic-Indic digit
        {"1\xEF\xBC\x91", none}, // a full-width digit
    };
    // Decoded as UTF-8 because two cases hold digits outside ASCII. The full-width one follows an
    // ordinary "1", so checking the first character alone would not be enough.
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessageReactionGroups::parseAmount(QString::fromUtf8(c.text)), c.value) << c.text;
    // Four hundred nines is far beyond the largest double, about 1.8e308, so the text has the
    // right form but no finite value.
    EXPECT_EQ(ChatMessageReactionGroups::parseAmount(QString(400, '9')), std::nullopt); // absurdly long
}

TEST(ChatMessageReactionGroups, DonationsFirstByCurrencyThenEmojisByKeyInTheOrderFirstSeen)
{
    const QList<ChatUiModelReaction> reactions{
        reaction(reactionEvent("$m", "❤️", kDave)),
        reaction(reactionEvent("$m", "👍", kAlice)),
        reaction(donation("$m", kAlice, "ever", "EVER", "0.5")),
        reaction(donation("$m", kCarol, "eth", "USDT", "3", "https://icons/usdt.png")),
        reaction(reactionEvent("$m", "👍", kMe)),
        reaction(donation("$m", kCarol, "ever", "EVER", "1", "https://icons/ever.png")),
        // A plain reaction whose key happens to start with "donate".
        reaction(reactionEvent("$m", "donate_ever_EVER_5_tx", kCarol)),
        // Donations that cannot be summed: dropped, not shown as emojis.
        reaction(donation("$m", kDave, "ever", "EVER", "abc")),
        reaction(reactionEvent("$m", "donate_ever_EVER_1_tx", kDave,
                               {{"msgtype", "m.quelt.wallet.donate"}, {"amount", "1"}, {"symbol", "EVER"}})),
        reaction(reactionEvent("$m", "👍", kCarol)),
        // A donation with the currency's fields of the wrong kind.
        reaction(reactionEvent("$m", "donate_x", kDave,
                               {{"msgtype", "m.quelt.wallet.donate"}, {"transaction", "t"}, {"amount", "1"},
                                {"symbol", 5}, {"network", "ever"}})),
    };
    // The second argument is the user whose reactions count as own.
    const auto groups = ChatMessageReactionGroups::group(reactions, kMe);
    ASSERT_EQ(groups.donations.size(), 2);
    EXPECT_EQ(groups.donations[0].key, "ever_EVER");
    // Holds Alice's 0.5 and Carol's 1. Dave's "abc" is missing from the list itself, not merely
    // from the sum.
    EXPECT_EQ(groups.donations[0].donations.size(), 2);
    EXPECT_EQ(ChatMessageReactionGroups::sumText(groups.donations[0].donations), "1.5");
    // The first donation of the group has no icon and the second does, so the search has to go
    // past the first entry.
    EXPECT_EQ(ChatMessageReactionGroups::withIcon(groups.donations[0].donations)->icon, "https://icons/ever.png");
    EXPECT_EQ(groups.donations[1].key, "eth_USDT");
    EXPECT_EQ(ChatMessageReactionGroups::sumText(groups.donations[1].donations), "3");

    // Flattened to "key×count" so that one comparison covers keys, sizes and order. The heart
    // comes first with one reaction because it was seen first; the three thumbs do not move ahead
    // of it.
    QStringList keys;
    for (const auto &group : groups.emojis)
        keys << group.key + "×" + QString::number(group.reactions.size());
    EXPECT_EQ(keys, (QStringList{"❤️×1", "👍×3", "donate_ever_EVER_5_tx×1"}));
    EXPECT_EQ(groups.ownKeys, QSet<QString>{"👍"});

    // No one signed in: nothing is own.
    EXPECT_TRUE(ChatMessageReactionGroups::group(reactions, {}).ownKeys.isEmpty());
}

TEST(ChatMessageReactionChips, AGroupShowsItsCountAndASingleReactionItsMember)
{
    const QList<ChatUiModelReaction> reactions{
        reaction(reactionEvent("$m", "👍", kAlice)), reaction(reactionEvent("$m", "👍", kMe)),
        reaction(reactionEvent("$m", "👍", kCarol)), reaction(reactionEvent("$m", "🎉", kDave)),
        reaction(donation("$m", kAlice, "ever", "EVER", "0.004"))};
    // Records each user id the chips ask about, to check below that groups cause no member
    // lookups.
    QStringList asked;
    const auto chips = ChatMessageReactionChips::chips(reactions, kMe, [&](const QString &userId) {
        asked << userId;
        return ChatMessageReactionChips::Member{"Dave D", "https://hs/thumb/dave"};
    });
    // The donation was last in the input but takes the first place.
    ASSERT_EQ(chips.size(), 3);
    const auto gold = chips[0].toMap();
    EXPECT_EQ(gold.value("kind"), "donation");
    EXPECT_EQ(gold.value("sum"), "<0.01");
    EXPECT_EQ(gold.value("symbol"), "EVER");
    const auto thumbs = chips[1].toMap();
    EXPECT_EQ(thumbs.value("key"), "👍");
    EXPECT_EQ(thumbs.value("count"), 3);
    EXPECT_TRUE(thumbs.value("own").toBool());
    // With three reactors there is no single member to show, so the field is absent rather than
    // empty.
    EXPECT_FALSE(thumbs.contains("sender"));
    const auto party = chips[2].toMap();
    EXPECT_EQ(party.value("count"), 1);
    EXPECT_FALSE(party.value("own").toBool());
    EXPECT_EQ(party.value("sender"), kDave);
    EXPECT_EQ(party.value("name"), "Dave D");
    EXPECT_EQ(party.value("avatarUrl"), "https://hs/thumb/dave");
    // Only the single reactor's member is looked up.
    EXPECT_EQ(asked, QStringList{kDave});
}

// Reduces chips to their keys for comparing order; a donation chip's key is its currency, such as
// "ever_EVER".
QStringList keysOf(const QVariantList &chips)
{
    QStringList out;
    for (const auto &chip : chips)
        out << chip.toMap().value("key").toString();
    return out;
}

// Chips follow the order reactions were made in, whether the list gave them
// oldest first or the homeserver newest first; a pending message's own
// reactions give chips too.
TEST(ChatMessageReactionChips, ChipsKeepTheOrderReactionsWereMadeIn)
{
    // Created in the order a, b, c, so their timestamps rise. The items below hold them in
    // reverse, which means the expected order cannot come from simply keeping the list's.
    const auto a = reactionEvent("$m1", "🅰", kAlice);
    const auto b = reactionEvent("$m1", "🅱", kCarol);
    const auto c = donation("$m1", kDave, "ever", "EVER", "2");
    ProcessingMessageData data;
    // The pending item is looked up by this uuid, not by its txId.
    data.uuid = "pending-1";
    data.roomId = kRoom;
    data.txId = "tx-9";
    ChatMessagesListModel list;
    list.setUserId(kMe);
    // The same two emoji events sit on both items although they name "$m1" as target: chips come
    // from the reactions an item holds, whatever event those point to.
    list.setItems({.topItems = {
                       ChatProcessingMessageUiModel{std::make_shared<const IProcessingMessage>(ProcessingMessageError{data}),
                                                    kMe, QList<ChatUiModelReaction>{reaction(b), reaction(a)}, {},
                                                    false, false},
                       ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(text(1, kAlice)),
                                          .reactions = {reaction(c), reaction(b), reaction(a)}},
                   }});
    ChatMessageReactionChips chips;
    EXPECT_EQ(keysOf(chips.ofItem(&list, "$m1")), (QStringList{"ever_EVER", "🅰", "🅱"}));
    EXPECT_EQ(keysOf(chips.ofItem(&list, "pending-1")), (QStringList{"🅰", "🅱"}));
    // An unknown id and a null list both give an empty result, not an error.
    EXPECT_TRUE(chips.ofItem(&list, "no such item").isEmpty());
    EXPECT_TRUE(chips.ofItem(nullptr, "$m1").isEmpty());
}

// Emoji pictures are drawn once per emoji and size and shared; what they
// hold is the coloured glyph, not an empty square.
TEST(EmojiGlyph, PicturesAreDrawnOnceAndHoldTheColouredGlyph)
{
    // Without a colour font there is no coloured glyph to find, so the pixel check below would
    // fail for reasons outside the code.
    if (EmojiFonts::family().isEmpty())
        GTEST_SKIP() << "no colour-emoji font installed";
    const QImage heart = EmojiGlyph::picture("❤️", 28);
    ASSERT_FALSE(heart.isNull());
    // QImage copies that share their data have the same cacheKey, while a second drawing would
    // have a new one. Equal keys therefore show that the picture was reused.
    EXPECT_EQ(EmojiGlyph::picture("❤️", 28).cacheKey(), heart.cacheKey());
    EXPECT_NE(EmojiGlyph::picture("❤️", 56).size(), heart.size());
    int reddish = 0;
    for (int y = 0; y < heart.height(); ++y)
        for (int x = 0; x < heart.width(); ++x) {
            const QColor c = heart.pixelColor(x, y);
            // Nearly opaque, strongly red and low in green: this leaves out transparent background
            // as well as black, grey or white pixels, which an uncoloured glyph would give.
            if (c.alpha() > 200 && c.red() > 150 && c.green() < 100)
                ++reddish;
        }
    EXPECT_GT(reddish, 20) << "no coloured glyph drawn";
    // No emoji or no size gives a null picture.
    EXPECT_TRUE(EmojiGlyph::picture("", 28).isNull());
    EXPECT_TRUE(EmojiGlyph::picture("❤️", 0).isNull());
}

// On screen, in a list: chips under the message, a tap toggles the user's
// reaction where reactions are enabled.
TEST(ChatMessageReactionsRow, ChipsUnderTheMessageToggleTheUsersReaction)
{
    // Kept in a variable because the redaction expected later must name this very event.
    const auto mine = reactionEvent("$m1", "👍", kMe);
    Conversation c({text(1, kAlice), reactionEvent("$m1", "👍", kAlice), mine, reactionEvent("$m1", "👍", kCarol),
                    reactionEvent("$m1", "❤️", kDave), donation("$m1", kAlice, "ever", "EVER", "0.5"),
                    donation("$m1", kCarol, "ever", "EVER", "1"), donation("$m1", kCarol, "eth", "USDT", "3"),
                    donation("$m1", kDave, "ever", "EVER", "abc")});
    ASSERT_NE(c.root, nullptr);
    // The chips appear some time after the view is created, so the test waits for one before
    // looking up the others.
    ASSERT_TRUE(c.view.waitFor([&] { return c.view.find("reactionChip_👍") != nullptr; }));
    QQuickItem *row = c.view.find("reactionsRow");
    ASSERT_NE(row, nullptr);
    QQuickItem *bubble = QmlTestHelper::findBelow(c.message("$m1"), "bubble");
    // Scene coordinates make the two items comparable although their parents differ: the row's top
    // edge must not lie above the bubble's bottom edge.
    EXPECT_GE(row->mapToScene({0, 0}).y(), bubble->mapToScene({0, bubble->height()}).y()); // under the bubble

    QQuickItem *ever = c.view.find("donationChip_ever_EVER");
    QQuickItem *usdt = c.view.find("donationChip_eth_USDT");
    ASSERT_TRUE(ever && usdt);
    // 0.5 and 1 make 1.5; Dave's "abc" adds nothing and does not hide the chip.
    EXPECT_EQ(QmlTestHelper::findBelow(ever, "donationSum")->property("text").toString(), "1.5");
    EXPECT_EQ(QmlTestHelper::findBelow(usdt, "donationSum")->property("text").toString(), "3");
    QQuickItem *thumbs = c.view.find("reactionChip_👍");
    QQuickItem *heart = c.view.find("reactionChip_❤️");
    ASSERT_NE(heart, nullptr);
    // Donations first, then the emojis, in the order first seen.
    EXPECT_LT(ever->mapToScene({0, 0}).x(), usdt->mapToScene({0, 0}).x());
    // Comparing x alone expects the four chips side by side on one line; a wrapped chip would
    // start again at the left.
    EXPECT_LT(usdt->mapToScene({0, 0}).x(), thumbs->mapToScene({0, 0}).x());
    EXPECT_LT(thumbs->mapToScene({0, 0}).x(), heart->mapToScene({0, 0}).x());
    QQuickItem *count = QmlTestHelper::findBelow(thumbs, "reactionCount");
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->property("text").toString(), "3");
    // The user is among them: the own colours; one other member: neutral,
    // with that member's avatar.
    EXPECT_NE(thumbs->property("color"), heart->property("color"));
    // The count item exists for a single reactor too, but is hidden.
    EXPECT_FALSE(QmlTestHelper::findBelow(heart, "reactionCount")->isVisible());
    ASSERT_NE(QmlTestHelper::findBelow(heart, "reactorAvatar"), nullptr);
    // The expected name is Dave's user id itself, not a display name.
    EXPECT_EQ(QmlTestHelper::findBelow(heart, "reactorAvatar")->property("name").toString(), kDave);
    c.view.saveScreenshot("message_reactions");

    // Tapping the own reaction takes it back; another adds the user's.
    ASSERT_TRUE(c.view.click(thumbs));
    // The tap leads to a redaction later, so the test waits for it to be recorded.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !c.room.redactions.isEmpty(); }));
    // Three events carry the thumbs-up key; the one taken back must be the user's, not Alice's or
    // Carol's.
    EXPECT_EQ(c.room.redactions, QStringList{mine.eventId});
    ASSERT_TRUE(c.view.click(heart));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !c.room.reactions.isEmpty(); }));
    // Recorded as the target event and the key, separated by a space.
    EXPECT_EQ(c.room.reactions, QStringList{"$m1 ❤️"});
    // Donation chips only show.
    ASSERT_TRUE(c.view.click(ever));
    // There is no result to wait for when nothing should happen, so pending events are run once
    // before checking that both counts stayed at one.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.room.reactions.size(), 1);
    EXPECT_EQ(c.room.redactions.size(), 1);
}

TEST(ChatMessageReactionsRow, WithReactionsDisabledTheChipsShowButDoNothing)
{
    // Sets canReply and no other option, so the tap below has to leave the room untouched although
    // the chip is shown.
    Conversation c({text(1, kAlice), reactionEvent("$m1", "👍", kAlice)}, {{"canReply", true}});
    ASSERT_NE(c.root, nullptr);
    ASSERT_TRUE(c.view.waitFor([&] { return c.view.find("reactionChip_👍") != nullptr; }));
    ASSERT_TRUE(c.view.click(c.view.find("reactionChip_👍")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.room.reactions.isEmpty());
    // A message without reactions has no row at all (the fake homeserver
    // knows reactions of $m1 only); opened around it, it asks.
    Conversation plain({text(2, kAlice)}, {}, {}, false);
    ASSERT_TRUE(plain.view.waitFor([&] { return plain.message("$m2") != nullptr; }));
    // Waits until the relations have been requested; before that, a missing row would prove
    // nothing.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return plain.relations.relationRequests == 2; }));
    EXPECT_EQ(plain.view.find("reactionsRow"), nullptr);
}

} // namespace
