// The message list choosing a bubble by the message's content: images in
// the image bubble (an own one found in the media cache by its transaction
// id), other attachments in the file row, an own room picture and text in
// the text bubble.

#include "ChatMessagesListModel.h"
#include "DiContainer.h"
#include "EventBuilder.h"
#include "FakeMediaStorage.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Fills the real message list with four kinds of message and checks which bubble each one gets.
// Events are built into a ChatMessagesListModel, the QML list makes an item per message, and the
// test looks inside the items by object name. The user id decides which messages are own ones, so
// it is set to the same value that the own events carry as sender. A fake media storage holds a
// single thumbnail and counts downloads.
const QString kMe = QStringLiteral("@me:example.org");

// Every message gets the same timestamp, so the order shown comes from the model and not from
// time. The unsigned data is where a Matrix server returns the transaction id to the device that
// sent the event.
ChatUiModel message(const QString &id, const QJsonObject &content, const QString &sender,
                    const QString &type = QStringLiteral("m.room.message"), const QJsonObject &unsignedData = {})
{
    return ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(
                                  makeEvent({.type = type,
                                             .content = content,
                                             .sender = sender,
                                             .ts = 1'700'000'000'000,
                                             .eventId = id,
                                             .unsignedData = unsignedData}))};
}

// The text bubble is recognised by the absence of the other two, so any item without an image or
// file bubble counts as text.
QString kindOf(QQuickItem *item)
{
    for (const char *name : {"imageBubble", "fileBubble"}) {
        if (QmlTestHelper::findBelow(item, QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("text");
}

TEST(ListBubbles, EachMessageGetsTheBubbleOfItsContent)
{
    QTemporaryDir dir;
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(dir.filePath("own.png")));
    auto storage = std::make_shared<FakeMediaStorage>();
    // Stored under the transaction id and not under "$own": a picture just sent is cached before
    // the server has given it an event id.
    storage->memory.insert("txn-1_thumbnail", dir.filePath("own.png"));
    DiContainer container;
    container.registerSingleton<IMediaStorage>(storage);

    const QJsonObject image{{"msgtype", "m.image"}, {"body", "own.png"}, {"url", "mxc://hs/own"},
                            {"info", QJsonObject{{"mimetype", "image/png"}}}};
    const QJsonObject file{{"msgtype", "m.file"}, {"body", "report.pdf"}, {"url", "mxc://hs/r"},
                           {"info", QJsonObject{{"mimetype", "application/pdf"}}}};
    // It has a url and an image type like a real image message, but no msgtype, which is what must
    // keep it out of the image bubble.
    const QJsonObject avatar{{"url", "mxc://hs/avatar"}, {"info", QJsonObject{{"mimetype", "image/png"}}}};
    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = {
                        message("$text", QJsonObject{{"msgtype", "m.text"}, {"body", "hello"}}, "@bob:hs"),
                        message("$file", file, "@bob:hs"),
                        message("$own", image, kMe, "m.room.message", QJsonObject{{"transaction_id", "txn-1"}}),
                        message("$avatar", avatar, kMe, "m.room.avatar"),
                    }});
    // Declared after the model, so the view is destroyed first and does not outlive the data it
    // shows.
    QmlTestHelper view;
    // Provided before loading, as the image bubble needs the storage as soon as it is created.
    ResolverScope::provide(view.engine().rootContext(), container);
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                                 {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {700, 900});
    ASSERT_NE(root, nullptr);
    // The list creates its items as it lays itself out, so the test waits for one of them before
    // looking at the rest.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return view.find("message_$own") != nullptr; }));

    const struct {
        const char *item;
        const char *kind;
    } expected[] = {{"message_$text", "text"}, {"message_$file", "fileBubble"}, {"message_$own", "imageBubble"}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.item);
        QQuickItem *item = view.find(QString::fromLatin1(e.item));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(kindOf(item), QString::fromLatin1(e.kind));
    }
    // A room picture is never drawn as an attachment bubble.
    if (QQuickItem *avatarItem = view.find("message_$avatar")) {
        // Checked only if the list made an item for the event, as the rule concerns the bubble and
        // not whether the change is listed.
        EXPECT_EQ(kindOf(avatarItem), "text");
    }

    // The own picture came from the cache under its transaction id, with
    // nothing downloaded.
    QQuickItem *own = QmlTestHelper::findBelow(view.find("message_$own"), "attachmentImage");
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return own->property("shown").toBool(); }));
    // Together with the shown picture this proves the lookup by transaction id: a lookup by event
    // id would have found nothing in memory.
    EXPECT_EQ(storage->downloads, 0);
    view.saveScreenshot(QStringLiteral("message_list_attachments"));
}

} // namespace
