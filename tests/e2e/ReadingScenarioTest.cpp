// Reading a room as it grows: a long history paged back to its first
// message, and a reply from another client shown as she meant it.

#include "RecordingProxy.h"
#include "Scenario.h"

#include <QRegularExpression>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <optional>
#include <cstdio>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to Scenario; the name is what groups these tests in gtest's output and filters.
class Reading : public Scenario {};

// The texts of the message bubbles the user sees in the open chat.
QStringList shownBodies(AppSession &app)
{
    // A list that can't be found counts as showing nothing, so a caller that polls simply tries
    // again.
    QQuickItem *list = app.find(QStringLiteral("messagesListView"));
    return list ? app.shownTexts(list) : QStringList();
}

// Picks out the warnings that mean a script broke while running. Other QML warnings pass, so they
// do not fail a test.
QStringList scriptErrors(const AppSession &app)
{
    QStringList out;
    for (const QString &line : app.qmlWarnings())
        if (line.contains(QLatin1String("TypeError")) || line.contains(QLatin1String("ReferenceError")))
            out << line;
    return out;
}

// For each older page the list asked for: when its answer reached the
// program and the first frame that showed one of its events in the list.
class PageTimes {
public:
    // Needs the app's window, so the app must have been started. From here each swapped frame is
    // compared with what the proxy has recorded.
    PageTimes(AppSession &app, RecordingProxy &proxy) : m_app(app), m_proxy(proxy)
    {
        // With a threaded render loop, frameSwapped comes from the render thread. The direct
        // connection takes the time right at the swap, and the work on items is then queued to the
        // window's own thread, the one that may touch them. A plain queued connection would add
        // the wait in the event queue to the measured time.
        m_connection = QObject::connect(app.window(), &QQuickWindow::frameSwapped, app.window(), [this] {
            const auto now = RecordingProxy::Clock::now();
            if (QThread::currentThread() == m_app.window()->thread())
                onFrame(now);
            else
                QMetaObject::invokeMethod(m_app.window(), [this, now] { onFrame(now); }, Qt::QueuedConnection);
        }, Qt::DirectConnection);
    }
    ~PageTimes() { QObject::disconnect(m_connection); }

    // One answered page. serverMs runs from forwarding the request to the upstream's answer;
    // drawnMs runs from delivery to the first matching frame and stays empty if no such frame
    // came.
    struct Page {
        QString target;
        int events = 0;
        double serverMs = 0;
        std::optional<double> drawnMs;
    };

    QList<Page> pages() const
    {
        QList<Page> out;
        for (const Tracked &tracked : m_tracked)
            out << tracked.page;
        return out;
    }

private:
    // A page together with what is needed to recognise it on screen: when it was delivered and the
    // ids of its messages.
    struct Tracked {
        Page page;
        RecordingProxy::Clock::time_point delivered;
        QSet<QString> ids;
    };

    // Works in two steps: take in the exchanges recorded since the last frame, then look for the
    // pages still waiting among the items now in the list.
    void onFrame(RecordingProxy::Clock::time_point frame)
    {
        // The proxy only appends to its record, so m_seen stays a valid index into each new copy,
        // and no exchange is parsed twice.
        const QList<RecordingProxy::Exchange> all = m_proxy.exchanges();
        for (qsizetype i = m_seen; i < all.size(); ++i) {
            const RecordingProxy::Exchange &exchange = all[i];
            if (!exchange.target.contains(QLatin1String("/messages")) || exchange.status != 200)
                continue;
            Tracked tracked;
            tracked.page.target = exchange.target;
            tracked.page.serverMs = std::chrono::duration<double, std::milli>(exchange.answered - exchange.forwarded).count();
            tracked.delivered = exchange.delivered;
            // Only plain message events are collected. Membership and other state events in the
            // chunk are passed over, and so are events still encrypted, whose type is
            // m.room.encrypted.
            for (const QJsonValue &event : QJsonDocument::fromJson(exchange.body).object().value("chunk").toArray())
                if (event.toObject().value("type").toString() == QLatin1String("m.room.message"))
                    tracked.ids.insert(event.toObject().value("event_id").toString());
            tracked.page.events = int(tracked.ids.size());
            // A page without messages could not be matched to a bubble, so it is left out of the
            // report and its medians.
            if (!tracked.ids.isEmpty())
                m_tracked << tracked;
        }
        m_seen = all.size();
        QQuickItem *list = m_app.find(QStringLiteral("messagesListView"));
        if (!list)
            return;
        QSet<QString> drawn;
        // A bubble's object name is "message_" followed by its event id. The prefix has eight
        // characters, so mid(8) turns "message_$abc" into "$abc", the form in which ids were
        // collected.
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName().startsWith(QLatin1String("message_")) && item->isVisible())
                drawn.insert(item->objectName().mid(8));
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(list);
        for (Tracked &tracked : m_tracked) {
            // A page is timed once, and a frame swapped before its delivery can't have shown it.
            // With delivery at 1000 ms and frames at 990, 1012 and 1028, the first is skipped, the
            // second gives 12 ms and the third changes nothing.
            if (tracked.page.drawnMs || frame < tracked.delivered)
                continue;
            if (std::any_of(tracked.ids.begin(), tracked.ids.end(), [&](const QString &id) { return drawn.contains(id); }))
                tracked.page.drawnMs = std::chrono::duration<double, std::milli>(frame - tracked.delivered).count();
        }
    }

    AppSession &m_app;
    RecordingProxy &m_proxy;
    QMetaObject::Connection m_connection;
    qsizetype m_seen = 0;
    QList<Tracked> m_tracked;
};

