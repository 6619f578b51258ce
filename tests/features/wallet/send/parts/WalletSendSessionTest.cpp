// The hand-back of a send popup's result: when the popup closes itself,
// and that a transfer that went out always reaches the opener, however and
// whenever the popup was closed.

#include "WalletSendSession.h"

#include <FakeClock.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

struct Recorder {
    explicit Recorder(WalletSendSession &session)
        : closes(&session, &WalletSendSession::closeWith)
        , results(&session, &WalletSendSession::finished)
        , releases(&session, &WalletSendSession::released)
    {
    }
    QSignalSpy closes;
    QSignalSpy results;
    QSignalSpy releases;
};

TEST(WalletSendSession, ClosesThePopupHalfASecondAfterSuccessWithTheResult)
{
    FakeClock clock;
    WalletSendSession session(clock);
    Recorder seen(session);
    session.popupShown();
    session.setBusy(true);
    session.succeed(QStringLiteral("tx-1"));
    session.setBusy(false);

    clock.advance(499ms);
    EXPECT_EQ(seen.closes.count(), 0) << "the success screen stays for 500 ms";
    EXPECT_EQ(seen.results.count(), 0);
    clock.advance(1ms);
    ASSERT_EQ(seen.closes.count(), 1);
    EXPECT_EQ(seen.closes.at(0).at(0).toString(), QStringLiteral("tx-1"));
    ASSERT_EQ(seen.results.count(), 1);
    EXPECT_EQ(seen.results.at(0).at(0).toString(), QStringLiteral("tx-1"));
    EXPECT_EQ(seen.releases.count(), 1);

    // The route going away afterwards changes nothing.
    session.popupClosed();
    clock.advance(1s);
    EXPECT_EQ(seen.results.count(), 1);
    EXPECT_EQ(seen.releases.count(), 1);
}

// However the popup goes, money that moved reaches the opener once; a popup
// left before anything was sent gives nothing and frees the session.
TEST(WalletSendSession, ClosingThePopupNeverLosesATransferThatWentOut)
{
    struct Case {
        const char *name;
        bool closeBeforeSuccess;
        bool closeDuringWait;
        bool succeeds;
        int results;
        int closes;
    };
    const Case cases[] = {
        {"closed while the transfer is sent", true, false, true, 1, 0},
        {"closed on the success screen", false, true, true, 1, 0},
        {"closed before anything was confirmed", true, false, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        WalletSendSession session(clock);
        Recorder seen(session);
        session.popupShown();
        if (c.succeeds)
            session.setBusy(true);
        if (c.closeBeforeSuccess)
            session.popupClosed();
        if (c.succeeds) {
            EXPECT_EQ(seen.releases.count(), 0) << "a send in flight keeps the session";
            session.succeed(QStringLiteral("tx"));
            session.setBusy(false);
        }
        clock.advance(200ms);
        if (c.closeDuringWait)
            session.popupClosed();
        clock.advance(1s);
        EXPECT_EQ(seen.results.count(), c.results);
        EXPECT_EQ(seen.closes.count(), c.closes);
        EXPECT_EQ(seen.releases.count(), 1);
        if (c.results > 0) {
            EXPECT_EQ(seen.results.at(0).at(0).toString(), QStringLiteral("tx"));
        }
    }
}

TEST(WalletSendSession, OnlyTheFirstSuccessCounts)
{
    FakeClock clock;
    WalletSendSession session(clock);
    Recorder seen(session);
    session.popupShown();
    session.succeed(QStringLiteral("first"));
    session.succeed(QStringLiteral("second"));
    clock.advance(1s);
    ASSERT_EQ(seen.results.count(), 1);
    EXPECT_EQ(seen.results.at(0).at(0).toString(), QStringLiteral("first"));
}

} // namespace
} // namespace quelt::test
