// Which account kinds reach a chat member: the registry's chains mapped to
// kinds, the later wallet of a kind winning, and the wallet core's kind kept
// only on the network that matches the recipient's homeserver.

#include "WalletSendKinds.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::sendmanager;
using K = SelectWalletAccountType;
using B = UserWalletBlockchain;

namespace {

struct KindsCase {
    const char *name;
    std::vector<K> self;
    QList<UserWallet> registry;
    QString recipient;
    QString network;
    std::vector<K> expected;
};

// The "bob" of the community cases is on exactly this domain, and the look-alike case puts "evil"
// in front of it, which a plain endsWith would accept.
const QString kVenomDomain = QStringLiteral("venom.example");

void PrintTo(const KindsCase &c, std::ostream *os) { *os << c.name; }

class CommonKinds : public ::testing::TestWithParam<KindsCase> {};

TEST_P(CommonKinds, OffersOnlyTheKindsBothSidesCanUse)
{
    const KindsCase &c = GetParam();
    // The registry list is first reduced to one address for each kind, so the cases cover this
    // mapping together with the choice made by commonKinds.
    const UserAccounts accounts = userAccountsOf(c.registry);
    EXPECT_EQ(commonKinds(c.self, accounts, c.recipient, {c.network, kVenomDomain}), c.expected) << c.name;
}

// The order matters, as vectors are compared element by element: it is the order in which kinds
// are offered.
const std::vector<K> kAll{K::ever, K::ethereum, K::tron};

// The second case lists the registry as tron, ethereum, everscale and still expects ever,
// ethereum, tron, so the sender's list sets the order. In the first case arbitrum and bsc both
// become ethereum, which is offered once. An ever account depends on network and domain together:
// bob on venom.example gets it on "venom" but not on "ever", and on "tycho" it is not offered.
INSTANTIATE_TEST_SUITE_P(
    Table, CommonKinds,
    ::testing::Values(
        KindsCase{"evm chains reach the ethereum account", kAll,
                  {{"0xaaa", B::arbitrum}, {"0xbbb", B::bsc}}, "@bob:example.org", "ever", {K::ethereum}},
        KindsCase{"everything in the sender's order", kAll,
                  {{"T1", B::tron}, {"0xaaa", B::ethereum}, {"0:1", B::everscale}}, "@bob:example.org", "ever", kAll},
        KindsCase{"an everscale wallet is not offered on venom", kAll,
                  {{"0:1", B::everscale}, {"T1", B::tron}}, "@bob:example.org", "venom", {K::tron}},
        KindsCase{"a venom community user is offered ever on venom", kAll,
                  {{"0:1", B::venom}}, "@bob:venom.example", "venom", {K::ever}},
        KindsCase{"a venom community user is not offered ever on everscale", kAll,
                  {{"0:1", B::venom}}, "@bob:venom.example", "ever", {}},
        KindsCase{"a look-alike domain is not the community", kAll,
                  {{"0:1", B::venom}}, "@bob:evilvenom.example", "venom", {}},
        KindsCase{"any other network never offers ever", kAll,
                  {{"0:1", B::everscale}}, "@bob:example.org", "tycho", {}},
        KindsCase{"the sender without an account of a kind", {K::tron},
                  {{"0xaaa", B::ethereum}, {"T1", B::tron}}, "@bob:example.org", "ever", {K::tron}},
        KindsCase{"nobody registered", kAll, {}, "@bob:example.org", "ever", {}},
        KindsCase{"a sender without wallets", {}, {{"T1", B::tron}}, "@bob:example.org", "ever", {}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so "the sender's order"
        // becomes "the_sender_s_order". Two case names that differ only in punctuation would
        // collide.
        std::string name = info.param.name;
        // The cast to unsigned char is required because std::isalnum is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(UserAccounts, TheLaterWalletOfAKindWinsAndUnknownChainsNeverArrive)
{
    // The registry's answer parses unknown chains to nothing, so only known
    // chains reach the map; repeated chains keep the last address.
    const QList<UserWallet> wallets{{"0xfirst", B::ethereum}, {"0xarb", B::arbitrum}, {"0xlast", B::bsc},
                                    {"T1", B::tron},          {"T2", B::tron},        {"0:e", B::everscale},
                                    {"0:v", B::venom}};
    // Ethereum, arbitrum and bsc share one kind, so "0xlast" replaces the two before it. Everscale
    // and venom share ever, so "0:v" replaces "0:e" although the chains differ.
    const UserAccounts accounts = userAccountsOf(wallets);
    EXPECT_EQ(accounts.at(K::ethereum), "0xlast");
    EXPECT_EQ(accounts.at(K::tron), "T2");
    EXPECT_EQ(accounts.at(K::ever), "0:v");
    EXPECT_FALSE(UserWallet::fromJson({{"address", "x"}, {"blockchain", "solana"}}).has_value());
}

TEST(SelfKinds, FollowTheFixedOrderWhateverIsHeld)
{
    // The arguments stand for ever, ethereum and tron in that order; the next two checks, each
    // with a single false, show which is which.
    EXPECT_EQ(selfKinds(true, true, true), kAll);
    EXPECT_EQ(selfKinds(false, true, true), (std::vector<K>{K::ethereum, K::tron}));
    EXPECT_EQ(selfKinds(true, false, true), (std::vector<K>{K::ever, K::tron}));
    EXPECT_TRUE(selfKinds(false, false, false).empty());
}

TEST(UserOnDomain, MatchesTheWholeServerPartOnly)
{
    EXPECT_TRUE(userOnDomain("@a:venom.example", "venom.example"));
    // A subdomain is a different homeserver, so it does not count as the domain.
    EXPECT_FALSE(userOnDomain("@a:x.venom.example", "venom.example"));
    // Without a colon there is no server part, even though the text after the "@" equals the
    // domain.
    EXPECT_FALSE(userOnDomain("@venom.example", "venom.example"));
    // An empty domain matches nobody, so a community domain that was never configured does not
    // take in every user.
    EXPECT_FALSE(userOnDomain("@a:venom.example", ""));
}

} // namespace
