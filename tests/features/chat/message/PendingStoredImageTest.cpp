// A pending image once the server has it: the stored picture from the media
// cache takes over from the local one when the cache has it, and never
// before the message is sent.

#include "ChatMessagesListModel.h"
#include "DiContainer.h"
#include "EventBuilder.h"
#include "FakeMediaStorage.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "ImageFileBytes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Follows one photo from local echo to sent message and checks which of two pictures the list
// draws. The pending item holds a red picture, while the fake media storage already holds a blue
// one under the message's transaction id. The list finds that storage through the container given
// to the QML context, which has to happen before the QML is loaded.
const QString kMe = QStringLiteral("@me:example.org");

QByteArray png(QSize size, QColor colour)
{
    return quelt::test::imageBytes(size, colour);
}

// Both stages use the complete state and the same uuid and transaction id; they differ only in the
// event id. An empty id means still being sent, any other id means the server has the message.
ChatUiModel imageItem(const QString &eventId, const QByteArray &bytes)
{
    ProcessingMessageData data;
    data.uuid = "u1";
    data.roomId = "!room:example.org";
    data.txId = "tx-u1";
    data.date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    Photo photo;
    photo.name = "photo.png";
    photo.mimeType = "image/png";
    photo.bytes = bytes;
    photo.size = bytes.size();
    data.file = photo;
    auto echo = makeEvent({.content = {{"msgtype", "m.image"},
                                       {"body", "photo.png"},
                                       {"url", "mxc://example.org/photo"},
                                       {"info", QJsonObject{{"mimetype", "image/png"}}}},
                           .sender = kMe,
                           .eventId = "$later"});
    echo.eventId = eventId; // empty: the local echo, still being sent
    echo.transactionId = data.txId;
    return ChatProcessingMessageUiModel{
        std::make_shared<const IProcessingMessage>(ProcessingMessageComplete{data, echo, echo, false}), kMe,
        std::nullopt, {}, false, false};
}

TEST(PendingStoredImage, TheStoredPictureTakesOverOnceTheMessageIsSent)
{
    QTemporaryDir dir;
    auto storage = std::make_shared<FakeMediaStorage>();
    const QString storedPath = dir.filePath("stored.png");
    {
        // The inner scope closes the file, so its bytes are on disk before anything reads the
        // path.
        QFile file(storedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png({300, 200}, Qt::blue));
    }
    // The key is the item's transaction id with "_thumbnail" added, so it must change together
    // with the id set in imageItem.
    storage->memory.insert("tx-u1_thumbnail", storedPath);
    DiContainer container;
    container.registerSingleton<IMediaStorage>(storage);

    ChatMessagesListModel model;
    model.setUserId(kMe);
    model.setItems({.topItems = {imageItem(QString(), png({300, 200}, Qt::red))}});
    QmlTestHelper view;
    ResolverScope::provide(view.engine().rootContext(), container);
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                        {{"listModel", QVariant::fromValue<QObject *>(&model)}}, {600, 500}),
              nullptr);
    QQuickItem *local = nullptr;
    // Status 1 is Image.Ready, so the local picture has really been decoded at this point.
    ASSERT_TRUE(view.waitFor([&] {
        local = view.find("pendingPicture");
        return local && local->property("status").toInt() == 1;
    }));
    // Still being sent: the local picture, and nothing asked of the cache.
    EXPECT_TRUE(local->isVisible());
    // The stored picture was available from the start. That its item does not exist yet shows that
    // the message's state holds it back, not an empty cache.
    EXPECT_EQ(view.find("attachmentImage"), nullptr);

    model.setItems({.topItems = {imageItem("$photo", png({300, 200}, Qt::red))}});
    // The local picture may only go once the stored one is shown, so the test waits for `shown`
    // and not just for the item.
    ASSERT_TRUE(view.waitFor([&] {
        QQuickItem *storedImage = view.find("attachmentImage");
        return storedImage && storedImage->property("shown").toBool();
    }));
    EXPECT_FALSE(view.find("pendingPicture")->isVisible());
    EXPECT_EQ(storage->downloads, 0); // the cache's memory answered
}

} // namespace
