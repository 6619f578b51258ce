// The browser's way back after single sign-on: another instance of the
// program hands the callback address over a user-only local socket.

#include "DesktopWebAuthFlow.h"
#include "IUrlOpener.h"
#include "LinkInbox.h"

#include "Await.h"
#include "Clock.h"
#include "FakeClock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

// Opening the address "is" the browser: once it has opened, the scripted
// callbacks arrive one after another from new instances of the program.
class ScriptedBrowser final : public IUrlOpener {
public:
    // Notes the address and answers with `opens`, so a test can play a browser that fails to start
    // by setting the flag first.
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return opens;
    }
    QList<QUrl> opened;
    bool opens = true;
};

class DesktopWebAuthFlowTest : public ::testing::Test {
protected:
    // Lies in the test's own temporary folder. The initialiser of `inbox` calls this, so `dir` has
    // to stay declared before `inbox`.
    QString socketName() const { return dir.filePath(QStringLiteral("sso")); }

    // Starts a flow; returns once it listens and has opened the browser.
    void start()
    {
        done = false;
        result.reset();
        // The lambda takes pointers instead of capturing: a coroutine copies its parameters into
        // its frame, while captures would go with the temporary closure at the first suspension.
        // `done` is set after `result`, so whoever sees `done` also finds the result in place.
        [](DesktopWebAuthFlow *flow, std::optional<QUrl> *into, bool *finished) -> QCoro::Task<> {
            *into = co_await flow->authenticate(QUrl(QStringLiteral("https://hs.example/redirect")),
                                                QStringLiteral("quelt"));
            *finished = true;
        }(&flow, &result, &done);
    }
    // Runs on the system clock with a real limit of ten seconds, because the socket is real. Only
    // the flow's own timeout follows the fake clock.
    bool handOver(const QString &callback)
    {
        return test::await(DesktopWebAuthFlow::handOver(socketName(), QUrl(callback), Clock::system()),
                           std::chrono::seconds(10));
    }

    QTemporaryDir dir;
    FakeClock clock;
    ScriptedBrowser browser;
    std::shared_ptr<background::LinkInbox> inbox =
        std::make_shared<background::LinkInbox>(Clock::system(), socketName());
    // Declared after the browser, the clock and the inbox it is given, so it is built last of them
    // and destroyed first.
    DesktopWebAuthFlow flow{browser, clock, inbox};
    std::optional<QUrl> result;
    bool done = false;
};

TEST_F(DesktopWebAuthFlowTest, TheFirstCallbackOfOurSchemeEndsTheFlowAndIsTakenOnce)
{
    start();
    ASSERT_EQ(browser.opened.size(), 1);
    const QFileInfo socket(socketName());
    ASSERT_TRUE(socket.exists());
    // The mask keeps just the read and write bits of group and others, so the owner's bits do not
    // affect the comparison with an empty set.
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions()) << "only this user may hand a callback over";

    // The first address has a foreign scheme. The second has the right scheme but names `settings`
    // instead of `login`; both must be refused for the flow to stay open.
    EXPECT_FALSE(handOver(QStringLiteral("otherapp://login?loginToken=stolen")));
    EXPECT_FALSE(handOver(QStringLiteral("quelt://settings?loginToken=x")));
    EXPECT_FALSE(done) << "a foreign address does not end the flow";

    EXPECT_TRUE(handOver(QStringLiteral("quelt://login?loginToken=lt_1")));
    // The flow resumes through the event loop, possibly after the hand-over has already been
    // answered, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([this] { return done; }, 5000));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->toString(), QStringLiteral("quelt://login?loginToken=lt_1"));

    EXPECT_FALSE(handOver(QStringLiteral("quelt://login?loginToken=lt_2")))
        << "the sign-in channel closes once the flow ended";
    EXPECT_TRUE(inbox->isListening()) << "the program's inbox stays for the links it is handed";
}

TEST_F(DesktopWebAuthFlowTest, NoCallbackWithinFiveMinutesEndsWithout)
{
    start();
    // One second short of the limit nothing may have ended; the next second reaches it exactly.
    clock.advance(DesktopWebAuthFlow::defaultTimeout - 1s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([this] { return done; }, 5000));
    EXPECT_FALSE(result.has_value());
    // A timer left on the fake clock would mean the ended flow still waits for something.
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(DesktopWebAuthFlowTest, ABrowserThatDoesNotOpenEndsAtOnce)
{
    // Has to be set before start(), which already opens the browser.
    browser.opens = false;
    start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return done; }, 5000));
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(handOver(QStringLiteral("quelt://login?loginToken=lt_1")));
}

TEST(DesktopWebAuthFlowArguments, OnlyOurCallbackIsHandedOver)
{
    EXPECT_TRUE(DesktopWebAuthFlow::isCallbackArgument(QStringLiteral("quelt://login?loginToken=a"), "quelt"));
    EXPECT_FALSE(DesktopWebAuthFlow::isCallbackArgument(QStringLiteral("--verbose"), "quelt"));
    EXPECT_FALSE(DesktopWebAuthFlow::isCallbackArgument(QStringLiteral("https://login?loginToken=a"), "quelt"));
    // Scheme and host are right here, but the argument is 16 + 9000 = 9016 characters long.
    EXPECT_FALSE(DesktopWebAuthFlow::isCallbackArgument(QStringLiteral("quelt://login?x=") + QString(9000, 'a'), "quelt"));
}

} // namespace
