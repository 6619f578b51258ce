// In-app links and Matrix permalinks: what each link opens, and which links
// are handed to the system.

#include "Await.h"
#include "DeepLinkHosts.h"
#include "DeepLinksManager.h"
#include "LaunchUrlManager.h"
#include "LinkSettings.h"
#include "QtGTestPrinters.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using quelt::test::await;

namespace {

// Every call the managers make, as one line each, in order.
struct Journal {
    // All fakes of a test write here through a reference, so the order of calls across them is
    // kept. Tests compare the whole list, so an unexpected extra call fails them as well.
    QStringList lines;
};

class FakeChats final : public IChatListRows {
public:
    // Set directly by the fixture; chatRows hands out the current content at each call.
    QList<ChatListRow> rows;
    QList<ChatListRow> chatRows() const override { return rows; }
};

class FakeChatsNavigation final : public IChatsNavigation {
public:
    explicit FakeChatsNavigation(Journal &journal) : m_journal(journal) {}
    // Makes navigateToRemoteUser throw after it has written its line.
    bool failRemoteUser = false;
    // Arguments of these coroutines come by value, so the coroutine frame owns them even if the
    // caller's objects are gone.
    QCoro::Task<> navigateToLocalChat(ChatListRow row) override
    {
        // The room id shows which row was picked, also when the link named the room by its alias.
        m_journal.lines << "local " + row.roomId;
        co_return;
    }
    QCoro::Task<> navigateToRemoteGroup(QString roomIdOrAlias, bool replace) override
    {
        // The bool is formatted as a number, so expected lines read replace=1 or replace=0.
        m_journal.lines << QStringLiteral("remote group %1 replace=%2").arg(roomIdOrAlias).arg(replace);
        co_return;
    }
    QCoro::Task<> navigateToRemoteUser(QString userId, bool replace) override
    {
        // Written before the throw, so a failing navigation still shows that it was asked for.
        m_journal.lines << QStringLiteral("remote user %1 replace=%2").arg(userId).arg(replace);
        if (failRemoteUser)
            throw std::runtime_error("no such user");
        co_return;
    }

private:
    Journal &m_journal;
};

class FakeNavigator final : public ILinkNavigator {
public:
    explicit FakeNavigator(Journal &journal) : m_journal(journal) {}
    void pushNamed(const QString &name, const QVariant &args) override
    {
        const auto userId = args.toMap().value(QStringLiteral("userId")).toString();
        // The user id is added only when the arguments carry one; "push orvane_welcome_screen"
        // therefore also says that no user was passed.
        m_journal.lines << "push " + name + (userId.isEmpty() ? QString() : " " + userId);
    }
    void pushNamedAboveFirst(const QString &name, const QVariant &) override
    {
        // The arguments are not recorded; the different wording is what tells a replacing push
        // from a plain one.
        m_journal.lines << "push above first " + name;
    }

private:
    Journal &m_journal;
};

class FakeOpener final : public IUrlOpener {
public:
    explicit FakeOpener(Journal &journal) : m_journal(journal) {}
    // What the system is said to report for an opened address; false plays a failure.
    bool answer = true;
    bool openUrl(const QUrl &url) override
    {
        // The line is written whatever the answer, so a refused address still counts as handed
        // over. toString gives the parsed form, with the host in lower case.
        m_journal.lines << "system " + url.toString();
        return answer;
    }

private:
    Journal &m_journal;
};

// The manager is given no user id of its own; in this fixture the id appears only in the row of
// the saved chat.
const QString kOwn = QStringLiteral("@me:example.org");

class DeepLinks : public ::testing::Test {
protected:
    // The rows are filled after m_manager has been built, so they are seen only because the
    // manager asks for them when it handles a link.
    DeepLinks()
    {
        m_chats.rows = {
            {"!general:example.org", "#general:example.org", "", false, false},
            {"!saved:example.org", "", kOwn, true, true},
            {"!bob:example.org", "", "@bob:example.org", true, false},
            // A group whose alias looks like a partner id must not count as a direct chat.
            {"!group:example.org", "", "@dave:example.org", false, false},
        };
    }

