// Which screen the send popup shows for each state of the flow, and what
// the state hands it.

#include "SendEverFixtures.h"

#include <WalletSendEverScreens.h>

#include <gtest/gtest.h>

#include <QVariantList>

namespace quelt::test {
namespace {

using namespace sendever;

// Joins each row of a details screen into "title: value", in row order, so a test can compare a
// whole table with one QStringList. A key that is absent turns into an empty string, so a row
// without a value ends in ": ", and props without "rows" give an empty list.
QStringList rowTexts(const QVariantMap &props)
{
    QStringList out;
    // toList() returns its list by value and the loop keeps that list alive, so the temporary
    // QVariant from value() may go before the first row is read.
    for (const QVariant &row : props.value(QStringLiteral("rows")).toList()) {
        const QVariantMap r = row.toMap();
        out << r.value(QStringLiteral("title")).toString() + QStringLiteral(": ") + r.value(QStringLiteral("value")).toString();
    }
    return out;
}

// Returns the zero-based positions of the rows flagged copyable; a row without the flag counts as
// not copyable. Comparing the full list proves two things at once: the expected row has the flag
// and no other row does.
QList<int> copyableRows(const QVariantMap &props)
{
    QList<int> out;
    const QVariantList rows = props.value(QStringLiteral("rows")).toList();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].toMap().value(QStringLiteral("copyable")).toBool())
            out << i;
    return out;
}

