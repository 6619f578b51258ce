// The centred message list on screen: rows in bottom-to-top order with
// their neighbours, the smallest row change per publication, the offset
// around the centre and the centre held in place when a page lands.

#include "ChatMessagesListModel.h"
#include "ChatMessagesListScroll.h"
#include "EventBuilder.h"
#include "QmlTestHelper.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString kMe = QStringLiteral("@me:example.org");

ChatUiModel msg(int n, const QString &sender = QStringLiteral("@bob:example.org"))
{
    return ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(
                                  makeEvent({.content = {{"msgtype", "m.text"}, {"body", QString("message %1").arg(n)}},
                                             .sender = sender,
                                             .ts = 1'700'000'000'000 + n * 60'000,
                                             .eventId = QString("$e%1").arg(n)}))};
}

ChatUiModel title()
{
    return ChatSectionTitleUiModel{.date = QDateTime(QDate(2026, 12, 17), QTime(0, 0))};
}

// Messages first..last, newest first, as the top part holds them.
QList<ChatUiModel> history(int first, int last)
{
    QList<ChatUiModel> out;
    for (int n = last; n >= first; --n)
        out << msg(n, n % 3 == 0 ? kMe : QStringLiteral("@bob:example.org"));
    return out;
}

TEST(ChatMessagesListModel, RowsRunBottomToTopWithTheirNeighbours)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    // Centre after a jump: two newer items below it.
    model.setItems({.topItems = {msg(3), title(), msg(2), msg(1)}, .bottomItems = {msg(4), msg(5, kMe)}});
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.centreRow(), 2);
    const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
    const QStringList expectedIds{"$e5", "$e4", "$e3", "", "$e2", "$e1"};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(at(row, ChatMessagesListModel::EventIdRole).toString(), expectedIds[row]) << row;
    EXPECT_EQ(at(3, ChatMessagesListModel::KindRole).toString(), "title");
    EXPECT_FALSE(at(0, ChatMessagesListModel::IsOtherRole).toBool());
    EXPECT_TRUE(at(1, ChatMessagesListModel::IsOtherRole).toBool());
    // $e4 has $e3 of the same sender above it (across the centre); $e3 has
    // the date title above, which ends the run; $e2 has $e1 above.
    EXPECT_TRUE(at(1, ChatMessagesListModel::SameSenderAboveRole).toBool());
    EXPECT_FALSE(at(2, ChatMessagesListModel::SameSenderAboveRole).toBool());
    EXPECT_TRUE(at(4, ChatMessagesListModel::SameSenderAboveRole).toBool());
    EXPECT_FALSE(at(5, ChatMessagesListModel::SameSenderAboveRole).toBool()); // nothing above
    EXPECT_FALSE(at(0, ChatMessagesListModel::SameSenderBelowRole).toBool()); // nothing below
    EXPECT_FALSE(at(1, ChatMessagesListModel::SameSenderBelowRole).toBool());
    EXPECT_TRUE(at(2, ChatMessagesListModel::InTopPartRole).toBool());
    EXPECT_FALSE(at(1, ChatMessagesListModel::InTopPartRole).toBool());
    EXPECT_EQ(at(4, ChatMessagesListModel::BodyRole).toString(), "message 2");
    EXPECT_EQ(at(4, ChatMessagesListModel::ContentRole).toMap().value("msgtype"), "m.text");
    // Others' markup stays text for the view to show as is.
    model.setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(makeEvent({.content = {{"msgtype", "m.text"}, {"body", "<b>x</b>"}}}))}}});
    EXPECT_EQ(at(0, ChatMessagesListModel::BodyRole).toString(), "<b>x</b>");
}