    // Must stay the first member: the fakes below bind to it in their initialisers, and members
    // are initialised in the order they are declared. The manager comes last for the same reason.
    Journal m_journal;
    FakeChats m_chats;
    FakeChatsNavigation m_chatsNavigation{m_journal};
    FakeNavigator m_navigator{m_journal};
    // No hosts are passed, so the defaults apply: matrix.to, app.quelt.chat and quelt.chat, as the
    // link table shows.
    DeepLinksManager m_manager{m_chats, m_chatsNavigation, m_navigator};
};

struct LinkCase {
    // Becomes part of the test's name, so it must be unique and consist of letters, digits or
    // underscores.
    const char *name;
    // GoogleTest finds this through the argument's type and prints the link for a failing case
    // instead of the struct's raw bytes.
    friend void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.link; }
    const char *link;
    bool replace;
    // The expected result of handleLink; false means the link is not one of ours and left for the
    // caller to deal with.
    bool handled;
    const char *opened; // the journal line, empty when nothing happens
};

// Links pass through host check, decoding and lookup. For example %23general%3Aexample.org decodes
// to #general:example.org, which is the alias of the first row, so the journal gets "local
// !general:example.org". A room or alias without a row is joined with replace=1 even when the
// caller passed false, while a user without a direct chat keeps the caller's value: carol gives 0,
// dave 1. Hosts are compared as written, so upper case is refused, and a permalink inside another
// address's path or query does not count.
const LinkCase kLinkCases[] = {
    {"AppLinkPushes", "https://quelt.chat/#/orvane", false, true, "push orvane_welcome_screen"},
    {"AppLinkQueryIgnored", "https://quelt.chat/#/orvane_welcome?from=mail", false, true,
     "push orvane_welcome_screen"},
    {"AppLinkReplaceKeepsFirstRoute", "https://quelt.chat/#/quelt_matrix_dev_logs", true, true,
     "push above first quelt_matrix_logs"},
    {"AppLinkHtmlTestScreen", "https://quelt.chat/#/test_custom_html_message", false, true,
     "push test_custom_html_message"},
    {"AppLinkWithFurtherSegmentIsNoLink", "https://quelt.chat/#/orvane/tasks", false, false, ""},
    {"JoinedRoomOpensLocally", "https://matrix.to/#/!general:example.org", false, true, "local !general:example.org"},
    {"WebAppLinkOpensLocally", "https://app.quelt.chat/#/!general:example.org?via=example.org", false, true,
     "local !general:example.org"},
    {"AppHostRoomLinkOpensLocally", "https://quelt.chat/#/!general:example.org", false, true,
     "local !general:example.org"},
    {"UnknownRoomAlwaysReplaces", "https://matrix.to/#/!elsewhere:example.net", false, true,
     "remote group !elsewhere:example.net replace=1"},
    {"EventPermalinkIsTakenWholeAsRoom", "https://matrix.to/#/!general:example.org/$event", false, true,
     "remote group !general:example.org/$event replace=1"},
    {"EncodedAliasOpensLocally", "https://matrix.to/#/%23general%3Aexample.org", false, true,
     "local !general:example.org"},
    {"RawAliasOpensLocally", "https://matrix.to/#/#general:example.org", false, true, "local !general:example.org"},
    {"UnknownAliasJoins", "https://matrix.to/#/%23other%3Aexample.net?via=example.net", false, true,
     "remote group #other:example.net replace=1"},
    {"OwnUserOpensSettings", "https://matrix.to/#/%40me%3Aexample.org", false, true,
     "push above first settings_screen"},
    {"DirectPartnerOpensUserScreen", "https://matrix.to/#/@bob:example.org", true, true,
     "push room_user_screen @bob:example.org"},
    {"UserWithoutDirectChatStartsOne", "https://matrix.to/#/@carol:example.org", false, true,
     "remote user @carol:example.org replace=0"},
    {"GroupPartnerFieldIsNotADirectChat", "https://matrix.to/#/@dave:example.org", true, true,
     "remote user @dave:example.org replace=1"},
    {"UpperCaseHostIsForeign", "https://MATRIX.TO/#/!general:example.org", false, false, ""},
    {"UpperCaseAppHostIsForeign", "https://Quelt.chat/#/orvane", false, false, ""},
    {"PermalinkInQueryIsForeign", "https://evil.example/?next=https://matrix.to/#/!general:example.org", false,
     false, ""},
    {"PermalinkInPathIsForeign", "https://evil.example/https://matrix.to/#/%23general%3Aexample.org", false, false,
     ""},
    {"LookalikeHostIsForeign", "https://matrixxto/#/!general:example.org", false, false, ""},
    {"PlainHttpIsForeign", "http://matrix.to/#/!general:example.org", false, false, ""},
    {"NoSigilIsNoTarget", "https://matrix.to/#/general", false, false, ""},
    {"EmptyTargetIsNoLink", "https://matrix.to/#/?via=x", false, false, ""},
    {"EmptyLink", "", false, false, ""},
    {"OrdinaryWebPage", "https://example.com/page", false, false, ""},
};