// Runs screenFor over a table of states and compares the screen's name and the listed props. Props
// that a row leaves out are not compared, so rows with an empty map, such as "sending", check the
// name alone.
TEST(WalletSendEverScreens, EveryStateHasItsScreen)
{
    // The failure is built from an exception_ptr, so nothing has to be thrown here. The table
    // expects it as "Insufficient funds" in the form's error, for a token and for an NFT alike.
    const WalletSendFailure refused = WalletSendFailure::of(
        std::make_exception_ptr(WalletSendException(WalletSendExceptionType::insufficientFunds)));
    const WalletSendFailure aborted = WalletSendFailure::ofText(QStringLiteral("Transaction aborted"));
    const WalletSendFailure offline = WalletSendFailure::of(std::make_exception_ptr(
        WalletSendNetworkFailed(WalletSendNetworkFailed::Kind::unreachable, QStringLiteral("Everscale"))));
    // The network name given to the exception above must turn up inside this sentence. The same
    // words are expected in two places: as the description of the error screen and as the error of
    // the form.
    const QString offlineWords =
        QStringLiteral("The Everscale network cannot be reached. Check your connection and try again.");
    const Nft punk = nft('b', QStringLiteral("Punk #1"), QStringLiteral("https://pictures.example.org/1.png"));
    struct Case {
        const char *name;
        WalletSendState state;
        const char *screen;
        QVariantMap props; // the ones checked
    };
    // The order of the first rows matters: cases[0] and cases[2] are read by index after the loop,
    // so put new rows behind them. Expected values must have the type the screen hands out, such
    // as a bool for "loading" and a string for "amount".
    const std::vector<Case> cases{
        {"start", state::Initial{}, "init",
         {{"loading", false}, {"tab", "coins"}, {"amount", ""}, {"comment", ""}, {"error", ""}, {"hasToken", false}}},
        {"back from a token", state::Initial{qubeToken(), std::nullopt, std::nullopt, QStringLiteral("5"), QStringLiteral("hi")},
         "init", {{"tab", "coins"}, {"amount", "5"}, {"comment", "hi"}, {"hasToken", true}}},
        {"NFT chosen", state::Initial{std::nullopt, WalletTabItem::nft, punk, std::nullopt, std::nullopt}, "init",
         {{"tab", "nft"}, {"loading", false}}},
        {"choosing a token", state::SelectToken{std::nullopt, QStringLiteral("1"), QStringLiteral("c")}, "selectToken",
         {{"amount", "1"}, {"comment", "c"}}},
        {"collections", state::SelectNftCollection{collections()}, "selectNftCollection", {{"title", "NFT collection"}}},
        {"one collection", state::SelectNft{collections(), collections()[0]}, "selectNft", {{"title", "Select NFT"}}},
        {"preparing", state::PreparingToken{std::nullopt, QStringLiteral("1"), QStringLiteral("c")}, "init",
         {{"loading", true}, {"tab", "coins"}, {"amount", "1"}, {"error", ""}}},
        {"refused", state::PreparingTokenError{qubeToken(), QStringLiteral("9"), QStringLiteral("c"), refused}, "init",
         {{"loading", false}, {"tab", "coins"}, {"amount", "9"}, {"error", "Insufficient funds"}, {"hasToken", true}}},
        {"preparing an NFT", state::PreparingNft{punk}, "init", {{"loading", true}, {"tab", "nft"}}},
        {"NFT refused", state::PreparingNftError{punk, refused}, "init",
         {{"loading", false}, {"tab", "nft"}, {"error", "Insufficient funds"}}},
        {"coin details",
         state::DetailsTon{address('1'), BigInt(1'500'000'000), money("1500000000", ever()), BigInt(12'345'678),
                           money("12345678", ever()), money("100000000", ever()), nullptr, address('1'),
                           QStringLiteral("<b>lunch</b>")},
         "details", {}},
        {"token details",
         state::DetailsToken{address('1'), qubeToken(), BigInt(500'000'000), money("2500000", qube()), BigInt(20'000'000),
                             money("20000000", ever()), money("1000000", qube()), qube(), nullptr, address('9'),
                             QString()},
         "details", {}},
        {"NFT details",
         state::DetailsNft{nft('c', std::nullopt), money("30000000", ever()), address('1'), address('8'), nullptr,
                           BigInt(1'000'000'000), money("1000000000", ever()), QStringLiteral("venom")},
         "nftDetails", {}},
        {"sending", state::Process{}, "process", {}},
        {"sent",
         state::SuccessToken{Transaction{}, money("1", ever()), QStringLiteral("ever"), std::nullopt, QString(), QString()},
         "success", {}},
        {"NFT sent", state::SuccessNft{punk, Transaction{}, QStringLiteral("ever")}, "success", {}},
        {"failed", state::Error{aborted}, "error", {{"description", "Transaction aborted"}}},
        {"failed offline", state::Error{offline}, "error", {{"description", offlineWords}}},
        {"refused offline", state::PreparingTokenError{std::nullopt, QStringLiteral("1"), QString(), offline}, "init",
         {{"error", offlineWords}}},
    };
    // Every member of the state union is covered.
    std::set<size_t> members;
    // index() is the position of the held alternative in the variant, and the set keeps each one
    // once. The three Initial rows therefore count as one, and the 19 rows come to 15 members.
    for (const Case &c : cases)
        members.insert(c.state.index());
    // The right side is fixed by the type, so a state added to the union fails here until the
    // table has a row for it.
    EXPECT_EQ(members.size(), std::variant_size_v<WalletSendState>);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WalletSendScreen screen = screenFor(c.state);
        EXPECT_EQ(screen.name, QString::fromLatin1(c.screen));
        // The walk goes over the expected props, not the screen's, so a screen may carry more keys
        // than its row names.
        for (auto it = c.props.begin(); it != c.props.end(); ++it)
            EXPECT_EQ(screen.props.value(it.key()), it.value()) << it.key().toStdString();
    }

    // The NFT of a form and of a preparation travels with the screen.
    EXPECT_EQ(screenFor(cases[2].state).props.value(QStringLiteral("nft")).toMap().value(QStringLiteral("name")),
              QStringLiteral("Punk #1"));
    // Asks for the key itself, because value() would return an invalid QVariant for an absent key
    // and hide the difference from an empty entry.
    EXPECT_FALSE(screenFor(cases[0].state).props.contains(QStringLiteral("nft")));
}

TEST(WalletSendEverScreens, DetailsRowsShowAmountsFeesWithTildeAndTheWholeRecipient)
{
    const QString recipient = address('1').address();
    // Amounts are given in the smallest unit, and EVER has nine decimals: 1500000000 reads 1.5,
    // 12345678 reads 0.012345678 and 100000000 reads 0.1.
    const WalletSendState coin = state::DetailsTon{address('1'), BigInt(1'500'000'000), money("1500000000", ever()),
                                                   BigInt(12'345'678), money("12345678", ever()),
                                                   money("100000000", ever()), nullptr, address('1'),
                                                   QStringLiteral("<b>lunch</b>")};
    // The whole list is compared, so the order of the rows counts too. The tags in the comment
    // must come back character for character.
    EXPECT_EQ(rowTexts(screenFor(coin).props),
              (QStringList{QStringLiteral("Amount: 1.5 EVER"), QStringLiteral("Blockchain fee: ~0.012345678 EVER"),
                           QStringLiteral("Service charge: ~0.1 EVER"), QStringLiteral("Recipient: ") + recipient,
                           QStringLiteral("Comment: <b>lunch</b>")}));
    // Only the recipient's row is copyable.
    EXPECT_EQ(copyableRows(screenFor(coin).props), QList<int>{3});
    // The comment row is the large one.
    EXPECT_TRUE(screenFor(coin).props.value(QStringLiteral("rows")).toList().last().toMap().value(QStringLiteral("large")).toBool());

    // A token: its amount in its currency, the service charge in the
    // token's currency when the flow says so, the fee always native.
    const WalletSendState token = state::DetailsToken{address('1'), qubeToken(), BigInt(500'000'000),
                                                      money("2500000", qube()), BigInt(20'000'000),
                                                      money("20000000", ever()), money("1000000", qube()), qube(),
                                                      nullptr, address('9'), QString()};
    // Only the first three rows are checked below. value() gives an empty string for a row that is
    // absent, so a short table fails the comparison instead of reading past the end.
    const QStringList tokenRows = rowTexts(screenFor(token).props);
    // QUBE has six decimals, so 2500000 reads 2.5; with EVER's nine it would read 0.0025.
    EXPECT_EQ(tokenRows.value(0), QStringLiteral("Amount: 2.5 QUBE"));
    EXPECT_EQ(tokenRows.value(1), QStringLiteral("Blockchain fee: ~0.02 EVER"));
    // 1000000 in QUBE's six decimals is 1, with no trailing zeros.
    EXPECT_EQ(tokenRows.value(2), QStringLiteral("Service charge: ~1 QUBE"));

    // A network that takes no service fee shows no service charge.
    const WalletSendState free = state::DetailsTon{address('1'), BigInt(1'500'000'000), money("1500000000", ever()),
                                                   BigInt(12'345'678), money("12345678", ever()), money("0", ever()),
                                                   nullptr, address('1'), QString()};
    // A charge of zero drops its row altogether rather than showing "~0 EVER", while an empty
    // comment keeps its row with nothing after the colon.
    EXPECT_EQ(rowTexts(screenFor(free).props),
              (QStringList{QStringLiteral("Amount: 1.5 EVER"), QStringLiteral("Blockchain fee: ~0.012345678 EVER"),
                           QStringLiteral("Recipient: ") + recipient, QStringLiteral("Comment: ")}));
    // Without the charge row the recipient moves from position 3 to 2, and the copyable flag has
    // to move with it.
    EXPECT_EQ(copyableRows(screenFor(free).props), QList<int>{2});

    // An NFT without a name shows its address's short form; the network
    // upper-cased; the reserved amount without "~".
    const WalletSendState nftDetails = state::DetailsNft{nft('c', std::nullopt), money("30000000", ever()), address('1'),
                                                         address('8'), nullptr, BigInt(1'000'000'000),
                                                         money("1000000000", ever()), QStringLiteral("venom")};
    // The state holds address('1') and address('8'); the recipient row must show the first, in
    // full. 30000000 reads 0.03 and 1000000000 reads 1.
    EXPECT_EQ(rowTexts(screenFor(nftDetails).props),
              (QStringList{QStringLiteral("Network: VENOM"), QStringLiteral("Reserved amount: 1 EVER"),
                           QStringLiteral("NFT: ") + address('c').toEllipseString(),
                           QStringLiteral("Blockchain fee: ~0.03 EVER"), QStringLiteral("Recipient: ") + recipient}));
    // The NFT row at position 2 also shows an address, but only the recipient at position 4 can be
    // copied.
    EXPECT_EQ(copyableRows(screenFor(nftDetails).props), QList<int>{4});
}

// Both grids hand over their tiles under "items", in the order the state lists them. Names pass
// through unchanged, tags included.
TEST(WalletSendEverScreens, GridsListCollectionsThenTheirNftsWithEmptyCaptionsForNamelessOnes)
{
    const QVariantList collectionTiles =
        screenFor(state::SelectNftCollection{collections()}).props.value(QStringLiteral("items")).toList();
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run when
    // a tile is missing.
    ASSERT_EQ(collectionTiles.size(), 2);
    EXPECT_EQ(collectionTiles[0].toMap().value(QStringLiteral("name")), QStringLiteral("Punks <b>"));
    EXPECT_EQ(collectionTiles[1].toMap().value(QStringLiteral("name")), QStringLiteral("Cats"));

    const QVariantList nftTiles =
        screenFor(state::SelectNft{collections(), collections()[0]}).props.value(QStringLiteral("items")).toList();
    ASSERT_EQ(nftTiles.size(), 2);
    EXPECT_EQ(nftTiles[0].toMap().value(QStringLiteral("name")), QStringLiteral("Punk #1"));
    // A nameless NFT has an empty caption here, unlike the details table, which falls back to the
    // short form of its address.
    EXPECT_EQ(nftTiles[1].toMap().value(QStringLiteral("name")), QString());

    // A state without collections still has its screen, with no tiles in it.
    EXPECT_TRUE(screenFor(state::SelectNftCollection{}).props.value(QStringLiteral("items")).toList().isEmpty());
}

} // namespace
} // namespace quelt::test