// Each row names its content bubble from the shown content (an edit's new
// content included), and whether the list gave replies of its thread.
TEST(ChatMessagesListModel, RowsNameTheirBubbleAndTheirThread)
{
    const QJsonObject png{{"mimetype", "image/png"}};
    struct Case {
        const char *name;
        QJsonObject content;
        const char *bubble;
    };
    const Case cases[] = {
        {"text", {{"msgtype", "m.text"}, {"body", "hi"}}, "text"},
        {"notice", {{"msgtype", "m.notice"}, {"body", "hi"}}, "text"},
        {"image", {{"msgtype", "m.image"}, {"body", "a.png"}, {"url", "mxc://s/a"}, {"info", png}}, "image"},
        {"encrypted image", {{"msgtype", "m.image"}, {"body", "a.png"}, {"file", QJsonObject{{"url", "mxc://s/a"}}}, {"info", png}},
         "image"},
        {"image without a declared type is a file", {{"msgtype", "m.image"}, {"body", "a"}, {"url", "mxc://s/a"}}, "file"},
        {"file", {{"msgtype", "m.file"}, {"body", "a.pdf"}, {"url", "mxc://s/a"}}, "file"},
        {"audio", {{"msgtype", "m.audio"}, {"body", "a.ogg"}, {"url", "mxc://s/a"}}, "file"},
        {"media without an address is text", {{"msgtype", "m.image"}, {"body", "a.png"}, {"url", ""}, {"info", png}}, "text"},
        {"an address with a number is no file", {{"msgtype", "m.file"}, {"body", "a"}, {"file", QJsonObject{{"url", 7}}}}, "text"},
        {"a picture's url outside media messages", {{"body", "x"}, {"url", "mxc://s/a"}, {"info", png}}, "text"},
        {"nft", {{"msgtype", "m.quelt.wallet.nft"}, {"body", "n"}, {"src", "https://example.org/n.png"}}, "nft"},
    };
    ChatMessagesListModel model;
    model.setUserId(kMe);
    for (const auto &c : cases) {
        model.setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(
                                         makeEvent({.content = c.content, .eventId = "$x"}))}}});
        EXPECT_EQ(model.data(model.index(0), ChatMessagesListModel::BubbleKindRole).toString(), c.bubble) << c.name;
    }

    // An edit that turned a text into a file is drawn as the file.
    const auto sent = std::make_shared<const matrix::MatrixEvent>(
        makeEvent({.content = {{"msgtype", "m.text"}, {"body", "a"}}, .eventId = "$sent"}));
    const auto edit = std::make_shared<const matrix::MatrixEvent>(
        makeEvent({.content = {{"msgtype", "m.file"}, {"body", "a.pdf"}, {"url", "mxc://s/a"}}, .eventId = "$edit"}));
    auto threaded = std::get<ChatMessageUiModel>(msg(1));
    threaded.threadEvents = {std::make_shared<const matrix::MatrixEvent>(makeEvent({.eventId = "$reply"}))};
    auto hidden = threaded;
    hidden.event = std::make_shared<const matrix::MatrixEvent>(makeEvent({.eventId = "$hidden"}));
    hidden.hideThread = true;
    model.setItems({.topItems = {ChatMessageUiModel{.event = sent, .replacement = edit, .isEdited = true}, threaded, hidden,
                                 title()}});
    const auto at = [&](int row, int role) { return model.data(model.index(row), role); };
    EXPECT_EQ(at(0, ChatMessagesListModel::BubbleKindRole).toString(), "file");
    EXPECT_EQ(at(1, ChatMessagesListModel::BubbleKindRole).toString(), "text");
    EXPECT_EQ(at(3, ChatMessagesListModel::BubbleKindRole).toString(), ""); // drawn without a bubble
    EXPECT_FALSE(at(0, ChatMessagesListModel::HasThreadRole).toBool());
    EXPECT_TRUE(at(1, ChatMessagesListModel::HasThreadRole).toBool());
    EXPECT_FALSE(at(2, ChatMessagesListModel::HasThreadRole).toBool()); // its thread is not shown here
    EXPECT_FALSE(at(3, ChatMessagesListModel::HasThreadRole).toBool());
}