// Each table entry gets a fixture of its own, so every case starts with an empty journal.
class DeepLinkTable : public DeepLinks, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(DeepLinkTable, OpensWhatTheLinkPointsAt)
{
    const auto &c = GetParam();
    EXPECT_EQ(await(m_manager.handleLink(QString::fromUtf8(c.link), c.replace)), c.handled);
    // An empty text has to become an empty list; a list holding one empty string would not equal a
    // journal without lines.
    const QStringList expected = QString::fromUtf8(c.opened).isEmpty() ? QStringList{}
                                                                       : QStringList{QString::fromUtf8(c.opened)};
    EXPECT_EQ(m_journal.lines, expected);
}

// Names each case after its entry instead of its index, so that one link can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Links, DeepLinkTable, ::testing::ValuesIn(kLinkCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeepLinks, MalformedEscapesFailTheDirectCaller)
{
    // Three ways to be malformed: an escape cut short (%3), digits that are not hex (%ZZ), and
    // well-formed escapes whose bytes FF FE are not UTF-8.
    for (const char *link : {"https://matrix.to/#/%23general%3", "https://matrix.to/#/%ZZroom",
                             "https://matrix.to/#/!%FF%FE:example.org"}) {
        EXPECT_THROW(await(m_manager.handleLink(QString::fromUtf8(link), false)), std::invalid_argument) << link;
    }
    // Decoding fails before anything is opened, so no navigation has been started when the
    // exception arrives.
    EXPECT_TRUE(m_journal.lines.isEmpty());
    // The four escapes are the UTF-8 bytes of one character, so bytes have to be collected before
    // they are turned into text; decoding each escape alone would not give the emoji.
    EXPECT_EQ(DeepLinksManager::percentDecode(QStringLiteral("%F0%9F%98%80%20ok")), QStringLiteral("😀 ok"));
}

TEST_F(DeepLinks, AFailingUserNavigationIsNotWaitedForAndStaysInside)
{
    m_chatsNavigation.failRemoteUser = true;
    // The result is true although the navigation throws: the link was ours, and the failure does
    // not travel back through handleLink. Malformed escapes differ in that they do reach the
    // caller.
    EXPECT_TRUE(await(m_manager.handleLink("https://matrix.to/#/@nobody:example.org", false)));
    EXPECT_EQ(m_journal.lines, QStringList{"remote user @nobody:example.org replace=0"});
}

TEST_F(DeepLinks, HostsComeFromSettings)
{
    QTemporaryDir dir;
    QSettings preferences(dir.filePath("p.ini"), QSettings::IniFormat);
    preferences.setValue("matrix_permalink_base", "https://links.example.net/");
    preferences.setValue("web_invite_address", "https://web.example.net/#/");
    preferences.setValue("deep_link_web_host", "example.net");
    const auto hosts = DeepLinkHosts::fromPreferences(preferences);
    EXPECT_EQ(hosts.permalinkHost, "links.example.net");
    EXPECT_EQ(hosts.webAppHost, "web.example.net");
    EXPECT_EQ(hosts.webHost, "example.net");

    DeepLinksManager manager(m_chats, m_chatsNavigation, m_navigator, hosts);
    // Configured hosts replace the defaults rather than adding to them, so matrix.to is now
    // foreign.
    EXPECT_FALSE(await(manager.handleLink("https://matrix.to/#/!general:example.org", false)));
    EXPECT_TRUE(await(manager.handleLink("https://links.example.net/#/!general:example.org", false)));
    EXPECT_TRUE(await(manager.handleLink("https://example.net/#/orvane", false)));
    // Dots in a host match only dots.
    EXPECT_FALSE(await(manager.handleLink("https://linksXexample.net/#/!general:example.org", false)));
    // Only the two accepted links left a line; the refused ones opened nothing.
    EXPECT_EQ(m_journal.lines, (QStringList{"local !general:example.org", "push orvane_welcome_screen"}));

    // A host that is not a plain host name keeps the default.
    preferences.setValue("deep_link_web_host", "evil.example/#/x");
    // The value holds a path and a fragment, so it is dropped as a whole; its leading host part is
    // not used.
    EXPECT_EQ(DeepLinkHosts::fromPreferences(preferences).webHost, "quelt.chat");
    preferences.setValue("deep_link_web_host", "Upper.Example");
    // Upper case is refused too rather than converted, in keeping with the case-sensitive
    // comparison of hosts in links.
    EXPECT_EQ(DeepLinkHosts::fromPreferences(preferences).webHost, "quelt.chat");
}

