// What the profile shows of the server's data: the name, the parts of the
// user id, and which domain rows get a link and which link.

#include "ClientAccountTypes.h"
#include "ProfileValues.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::profile;

// An id without exactly one colon gives empty parts instead of a guess, so one with a port is not
// split. The "@" stays with the user name, and an empty user name before a single colon is
// accepted.
TEST(ProfileValues, TheUserIdSplitsIntoUserNameAndServerOnlyWhenItHasOneColon)
{
    const struct {
        const char *id;
        UserIdParts parts;
    } cases[] = {
        {"@ann:example.org", {"@ann", "example.org"}},
        {"@ann:example.org:8448", {}},
        {"@ann", {}},
        {"", {}},
        {":example.org", {"", "example.org"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitUserId(QString::fromUtf8(c.id)), c.parts) << c.id;
}

// Unlike splitUserId, the fallback still finds "ann" in an id with a port. A given name wins over
// the id and is reduced to one line, with line breaks and tabs turned into spaces.
TEST(ProfileValues, TheShownNameFallsBackToTheLocalPartThenUser)
{
    const auto profile = [](const char *id, const char *name) {
        return std::optional<matrix::Profile>(matrix::Profile{QString::fromUtf8(id), QString::fromUtf8(name), {}});
    };
    const struct {
        std::optional<matrix::Profile> profile;
        QString shown;
    } cases[] = {
        {std::nullopt, "User"},
        {profile("@ann:example.org", ""), "ann"},
        {profile("@ann:example.org:8448", ""), "ann"},
        {profile("@ann:example.org", "Ann Lee"), "Ann Lee"},
        {profile("@ann:example.org", "line\nbreak\u2028and\ttab"), "line break and tab"},
        {profile("@ann:example.org", "\u05e9\u05dc\u05d5\u05dd"), "\u05e9\u05dc\u05d5\u05dd"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownName(c.profile), c.shown);
}

TEST(ProfileValues, HugeTextsAreCutWithoutSplittingACharacter)
{
    const QString huge = QString(300, u'a');
    // The limit counts UTF-16 units: 300 go in, 256 come out.
    EXPECT_EQ(plainLine(huge).size(), 256);
    // U+1F600 is two UTF-16 units; a cut between them drops the half.
    const QString emoji = QString(255, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80");
    // 255 letters and a surrogate pair make 257 units. Cutting at 256 would leave a lone high
    // surrogate, so 255 remain.
    EXPECT_EQ(plainLine(emoji), QString(255, u'a'));
}

TEST(ProfileValues, OnlyDomainLikeNamesUnderAnHttpsPrefixGetALink)
{
    const QUrl prefix(QStringLiteral("https://ud.me/"));
    const struct {
        // The "c" of the third name is written \x63 because a hex escape takes in following hex
        // digits, and a plain "c" would be read as part of \xbc.
        const char *name;
        const char *link; // empty: no link
    } cases[] = {
        {"brad.crypto", "https://ud.me/brad.crypto"},
        {"my-name.x", "https://ud.me/my-name.x"},
        {"b\xc3\xbc\x63her.nft", "https://ud.me/b%C3%BCcher.nft"},
        {"a/b.crypto", ""},
        {"a.crypto?x=1", ""},
        {"a.crypto#top", ""},
        {"../x.crypto", ""},
        {"white space.crypto", ""},
        {"nodot", ""},
        {"-bad.crypto", ""},
        {"bad-.crypto", ""},
        {"a..crypto", ""},
        {"javascript:alert(1).x", ""},
    };
    // An empty QUrl prints as an empty string, so one comparison covers both links and refusals.
    for (const auto &c : cases)
        EXPECT_EQ(domainLink(prefix, QString::fromUtf8(c.name)).toString(QUrl::FullyEncoded), QString::fromUtf8(c.link))
            << c.name;
    // A label of 64 characters is refused; DNS allows 63.
    EXPECT_TRUE(domainLink(prefix, QString(64, u'a') + QStringLiteral(".x")).isEmpty());
}

TEST(ProfileValues, APrefixThatIsNotPlainHttpsGivesNoLinks)
{
    // Besides other schemes, an https prefix is refused when it carries credentials, lacks a host
    // or has a query.
    for (const char *prefix : {"http://ud.me/", "javascript:alert(1)//", "https://user:pw@ud.me/", "https:///path/",
                               "https://ud.me/?q=", "file:///etc/", ""})
        EXPECT_TRUE(domainLink(QUrl(QString::fromUtf8(prefix)), QStringLiteral("brad.crypto")).isEmpty()) << prefix;
    // A prefix without its final slash still links below it.
    EXPECT_EQ(domainLink(QUrl(QStringLiteral("https://ud.me/p")), QStringLiteral("brad.crypto")).toString(),
              QStringLiteral("https://ud.me/p/brad.crypto"));
}

TEST(ProfileValues, EverDomainsAreTitledApartAndNeverLinked)
{
    // A name that gets no link still keeps its row, and the rows keep the order of the names.
    const auto rows = domainRows({QStringLiteral("ann.ever"), QStringLiteral("ann.crypto"), QStringLiteral("a/b.x")},
                                 QUrl(QStringLiteral("https://ud.me/")));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (DomainRow{"ann.ever", true, QUrl()}));
    EXPECT_EQ(rows[1], (DomainRow{"ann.crypto", false, QUrl("https://ud.me/ann.crypto")}));
    EXPECT_EQ(rows[2], (DomainRow{"a/b.x", false, QUrl()}));
}