TEST(ChatMessagesListModel, PublicationsChangeOnlyTheRowsThatChanged)
{
    ChatMessagesListModel model;
    model.setItems({.topItems = history(1, 5)});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.setItems({.topItems = history(1, 6)}); // a new message
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);

    model.setItems({.topItems = history(-2, 6)}); // a page of history
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted[1][1].toInt(), 6);
    EXPECT_EQ(inserted[1][2].toInt(), 8);

    auto without = history(-2, 6);
    without.removeAt(2); // $e4 deleted
    model.setItems({.topItems = without});
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowCount(), 8);
}

const char *const kList = R"(
import QtQuick
import Quelt.Features.Chat.Message
ChatMessagesList { }
)";

QQuickItem *messageView(QmlTestHelper &view, int n)
{
    return view.find(QString("message_$e%1").arg(n));
}

double bottomOnScreen(QmlTestHelper &view, QQuickItem *item)
{
    return item->mapToItem(view.window()->contentItem(), QPointF(0, item->height())).y();
}

TEST(ChatMessagesListView, OffsetAroundTheCentreAndPagesLandingAboveIt)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = history(20, 40)});
    QmlTestHelper view;
    QQuickItem *root = view.load(QString::fromUtf8(kList), {{"listModel", QVariant::fromValue<QObject *>(&model)}},
                                 {600, 500});
    ASSERT_NE(root, nullptr);
    auto *scroll = root->property("scroll").value<ChatMessagesListScroll *>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return messageView(view, 40) != nullptr; }));

    // Live state: the newest message 12 px above the bottom edge, offset 0.
    EXPECT_NEAR(scroll->pixels(), 0, 0.5);
    EXPECT_NEAR(bottomOnScreen(view, messageView(view, 40)), 500 - 12, 0.5);
    EXPECT_LT(scroll->minScrollExtent(), -500); // 21 messages overflow the view
    EXPECT_NEAR(scroll->maxScrollExtent(), 0, 0.5);

    // Into history: everything moves down by the distance.
    scroll->jumpTo(-150);
    EXPECT_NEAR(scroll->pixels(), -150, 0.5);
    EXPECT_NEAR(bottomOnScreen(view, messageView(view, 40)), 500 - 12 + 150, 0.5);
    // Never beyond the oldest content.
    scroll->jumpTo(-1e6);
    EXPECT_NEAR(scroll->pixels(), scroll->minScrollExtent(), 0.5);

    // A history page lands while the reader looks at an older message: it
    // stays where it was on screen.
    scroll->jumpTo(-300);
    QQuickItem *watched = nullptr;
    for (int n = 40; n >= 20 && !watched; --n) {
        QQuickItem *item = messageView(view, n);
        const double y = item ? bottomOnScreen(view, item) : -1;
        if (y > 100 && y < 400)
            watched = item;
    }
    ASSERT_NE(watched, nullptr);
    const double before = bottomOnScreen(view, watched);
    model.setItems({.topItems = history(1, 40)});
    EXPECT_NEAR(bottomOnScreen(view, watched), before, 0.5);
    EXPECT_NEAR(scroll->pixels(), -300, 0.5);

    // A new message arriving at the live end keeps the offset too.
    model.setItems({.topItems = history(1, 41)});
    EXPECT_NEAR(scroll->pixels(), -300, 0.5);

    // Back at the live end, a new message shows at the bottom edge.
    scroll->jumpTo(0);
    model.setItems({.topItems = history(1, 42)});
    ASSERT_TRUE(view.waitFor([&] { return messageView(view, 42) != nullptr; }));
    EXPECT_NEAR(scroll->pixels(), 0, 0.5);
    EXPECT_NEAR(bottomOnScreen(view, messageView(view, 42)), 500 - 12, 0.5);
    view.saveScreenshot("chat_messages_list");
}

