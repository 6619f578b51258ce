/*
 * Checks the functions that turn raw user data into the texts and links of a user page: ids,
 * presence, wallet addresses, domain names and the avatar letter. Each function is called with
 * plain values and judged by its result, so the tests share no state and can run in any order.
 * Several tests go through a table of rows, and a trace of the row's input tells which one failed.
 */
#include "RoomUserValues.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;

// The first colon divides the name from the server, so "@u:host:8448" gives "@u" and keeps the
// port in "host:8448". The user name keeps its "@" and the clear form drops it; without a colon
// the server is empty.
TEST(RoomUserValuesTest, UserIdsSplitIntoStandByNameUserNameAndServer)
{
    struct Row {
        QString id, clear, username, server;
    };
    const Row rows[] = {
        {"@alice:host", "alice", "@alice", "host"},
        {"@u:host:8448", "u", "@u", "host:8448"},
        {"@name", "name", "@name", ""},
        {"@", "", "@", ""},
        {"", "", "", ""},
        {"@:host", "", "@", "host"},
        {"plain:host", "plain", "plain", "host"},
        {"@ünï 🙂:hö", "ünï 🙂", "@ünï 🙂", "hö"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(clearUserId(row.id), row.clear);
        const auto parts = splitUserId(row.id);
        EXPECT_EQ(parts.username, row.username);
        EXPECT_EQ(parts.server, row.server);
    }
}

// "online" wins whatever the flag says. For "unavailable" and "offline" a true flag gives
// recently, and "unavailable" with false gives offline. Matching is case-sensitive, so "ONLINE"
// ends as offline like an empty answer.
TEST(RoomUserValuesTest, PresenceAnswersMapToThreeStates)
{
    EXPECT_EQ(statusOfPresence("online", std::nullopt), UserStatus::online);
    EXPECT_EQ(statusOfPresence("online", false), UserStatus::online);
    EXPECT_EQ(statusOfPresence("unavailable", true), UserStatus::recently);
    EXPECT_EQ(statusOfPresence("offline", true), UserStatus::recently);
    EXPECT_EQ(statusOfPresence("unavailable", false), UserStatus::offline);
    EXPECT_EQ(statusOfPresence("", std::nullopt), UserStatus::offline);
    EXPECT_EQ(statusOfPresence("ONLINE", std::nullopt), UserStatus::offline);
}

TEST(RoomUserValuesTest, WalletRowsShortenAddressesAndNameTheirChains)
{
    EXPECT_EQ(shortWalletAddress("abcdef"), "abcdef");
    // Seven characters is the first length that is cut: six from the front and four from the back,
    // which overlap here in "def".
    EXPECT_EQ(shortWalletAddress("abcdefg"), "abcdef...defg");
    EXPECT_EQ(shortWalletAddress("0:1234567890abcdef"), "0:1234...cdef");
    EXPECT_EQ(shortWalletAddress(""), "");

    struct Row {
        UserWalletBlockchain chain;
        QString server, label;
    };
    const QString quest = "quest.example";
    // The quest domain changes the label of an everscale wallet to Venom; an ethereum wallet on
    // the same server keeps its own.
    const Row rows[] = {
        {UserWalletBlockchain::everscale, "host", "Everscale"},
        {UserWalletBlockchain::everscale, "quest.example", "Venom"},
        {UserWalletBlockchain::venom, "host", "Venom"},
        {UserWalletBlockchain::ethereum, "quest.example", "Ethereum"},
        {UserWalletBlockchain::arbitrum, "host", "Arbitrum"},
        {UserWalletBlockchain::bsc, "host", "Binance Smart Chain"},
        {UserWalletBlockchain::tron, "host", "Tron"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(describe(row.chain).toStdString() + " on " + row.server.toStdString());
        EXPECT_EQ(walletLabel(row.chain, row.server, quest), row.label);
    }
    // No quest domain configured: an empty server must not match it.
    EXPECT_EQ(walletLabel(UserWalletBlockchain::everscale, "", ""), "Everscale");
}

TEST(RoomUserValuesTest, DomainLinksEncodeTheNameAsOnePathSegmentOnAWebBase)
{
    const QUrl base("https://ud.example/d");
    EXPECT_TRUE(domainRow("me.ever", base).derararu);
    EXPECT_TRUE(domainRow("me.ever", base).link.isEmpty());

    struct Row {
        QString domain;
        QString link;
    };
    // The name must stay a single path segment: "/", "?" and "#" are escaped, so "a/../b" can't
    // climb out of "/d". The last ending decides, so "me.ever.crypto" links although "me.ever"
    // does not.
    const Row rows[] = {
        {"brad.crypto", "https://ud.example/d/brad.crypto"},
        {"a/../b?x=1#y.x", "https://ud.example/d/a%2F..%2Fb%3Fx%3D1%23y.x"},
        {"ünï code.nft", "https://ud.example/d/%C3%BCn%C3%AF%20code.nft"},
        {"me.ever.crypto", "https://ud.example/d/me.ever.crypto"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.domain.toStdString());
        const auto made = domainRow(row.domain, base);
        EXPECT_FALSE(made.derararu);
        EXPECT_EQ(made.link.toString(QUrl::FullyEncoded), row.link);
        EXPECT_EQ(made.link.host(), "ud.example");
    }
    // Only web addresses link.
    EXPECT_TRUE(domainRow("brad.crypto", QUrl("javascript:alert(1)")).link.isEmpty());
    EXPECT_TRUE(domainRow("brad.crypto", QUrl("file:///etc")).link.isEmpty());
    EXPECT_TRUE(domainRow("brad.crypto", QUrl()).link.isEmpty());
}

TEST(RoomUserValuesTest, TextAvatarTakesTheFirstCharacterAfterAnAtSign)
{
    EXPECT_EQ(avatarInitial("alice"), "A");
    EXPECT_EQ(avatarInitial("@bob:host"), "B");
    EXPECT_EQ(avatarInitial("@"), "@");
    EXPECT_EQ(avatarInitial(""), "");
    // The emoji takes two UTF-16 units, so cutting after one QChar would leave half a character.
    EXPECT_EQ(avatarInitial("🙂x"), "🙂");
}
