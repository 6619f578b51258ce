// The delivery mark of own messages: sent until another member's read
// receipt covers the message, then read. The user's own receipts never
// count; a thread reply is judged on its thread's receipts.

#include "ChatMessagesListModel.h"
#include "EventBuilder.h"
#include "QmlTestHelper.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Checks the read state first in the model alone and then on screen, with no server involved. Own
// messages with fixed times go into a list model, receipts are set by hand, and the read role or
// the mark's code point is compared. The user id is set on the model before the items, as it
// decides which messages and receipts count as the user's own.
const QString kMe = QStringLiteral("@me:example.org");
const QString kBob = QStringLiteral("@bob:example.org");

// The id doubles as the body. Fields in extra are inserted last, so they would replace a default
// of the same name; the thread reply uses this to add its relation.
ChatUiModel own(const QString &id, qint64 ts, const QJsonObject &extra = {})
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", id}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    return ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(makeEvent({.content = content, .sender = kMe, .ts = ts, .eventId = id}))};
}

TEST(ReadMarks, OnlyOtherMembersReceiptsAfterTheMessageMarkItRead)
{
    const QJsonObject inThread{{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", "$root"}}}};
    ChatMessagesListModel model;
    model.setUserId(kMe);
    // Newest first: $c (3000), $t (2500, in a thread), $b (2000), $a (1000).
    model.setItems({.topItems = {own("$c", 3000), own("$t", 2500, inThread), own("$b", 2000), own("$a", 1000),
                                 ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(makeEvent({.content = {{"msgtype", "m.text"}, {"body", "x"}},
                                                                        .sender = kBob, .ts = 500, .eventId = "$bob"}))}}});
    // Four own messages but a single root, as only $t has a thread relation.
    EXPECT_EQ(model.ownThreadRoots(), QStringList{"$root"});
    // Must keep the order of the items above, because readRows turns a row number into a name
    // through it.
    const QStringList rows{"$c", "$t", "$b", "$a", "$bob"};
    const auto readRows = [&] {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row), ChatMessagesListModel::HasBeenReadRole).toBool())
                out << rows[row];
        return out;
    };
    struct Case {
        const char *what;
        RoomReceipts receipts;
        QStringList read;
    };
    // Times decide the outcome. With Bob at 2100, $b (2000) and $a (1000) are read, while $t
    // (2500) and $c (3000) are not. A main timeline receipt at 3500 covers all four, but once the
    // thread has its own receipt at 2400, $t at 2500 drops out again; at 2600 it is read. The
    // thread receipts name $x, which is in no row. Bob's own message never appears, although its
    // time, 500, lies before all his receipts.
    const Case cases[] = {
        {"no receipts", {}, {}},
        {"only my own receipt, later than everything", {.global = {{kMe, {"$c", 9000}}}}, {}},
        {"bob read up to 2100", {.global = {{kBob, {"$b", 2100}}, {kMe, {"$c", 9000}}}}, {"$b", "$a"}},
        {"equal times are not read", {.global = {{kBob, {"$b", 2000}}}}, {"$a"}},
        {"the main timeline record also counts (a thread without receipts too)",
         {.global = {{kBob, {"$a", 1500}}}, .mainTimeline = ReceiptRecord{{kBob, {"$c", 3500}}}},
         {"$c", "$t", "$b", "$a"}},
        {"a thread reply is judged on its thread",
         {.global = {{kBob, {"$a", 1500}}}, .mainTimeline = ReceiptRecord{{kBob, {"$c", 3500}}},
          .threads = {{"$root", {{kBob, {"$x", 2400}}}}}},
         {"$c", "$b", "$a"}},
        {"the thread's receipt after the reply",
         {.global = {{kBob, {"$a", 1500}}}, .threads = {{"$root", {{kBob, {"$x", 2600}}}}}},
         {"$t", "$a"}},
    };
    // One model serves every case, so each call has to replace the receipts before it: the last
    // case has no main timeline record and expects $c to be unread again.
    for (const auto &c : cases) {
        model.setReceipts(c.receipts);
        EXPECT_EQ(readRows(), c.read) << c.what;
    }
}

TEST(ReadMarks, TheMarkOnScreenTurnsFromSentToReadWhenAReceiptArrives)
{
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = {own("$mine", 2000)}});
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                                 {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {600, 400});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_$mine") != nullptr; }));
    QQuickItem *mark = QmlTestHelper::findBelow(view.find("message_$mine"), "statusMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->property("codePoint").toInt(), 59476);
    // Bob's 2500 is later than the message's 2000. The mark is read on the next line without
    // waiting, so the change must reach the item within this call.
    model.setReceipts({.global = {{kBob, {"$mine", 2500}}}});
    EXPECT_EQ(mark->property("codePoint").toInt(), 59478);
    // With the list's status option off there is no mark at all.
    root->setProperty("showStatus", false);
    EXPECT_FALSE(mark->isVisible());
}

} // namespace