TEST(ChatMessagesListView, RightClickOffersTheMenuTheRulesChoose)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    const auto redacted = makeEvent({.content = {},
                                     .sender = "@bob:example.org",
                                     .ts = 1'700'000'000'000,
                                     .eventId = "$gone",
                                     .unsignedData = {{"redacted_because", QJsonObject{{"type", "m.room.redaction"}}}}});
    model.setItems({.topItems = {msg(3, kMe), msg(2), ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(redacted)}}});
    QmlTestHelper view;
    QQuickItem *root = view.load(QString::fromUtf8(kList),
                                 {{"listModel", QVariant::fromValue<QObject *>(&model)},
                                  {"menuOptions", QVariantMap{{"canReply", true}, {"canRedact", true}, {"canReact", true}}}},
                                 {600, 500});
    ASSERT_NE(root, nullptr);
    QSignalSpy menu(root, SIGNAL(menuRequested(QString, QVariant, bool, qreal, qreal)));
    const auto entriesOf = [&](int call) {
        QStringList out;
        for (const auto &e : menu[call][1].toList())
            out << e.toMap().value("entry").toString();
        return out;
    };

    ASSERT_TRUE(view.click(messageView(view, 3), Qt::RightButton));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(entriesOf(0), (QStringList{"Forward", "Reply", "Copy", "Edit", "Delete"}));
    EXPECT_TRUE(menu[0][2].toBool());
    ASSERT_TRUE(view.click(view.find("overlayOutside"))); // the overlay closes

    ASSERT_TRUE(view.click(messageView(view, 2), Qt::RightButton));
    ASSERT_EQ(menu.count(), 2);
    // No Edit of others', and no Delete without the room's redact level.
    EXPECT_EQ(entriesOf(1), (QStringList{"Forward", "Reply", "Copy"}));
    ASSERT_TRUE(view.click(view.find("overlayOutside")));
    // With it, others' messages can be deleted too.
    root->setProperty("menuOptions",
                      QVariantMap{{"canReply", true}, {"canRedact", true}, {"canRedactOthers", true}, {"canReact", true}});
    ASSERT_TRUE(view.click(messageView(view, 2), Qt::RightButton));
    ASSERT_EQ(menu.count(), 3);
    EXPECT_EQ(entriesOf(2), (QStringList{"Forward", "Reply", "Copy", "Delete"}));
    ASSERT_TRUE(view.click(view.find("overlayOutside")));

    // A redacted message that is not pinned opens nothing.
    QQuickItem *gone = view.find("message_$gone");
    ASSERT_NE(gone, nullptr);
    view.click(gone, Qt::RightButton);
    EXPECT_EQ(menu.count(), 3);
}

TEST(ChatMessagesListView, ATapOnASenderLineNamesTheSender)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = {msg(2), msg(1, QStringLiteral("@carol:example.org"))}});
    QmlTestHelper view;
    QQuickItem *root = view.load(QString::fromUtf8(kList),
                                 {{"listModel", QVariant::fromValue<QObject *>(&model)},
                                  {"showsAvatars", true},
                                  {"showSenderName", true}},
                                 {600, 500});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return messageView(view, 1) && messageView(view, 2); }));
    QSignalSpy tapped(root, SIGNAL(senderTapped(QString)));
    for (const int n : {1, 2}) {
        QQuickItem *line = QmlTestHelper::findBelow(messageView(view, n), "senderLine");
        ASSERT_TRUE(line && line->isVisible()) << n;
        ASSERT_TRUE(view.click(line)) << n;
    }
    ASSERT_EQ(tapped.count(), 2);
    EXPECT_EQ(tapped[0][0].toString(), "@carol:example.org");
    EXPECT_EQ(tapped[1][0].toString(), "@bob:example.org");
}