// Sorts its own copy. For an even number of values it takes the upper of the middle two: 10, 20,
// 30, 40 gives index 2, so 30. An empty list gives 0, which is what the report prints if no page
// was drawn.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Fills a room with numbered messages before we join, drags the list back to the first, and checks
// that each number was seen on the way and that no script failed. The paging times are reported
// only; no limit is enforced on them.
TEST_F(Reading, ARoomOfTwoHundredMessagesPagesBackToItsFirst)
{
    // Sets both how many texts are sent and which numbers, 1 to 200, are looked for at the end.
    constexpr int count = 200;
    ASSERT_NO_FATAL_FAILURE(startNora());
    // The program reaches the server through a proxy that times each
    // answer, so that the time from an older page's answer to its drawing
    // can be set beside the server's own.
    RecordingProxy proxy(server());
    // Must come before the traffic: the proxy decides whether to keep a body when it records the
    // exchange, and PageTimes reads the event ids from those bodies.
    proxy.keepBodiesOf(QStringLiteral("/messages"));
    ASSERT_TRUE(proxy.start());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.signIn(proxy.address(), me.userId, me.password));

    // The history is there before we join: the room opens at its latest
    // message and the rest comes page by page.
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Long history")));
    ASSERT_PEER(nio.call("send_texts", {{"room_id", roomId}, {"prefix", "Message"}, {"count", count}}, 180'000));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_TRUE(app.waitUntil([&] { return shownBodies(app).contains(QStringLiteral("Message %1").arg(count)); },
                              "the latest message in the chat", 60s));

    // The user scrolls up until the first message shows, reading each one
    // on the way.
    PageTimes times(app, proxy);
    QSet<QString> read;
    QQuickItem *list = app.find(QStringLiteral("messagesListView"));
    ASSERT_NE(list, nullptr);
    const auto first = QStringLiteral("Message 1");
    // The user keeps dragging the list down; every frame drawn is read.
    const QMetaObject::Connection counting =
        QObject::connect(app.window(), &QQuickWindow::frameSwapped, app.window(), [&] {
            // Runs on the window's thread. It catches messages that pass through the list between
            // two polls of the loop below, which would otherwise count as missed.
            for (const QString &body : shownBodies(app))
                read.insert(body);
        });
    const bool reachedFirst = app.waitUntil(
        [&] {
            // Reads what stands in the list now, before the next drag moves it away, even if no
            // frame was swapped since the last poll.
            for (const QString &body : shownBodies(app))
                read.insert(body);
            // The set compares whole texts, so "Message 10" or "Message 100" does not end the
            // search for "Message 1".
            if (read.contains(first))
                return true;
            // One drag for each poll, and only after the check, so the list is not moved again
            // once the first message has been read.
            app.drag(list, 240);
            return false;
        },
        QStringLiteral("the first message"), 120s);
    // An expectation and not an assertion: the test must go on to disconnect the frame handler and
    // write its report even if the first message was not reached. The list's properties tell a
    // list stuck midway from one that stopped at its beginning.
    EXPECT_TRUE(reachedFirst) << "the list shows: " << shownBodies(app).join(" | ").toStdString() << "; its count "
                              << list->property("count").toInt() << ", at its beginning "
                              << list->property("atYBeginning").toBool() << ", contentY "
                              << list->property("contentY").toDouble() << ", interactive "
                              << list->property("interactive").toBool();
    // The handler refers to locals of this test, while the window belongs to the app, which is not
    // one of them. Left connected, it could run on a later frame after those locals are gone.
    QObject::disconnect(counting);
    app.screenshot(QStringLiteral("e2e-first-of-200"));
    QStringList missed;
    // Reaching the first message does not prove that the others were shown; a page skipped or
    // drawn with gaps turns up here by its numbers.
    for (int i = 1; i <= count; ++i)
        if (!read.contains(QStringLiteral("Message %1").arg(i)))
            missed << QString::number(i);
    EXPECT_TRUE(missed.isEmpty()) << "messages never shown while scrolling: " << missed.join(' ').toStdString();
    const QStringList errors = scriptErrors(app);
    EXPECT_TRUE(errors.isEmpty()) << errors.size() << " script errors, the first: " << errors.value(0).toStdString();

    // The timing of each older page, beside the server's own time for it:
    // printed, and added to <build>/test-output/e2e-paging.txt, which the
    // real-server tier shows at its end.
    QStringList report;
    QList<double> serverTimes, drawnTimes;
    for (const PageTimes::Page &page : times.pages()) {
        // The text behind the inner qPrintable is a temporary that lives until this whole
        // statement ends, long enough for the outer asprintf to read it.
        report << QString::asprintf("e2e paging: %3d events  server %7.1f ms  answer to drawn %s", page.events,
                                    page.serverMs,
                                    page.drawnMs ? qPrintable(QString::asprintf("%7.1f ms", *page.drawnMs))
                                                 : "not drawn");
        // A page that was not drawn still counts towards the server's median but not towards the
        // drawing one, so the two may rest on different numbers of pages.
        serverTimes << page.serverMs;
        if (page.drawnMs)
            drawnTimes << *page.drawnMs;
    }
    report << QString::asprintf("e2e paging against %s (%s): %lld older pages, median server %.1f ms, "
                                "median answer to drawn %.1f ms (aim: within 100 ms)",
                                qPrintable(server().toString()),
                                E2eServer::isTestHomeserver() ? "test homeserver" : "external server",
                                static_cast<long long>(times.pages().size()), median(serverTimes),
                                median(drawnTimes));
    std::printf("%s\n", qPrintable(report.join(u'\n')));
    std::fflush(stdout);
    // Appending keeps the reports of earlier runs. A file that can't be opened does not fail the
    // test, since the report has already been printed.
    QFile file(qEnvironmentVariable("QUELT_TEST_OUTPUT_DIR") + QStringLiteral("/e2e-paging.txt"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((report.join(u'\n') + u'\n').toUtf8());
}

// We ask in an encrypted room and Nora's client replies. The reply's bubble must hold her words
// and a quote of our question, without the quoted copy that Matrix clients may put inside the
// reply itself for programs that can't show replies.
TEST_F(Reading, AReplyFromAnotherClientShowsWithoutItsFallback)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(true, QStringLiteral("Lunch")));
    ASSERT_TRUE(app.openChat(roomId));
    // In an encrypted room a sender shares its keys with the members it knows of, so Nora's client
    // should see us joined before it has to write to us.
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    ASSERT_TRUE(app.sendText(QStringLiteral("Lunch at noon?")));
    // Besides proving that the question arrived, the answer carries its event id, which the reply
    // must name.
    const QJsonObject asked = nio.call("wait_text", {{"room_id", roomId}, {"body", "Lunch at noon?"}, {"timeout_ms", 60000}});
    ASSERT_PEER(asked);
    const QJsonObject replied = nio.call("send_reply", {{"room_id", roomId},
                                                        {"event_id", asked.value("event_id").toString()},
                                                        {"body", "Yes, at the station"}});
    ASSERT_PEER(replied);

    QQuickItem *bubble = app.waitShown(QStringLiteral("message_") + replied.value("event_id").toString(), 60s);
    ASSERT_NE(bubble, nullptr) << "the reply never showed; on screen: " << app.shownTexts().join(" | ").toStdString();
    ASSERT_TRUE(app.waitUntil([&] { return app.shownTexts(bubble).join('\n').contains("Yes, at the station"); },
                              "the reply's text"));
    app.screenshot(QStringLiteral("e2e-reply-from-nio"));
    const QStringList texts = app.shownTexts(bubble);
    // The plain fallback begins like "> <@user:server> Lunch at noon?", and the HTML one has "In
    // reply to" as its link text. Each text is checked by itself, so a failure prints just the one
    // at fault.
    for (const QString &text : texts) {
        EXPECT_FALSE(text.contains(QLatin1String("> <"))) << "the plain-text fallback shows: " << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("In reply to"))) << "the HTML fallback shows: " << text.toStdString();
    }
    QQuickItem *preview = nullptr;
    // The quote is made once the answered message is found in the list.
    ASSERT_TRUE(app.waitUntil(
        [&] {
            // Looked up again on each poll, because the quote may not exist when the bubble first
            // shows. The last value found is the one used below.
            preview = AppSession::findBelow(bubble, QStringLiteral("replyPreview"));
            return app.isOnScreen(preview);
        },
        "the reply's quote"))
        << "the reply shows what it answers; the bubble shows: " << app.shownTexts(bubble).join(" | ").toStdString();
    // The new message grows into the list: its quote shows whole once it stands.
    EXPECT_TRUE(app.waitUntil([&] { return app.shownTexts(preview).join('\n').contains("Lunch at noon?"); },
                              "the quoted text"))
        << app.shownTexts(preview).join(" | ").toStdString();
}

