// The seed list built from the stored keys, accounts, hidden and external
// lists, and the diff between two lists: where external and hidden
// accounts land, name order, unsound stored data, and what a deleted or
// added seed, key or account puts into the diff and in which order.
#include "hub/SeedListChanges.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace walletcore::keystore;
using walletcore::Address;
using walletcore::AssetsList;
using walletcore::PublicKey;

// All 64 characters are the same, so one of them is enough to tell two keys or addresses apart.
// layout() and names() rely on this when they print just the first or last character.
QString hex(char c) { return QString(64, QLatin1Char(c)); }
PublicKey key(char c) { return PublicKey(hex(c)); }
Address address(char c) { return Address(QStringLiteral("0:") + hex(c)); }

// Which seed a key belongs to is decided by the second argument: entry('a', 'a') is the master key
// of seed a, and entry('b', 'a', 1) is a further key of that seed with account id 1. A master key
// gets the same signer name as a derived one.
KeyStoreEntry entry(char publicKey, char master, int accountId = 0)
{
    return KeyStoreEntry{QString::fromLatin1(signer_names::derived), QString(), hex(publicKey), hex(master),
                         accountId};
}

// The owner becomes the wallet's public key, which is the key the account is filed under unless an
// external list says otherwise. Two calls with the same addr describe the same account, whatever
// their names and owners.
AssetsList account(const char *name, char owner, char addr)
{
    AssetsList a;
    a.name = QString::fromUtf8(name);
    a.tonWallet.address = address(addr);
    a.tonWallet.publicKey = key(owner);
    a.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    return a;
}

// "key:address[flags]" for each account of every key, seed by seed; flags
// are e (external) and h (hidden).
QStringList layout(const SeedList &list)
{
    QStringList out;
    for (const SeedKey &k : list.allKeys()) {
        // Walks accounts rather than displayAccounts(), so that hidden accounts show up in the
        // text and their flag can be checked.
        QString line = k.key.publicKey.left(1) + u':';
        for (const KeyAccount &a : k.accountList.accounts) {
            line += a.name() + u'=' + a.address().toRaw().right(1);
            if (a.isExternal)
                line += u'e';
            if (a.isHidden)
                line += u'h';
            line += u' ';
        }
        // Trimming drops the space after the last account, so a key without accounts gives exactly
        // "b:" and a filled one "a:x=1 y=2h".
        out << line.trimmed();
    }
    return out;
}

// The three overloads keep the order of the diff and do not sort, so comparing their result checks
// the order of the items as well as which ones are there.
QStringList names(const std::vector<KeyAccountBase> &accounts)
{
    QStringList out;
    for (const auto &a : accounts)
        out << a.account.name;
    return out;
}
QStringList names(const std::vector<SeedKeyBase> &keys)
{
    QStringList out;
    for (const auto &k : keys)
        out << k.key.publicKey.left(1);
    return out;
}
QStringList names(const std::vector<SeedBase> &seeds)
{
    QStringList out;
    for (const auto &s : seeds)
        out << s.publicKey.publicKey().left(1);
    return out;
}