// Rows that scroll out are reused for the rows that scroll in: a reused row
// shows its new message with nothing of the old one (no jump highlight
// still playing, no overlay left open over another message).
TEST(ChatMessagesListView, ReusedRowsKeepNothingOfTheirPreviousMessage)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = history(1, 300)});
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\n"
                                                "ChatMessagesList { jumpNotifier: QtObject { property string value } }"),
                                 {{"listModel", QVariant::fromValue<QObject *>(&model)},
                                  {"menuOptions", QVariantMap{{"canReply", true}}}},
                                 {600, 500});
    ASSERT_NE(root, nullptr);
    auto *scroll = root->property("scroll").value<ChatMessagesListScroll *>();
    ASSERT_TRUE(view.waitFor([&] { return messageView(view, 299) != nullptr; }));

    // A jump highlights message 299; message 298's overlay is open.
    QPointer<QQuickItem> jumped = messageView(view, 299);
    root->property("jumpNotifier").value<QObject *>()->setProperty("value", "$e299");
    QQuickItem *highlight = QmlTestHelper::findBelow(jumped, "highlight");
    ASSERT_TRUE(view.waitFor([&] { return highlight->opacity() > 0.5; }));
    QPointer<QQuickItem> menuOwner = messageView(view, 298);
    ASSERT_TRUE(view.click(menuOwner, Qt::RightButton));
    ASSERT_TRUE(view.waitFor([&] { return view.find("overlayOutside") != nullptr; }));

    // Far into history, screen after screen: rows are reused.
    for (int step = 0; step < 200 && scroll->pixels() > -6000; ++step) {
        scroll->jumpTo(scroll->pixels() - 200);
        QMetaObject::invokeMethod(root->property("listView").value<QObject *>(), "forceLayout");
        QCoreApplication::processEvents();
    }
    ASSERT_LE(scroll->pixels(), -6000);
    ASSERT_TRUE(jumped) << "rows are reused, not made anew";

    // Every message on screen shows its own row, without a highlight.
    QList<QQuickItem *> shown;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (item->objectName().startsWith("message_$e"))
            shown << item;
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(root);
    ASSERT_GT(shown.size(), 3);
    for (QQuickItem *item : shown) {
        const QString id = item->property("eventId").toString();
        EXPECT_EQ(item->objectName(), "message_" + id);
        EXPECT_EQ(item->property("body").toString(), "message " + id.mid(2));
        // What the bubble draws, too: its text is made anew for the row's message.
        const QQuickItem *drawn = QmlTestHelper::findBelow(item, "lightText");
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(drawn->property("text").toString().startsWith("message " + id.mid(2) + " "))
            << qPrintable(id) << " draws " << qPrintable(drawn->property("text").toString().left(20));
        EXPECT_EQ(QmlTestHelper::findBelow(item, "highlight")->opacity(), 0)
            << qPrintable(id) << " shows the highlight of the message its row showed before";
    }
    EXPECT_TRUE(view.waitFor([&] { return view.find("overlayOutside") == nullptr; }))
        << "the overlay of a message that left the list stays open";
    EXPECT_FALSE(root->property("overlayOpen").toBool());
}

TEST(ChatMessagesListView, LoadingAndEmptyStates)
{
    QmlTestHelper view;
    QQuickItem *root = view.load(QString::fromUtf8(kList), {}, {600, 400});
    ASSERT_NE(root, nullptr);
    // No items published yet: the history label, centred.
    EXPECT_TRUE(view.find("historyLoading")->isVisible());
    EXPECT_FALSE(view.find("emptyView")->isVisible());

    ChatMessagesListModel model;
    root->setProperty("listModel", QVariant::fromValue<QObject *>(&model));
    EXPECT_FALSE(view.find("emptyView")->isVisible()); // more may load
    root->setProperty("allMessagesLoaded", true);
    EXPECT_TRUE(view.find("emptyView")->isVisible());

    root->setProperty("showGoEnd", true);
    QSignalSpy goEnd(root, SIGNAL(goEndPressed()));
    EXPECT_TRUE(view.click(view.find("goEnd")));
    EXPECT_EQ(goEnd.count(), 1);
}

} // namespace