// A message from another client mixing every inline style with a list, a
// quote and a code block shows with its structure, in a plain and in an
// encrypted room, whether its plain body is markdown (as most clients send
// it) or plain text.
TEST_F(Reading, AMixedRichMessageFromAnotherClientShowsItsStructure)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    // The same message follows in three forms: this HTML, its markdown source, and its text
    // without any marks. The later checks look for pieces of these strings, so the wording must
    // stay in step with them.
    const QString html = QStringLiteral(
        "<p><strong>bold</strong> <em>italic</em> <del>struck</del> <code>inline</code> "
        "<a href=\"https://example.org/harbour\">the harbour</a></p>\n<ul>\n<li>first point</li>\n"
        "<li>second point</li>\n</ul>\n<blockquote>\n<p>a quoted line</p>\n</blockquote>\n"
        "<pre><code>let answer = 42;\n</code></pre>\n");
    const QString markdown = QStringLiteral(
        "**bold** *italic* ~~struck~~ `inline` [the harbour](https://example.org/harbour)\n\n- first point\n"
        "- second point\n\n> a quoted line\n\n```\nlet answer = 42;\n```");
    const QString plain = QStringLiteral(
        "bold italic struck inline the harbour\n\nfirst point\nsecond point\n\na quoted line\n\nlet answer = 42;");
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        ASSERT_NO_FATAL_FAILURE(noraInvitesUs(encrypted, encrypted ? QStringLiteral("Rich, sealed") : QStringLiteral("Rich")));
        ASSERT_TRUE(app.openChat(roomId));
        ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
        // Some clients wrap the inline part in a paragraph, some do not.
        const QString bare = QString(html).remove(QStringLiteral("<p>")).remove(QStringLiteral("</p>")).remove(u'\n');
        // The plain body is paired with both forms of the HTML, the markdown body only with the
        // full one. In the bare form the line breaks are gone too, so the structure has to come
        // from the tags and not from the source's newlines.
        for (const auto &[body, formatted] : {std::pair{markdown, html}, std::pair{plain, html}, std::pair{plain, bare}}) {
            const QJsonObject content{{"msgtype", "m.text"}, {"body", body},
                                      {"format", "org.matrix.custom.html"}, {"formatted_body", formatted}};
            // Passes the content as built here, so that body and formatted_body can differ in ways
            // of the test's choosing.
            const QJsonObject sent = nio.call("send_content", {{"room_id", roomId}, {"content", content}});
            ASSERT_PEER(sent);
            QQuickItem *bubble = app.waitShown(QStringLiteral("message_") + sent.value("event_id").toString(), 60s);
            ASSERT_NE(bubble, nullptr);
            // The bubble can show before its text does. The rest is checked on one snapshot taken
            // after this wait.
            ASSERT_TRUE(app.waitUntil([&] { return app.shownTexts(bubble).join('\n').contains("a quoted line"); },
                                      "the message's text"));
            const QString shown = app.shownTexts(bubble).join('\n');
            SCOPED_TRACE(shown.toStdString());
            // Either mark on screen would mean that the body was shown, or its markdown left
            // unrendered, where formatted_body should have been used.
            EXPECT_FALSE(shown.contains(QLatin1String("**"))) << "markdown source shows";
            EXPECT_FALSE(shown.contains(QLatin1String("```"))) << "markdown source shows";
            EXPECT_NE(AppSession::findBelow(bubble, QStringLiteral("codeBlock")), nullptr) << "no code block";
            QQuickItem *code = AppSession::findBelow(bubble, QStringLiteral("codeText"));
            EXPECT_TRUE(code && code->property("text").toString().contains(QLatin1String("let answer = 42;")));
            // The list items stand on lines of their own behind a bullet.
            EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("(^|\n)[•·◦\\-]?\\s*first point"))));
            // Items run together on one line would read "first point second point".
            EXPECT_FALSE(shown.contains(QLatin1String("point second")));
            // The link is a link.
            bool linked = false;
            // Goes through the bubble's items depth first and stops at the first text that holds
            // the link. Without the check of linked on entry, a later text without the link would
            // set it back to false.
            const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (!item || linked)
                    return;
                // The classes are matched by name, since Qt keeps their headers private. The text
                // property is read because it holds the markup, where the link's address can be
                // seen.
                if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
                    const QString text = item->property("text").toString();
                    linked = text.contains(QLatin1String("href=\"https://example.org/harbour\""));
                }
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(bubble);
            EXPECT_TRUE(linked) << "the link is not a link";
        }
        app.screenshot(encrypted ? QStringLiteral("e2e-rich-message-encrypted") : QStringLiteral("e2e-rich-message"));
    }
}

} // namespace