// Every case builds from the same three keys and varies the stored accounts, the external lists
// and the hidden addresses. The whole layout is compared, so an account that turns up under a
// second key fails a case just as a missing one does.
TEST(SeedListBuildTest, AccountsLandUnderTheirKeysExternalHiddenAndSorted)
{
    // Seed a with keys a (master) and b; seed c with key c alone.
    const std::vector<KeyStoreEntry> keys{entry('a', 'a'), entry('b', 'a', 1), entry('c', 'c')};
    struct Case {
        const char *what;
        std::vector<AssetsList> accounts;
        ExternalAccountsMap external;
        std::vector<Address> hidden;
        QStringList expected;
    };
    // Some inputs are there to have no effect: hidden address 9 matches no stored account, and key
    // f is not in the keystore. In the sorting case the code units are B = 0x42, a = 0x61 and b =
    // 0x62, where an order that ignores case would put a first.
    const Case cases[] = {
        {"a key without accounts has an empty list", {}, {}, {}, {"a:", "b:", "c:"}},
        {"names sort by code unit: B before a before b",
         {account("b", 'a', '1'), account("a", 'a', '2'), account("B", 'a', '3')},
         {},
         {},
         {"a:B=3 a=2 b=1", "b:", "c:"}},
        {"an account listed as external by b is only under b",
         {account("x", 'a', '1')},
         {{key('b'), {address('1')}}},
         {},
         {"a:", "b:x=1e", "c:"}},
        {"listed by b and c it is under both",
         {account("x", 'a', '1')},
         {{key('b'), {address('1')}}, {key('c'), {address('1')}}},
         {},
         {"a:", "b:x=1e", "c:x=1e"}},
        {"a hidden account stays in its list, flagged",
         {account("x", 'a', '1'), account("y", 'a', '2')},
         {},
         {address('2'), address('9')},
         {"a:x=1 y=2h", "b:", "c:"}},
        {"an external list of an unknown key leaves the account at home",
         {account("x", 'a', '1')},
         {{key('f'), {address('1')}}},
         {},
         {"a:x=1", "b:", "c:"}},
        {"an account stored twice counts once, the first",
         {account("x", 'a', '1'), account("again", 'b', '1')},
         {},
         {},
         {"a:x=1", "b:", "c:"}},
        {"accounts of keys not in the keystore are left out", {account("x", 'e', '1')}, {}, {}, {"a:", "b:", "c:"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SeedList list = buildSeeds(c.accounts, keys, c.external, c.hidden, {});
        EXPECT_EQ(layout(list), c.expected);
    }
}

// Key a is stored twice on purpose: three entries must give two keys and one seed. Account x is
// hidden and y is not, so the full list and the displayed list differ by one.
TEST(SeedListBuildTest, HiddenAccountsAreLeftOutOfTheDisplayedOnesOnlyAndDuplicateKeysCountOnce)
{
    const SeedList list = buildSeeds({account("x", 'a', '1'), account("y", 'a', '2')},
                                     {entry('a', 'a'), entry('a', 'a'), entry('b', 'a', 1)}, {}, {address('1')},
                                     {{key('a'), SeedMetadata{QStringLiteral("Savings"), 1, SeedAddType::create}}});
    // The size is asserted, not just expected, because the lines below index the first seed.
    ASSERT_EQ(list.seeds().size(), 1u);
    EXPECT_EQ(list.seeds()[0].name(), QStringLiteral("Savings"));
    EXPECT_EQ(list.allKeys().size(), 2u);
    // Both accounts carry owner a, the master key, so they sit in the master key's list and key b
    // stays empty.
    const AccountList &accounts = list.seeds()[0].masterKey.accountList;
    EXPECT_EQ(accounts.accounts.size(), 2u);
    ASSERT_EQ(accounts.displayAccounts().size(), 1u);
    EXPECT_EQ(accounts.displayAccounts()[0].name(), QStringLiteral("y"));
}

// Every test here diffs lists that vary one common base: seed a with keys a and b, and seed c with
// key c. Account names spell the owning key and a number, so b1 in an expected list can be traced
// to key b at once.
class SeedListChangesTest : public ::testing::Test {
protected:
    const std::vector<KeyStoreEntry> twoSeeds{entry('a', 'a'), entry('b', 'a', 1), entry('c', 'c')};
    const std::vector<AssetsList> accounts{account("a1", 'a', '1'), account("a2", 'a', '2'), account("b1", 'b', '3'),
                                           account("c1", 'c', '4')};

    // Takes the keys first and gives the rarely used inputs defaults. Mind the order when changing
    // it: buildSeeds wants accounts, keys, external, hidden, metadata.
    SeedList build(const std::vector<KeyStoreEntry> &keys, const std::vector<AssetsList> &stored,
                   const std::vector<Address> &hidden = {}, const SeedMetaMap &meta = {},
                   const ExternalAccountsMap &external = {}) const
    {
        return buildSeeds(stored, keys, external, hidden, meta);
    }
};

TEST_F(SeedListChangesTest, ADeletedSeedBringsAllItsKeysMasterFirstAndAllTheirAccounts)
{
    const SeedList before = build(twoSeeds, accounts);
    // The stored accounts stay the same and just the keys of seed a go. Its accounts must still be
    // reported as deleted, since an account without a key in the keystore has no place in the
    // built list.
    const SeedList after = build({entry('c', 'c')}, accounts);
    const SeedListDiffChange diff = findChanges(before, after);
    EXPECT_EQ(names(diff.deletedSeeds), QStringList({"a"}));
    EXPECT_EQ(names(diff.deletedKeys), QStringList({"a", "b"}));
    EXPECT_EQ(names(diff.deletedAccounts), QStringList({"a1", "a2", "b1"}));
    EXPECT_TRUE(diff.addedSeeds.empty() && diff.addedKeys.empty() && diff.addedAccounts.empty());

    // Swapping the arguments must turn every deletion into an addition in the same order, with
    // nothing left on the deleted side.
    const SeedListDiffChange back = findChanges(after, before);
    EXPECT_EQ(names(back.addedSeeds), QStringList({"a"}));
    EXPECT_EQ(names(back.addedKeys), QStringList({"a", "b"}));
    EXPECT_EQ(names(back.addedAccounts), QStringList({"a1", "a2", "b1"}));
    EXPECT_TRUE(back.deletedSeeds.empty() && back.deletedKeys.empty() && back.deletedAccounts.empty());
}

TEST_F(SeedListChangesTest, ChangesInsideAKeptSeed)
{
    const SeedList base = build(twoSeeds, accounts);
    struct Case {
        const char *what;
        SeedList after;
        QStringList deletedKeys, addedKeys, deletedAccounts, addedAccounts;
    };
    std::vector<AssetsList> withNew = accounts;
    withNew.push_back(account("a3", 'a', '5'));
    std::vector<AssetsList> renamed = accounts;
    // The address is unchanged, and so the account counts as the same one even though its stored
    // name differs.
    renamed[0].name = QStringLiteral("renamed");
    // In the derived key case b1 is still stored but vanishes along with key b. In the last case
    // account 1 is listed as external by key a, its own owner, so it stays under the same key and
    // just its flag changes.
    const Case cases[] = {
        {"nothing changed", build(twoSeeds, accounts), {}, {}, {}, {}},
        {"an account added", build(twoSeeds, withNew), {}, {}, {}, {"a3"}},
        {"an account removed", build(twoSeeds, {accounts[0], accounts[2], accounts[3]}), {}, {}, {"a2"}, {}},
        {"a derived key removed with its account",
         build({entry('a', 'a'), entry('c', 'c')}, accounts),
         {"b"},
         {},
         {"b1"},
         {}},
        {"renamed, hidden, seed named or turned external: no change",
         build(twoSeeds, renamed, {address('2')}, {{key('a'), SeedMetadata{QStringLiteral("N"), 0, std::nullopt}}},
               {{key('a'), {address('1')}}}),
         {},
         {},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SeedListDiffChange diff = findChanges(base, c.after);
        // Both master keys survive in every case, so a change to keys or accounts must not be
        // reported as a change of seeds.
        EXPECT_TRUE(diff.deletedSeeds.empty() && diff.addedSeeds.empty());
        EXPECT_EQ(names(diff.deletedKeys), c.deletedKeys);
        EXPECT_EQ(names(diff.addedKeys), c.addedKeys);
        EXPECT_EQ(names(diff.deletedAccounts), c.deletedAccounts);
        EXPECT_EQ(names(diff.addedAccounts), c.addedAccounts);
    }
}

TEST_F(SeedListChangesTest, LaterStepsComeFirstAndEachValueOnce)
{
    // Seed a loses account a2 while seed e arrives with its own account: the
    // account change (a later step) is listed before the new seed's account.
    const SeedList before = build(twoSeeds, accounts);
    std::vector<KeyStoreEntry> keys = twoSeeds;
    keys.push_back(entry('e', 'e'));
    // Leaves out accounts[1], which is a2, and stores e1 before a9. The expected order a9, e1
    // therefore cannot come from the order of storage.
    std::vector<AssetsList> after = {accounts[0], accounts[2], accounts[3], account("e1", 'e', '6'),
                                     account("a9", 'a', '7')};
    const SeedListDiffChange diff = findChanges(before, build(keys, after));
    EXPECT_EQ(names(diff.addedSeeds), QStringList({"e"}));
    EXPECT_EQ(names(diff.addedAccounts), QStringList({"a9", "e1"}));
    EXPECT_EQ(names(diff.deletedAccounts), QStringList({"a2"}));

    // expandList: the given diffs' items first, in order, then this diff's
    // items not yet there; equal values once.
    const SeedList list = build(twoSeeds, accounts);
    // These are references into list, which has to outlive them. Name order puts a1 at index 0 and
    // a2 at index 1, and seed c follows seed a.
    const KeyAccount &a1 = list.seeds()[0].masterKey.accountList.accounts[0];
    const KeyAccount &a2 = list.seeds()[0].masterKey.accountList.accounts[1];
    const KeyAccount &c1 = list.seeds()[1].masterKey.accountList.accounts[0];
    // With false the account goes into addedAccounts. The argument's items come first, so own
    // holds c1, then a1.
    const SeedListDiffChange own = SeedListDiffChange::fromAccount(a1, false).expandList(
        {SeedListDiffChange::fromAccount(c1, false)});
    // The given diffs contribute a2 and a1, and the second a2 is dropped. From own (c1, a1) just
    // c1 is new, which gives a2, a1, c1.
    const SeedListDiffChange merged = own.expandList(
        {SeedListDiffChange::fromAccount(a2, false), SeedListDiffChange::fromAccount(a1, false),
         SeedListDiffChange::fromAccount(a2, false)});
    EXPECT_EQ(names(merged.addedAccounts), QStringList({"a2", "a1", "c1"}));
    EXPECT_TRUE(SeedListDiffChange{}.expandList({}).isEmpty());
}

} // namespace
} // namespace quelt::kestrom