TEST_F(DeepLinks, WalletLinksGoToTheWalletsIntakeFirst)
{
    QStringList handed;
    // The braces keep the default hosts. The function is the wallet's intake: true means it took
    // the link and handling ends there, false lets the usual handling go on.
    DeepLinksManager manager(m_chats, m_chatsNavigation, m_navigator, {}, [&handed](const QString &link) {
        handed << link;
        return link.startsWith(QLatin1String("tc:"));
    });
    // Reported as handled although the journal gets no line, because the intake took it.
    EXPECT_TRUE(await(manager.handleLink("tc://?v=2&id=a&r=x", false)));
    EXPECT_TRUE(await(manager.handleLink("https://quelt.chat/#/orvane", false)));
    // The intake is offered the app link as well, before the manager looks at it.
    EXPECT_EQ(handed, (QStringList{"tc://?v=2&id=a&r=x", "https://quelt.chat/#/orvane"}));
    EXPECT_EQ(m_journal.lines, QStringList{"push orvane_welcome_screen"}) << "what the wallet leaves is ours";
}

// Puts the launcher in front of the fixture's manager. The opener writes to the same journal, so
// one list shows whether a link stayed inside or went to the system.
class LaunchUrl : public DeepLinks {
protected:
    FakeOpener m_opener{m_journal};
    LaunchUrlManager m_launcher{m_manager, m_opener};
};

TEST_F(LaunchUrl, OwnLinksStayInsideOthersGoToTheSystemWhenSafe)
{
    struct Case {
        const char *url;
        const char *journal;
    };
    // An empty journal text means that neither the app nor the system opened anything. In these
    // cases https, http and mailto reach the system while file, javascript and smb do not. The %ZZ
    // link makes handleLink throw; launch has to absorb that and must not pass the link on either.
    const Case cases[] = {
        {"https://quelt.chat/#/orvane?x=1", "push orvane_welcome_screen"},
        {"https://quelt.chat/#/orvane/tasks", "system https://quelt.chat/#/orvane/tasks"},
        // The system gets the address as parsed (host in lower case), but only after
        // the upper-case host was refused as one of ours.
        {"https://MATRIX.TO/#/!general:example.org", "system https://matrix.to/#/!general:example.org"},
        {"https://evil.example/?next=https://matrix.to/#/!general:example.org",
         "system https://evil.example/?next=https://matrix.to/#/!general:example.org"},
        {"mailto:someone@example.org", "system mailto:someone@example.org"},
        {"http://example.com/a", "system http://example.com/a"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"smb://host/share", ""},
        {"https://matrix.to/#/%ZZ", ""},
        {"not a url at all", ""},
    };
    for (const auto &c : cases) {
        // All cases share one fixture, so lines of the previous case have to go first.
        m_journal.lines.clear();
        await(m_launcher.launch(QString::fromUtf8(c.url)));
        const QString expected = QString::fromUtf8(c.journal);
        // The address is printed because the loop gives the cases no names.
        EXPECT_EQ(m_journal.lines, expected.isEmpty() ? QStringList{} : QStringList{expected}) << c.url;
    }
}

TEST_F(LaunchUrl, ReplaceReachesTheLinkHandlingAndSystemFailuresStayQuiet)
{
    // With replace set, the screen goes above the first route; the same link without it is a plain
    // push.
    await(m_launcher.launch("https://quelt.chat/#/orvane", true));
    await(m_launcher.launch("https://matrix.to/#/@carol:example.org", true));
    // From here on the system reports failure. The address is still handed over, as the last
    // journal line shows, but launch does not throw.
    m_opener.answer = false;
    EXPECT_NO_THROW(await(m_launcher.launch("https://example.com/")));
    EXPECT_EQ(m_journal.lines, (QStringList{"push above first orvane_welcome_screen",
                                            "remote user @carol:example.org replace=1", "system https://example.com/"}));
}

} // namespace
