// Media on the test homeserver. Senders' avatars: the thumbnail address uses the
// authenticated media paths when /versions lists them and the older paths
// otherwise, and the picture loads through the application's image loader
// with the session's token; a renamed sender shows the new name. Save as
// downloads an attachment on the same paths.

#include "Await.h"
#include "AuthenticatedImageProvider.h"
#include "ChatMessagesListBinding.h"
#include "ClientMessageServices.h"
#include "ClientRoomEventSource.h"
#include "ClientSync.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "OwnTextOnServer.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"
#include "ImageFileBytes.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;
using quelt::test::syncUntil;
using quelt::test::QmlTestHelper;

namespace {

QByteArray redSquare()
{
    return quelt::test::imageBytes(QSize(300, 300), Qt::red);
}

TEST(AvatarsHomeserver, ThumbnailsFollowTheServersMediaPathsAndLoadSigned)
{
    auto *hs = HomeserverEnv::instance().local();
    struct Case {
        bool authenticated;
        const char *path;
    };
    const Case withV1{true, "/_matrix/client/v1/media/thumbnail/"};
    const Case legacy{false, "/_matrix/media/v3/thumbnail/"};
    // The in-process server can be told to drop authenticated media; a
    // real server is taken as it announces itself.
    QList<std::optional<Case>> cases{withV1, legacy};
    if (!hs)
        cases = {std::nullopt};
    for (const auto &given : cases) {
        if (hs)
            hs->setAuthenticatedMedia(given->authenticated);
        matrix::QtHttpTransport transport;
        auto me = tesths::registerAndSignIn("avatars", transport);
        auto &client = *me.client;
        const Case c = given ? *given
                             : (await(client.mediaEndpoints()).api() == matrix::MediaApi::Authenticated ? withV1 : legacy);
        SCOPED_TRACE(c.authenticated ? "authenticated media" : "older media paths");
        const QString mxc = await(client.uploadContent(redSquare(), "me.png", "image/png"));
        await(client.setAvatarUrl(client.userId(), mxc));
        const auto [roomId, sent] = test::postInNewRoom(client, "hello");
        ASSERT_TRUE(sent.has_value());
        const QString eventId = sent->eventId;
        await(client.oneShotSync());

        ChatMessagesListBinding binding;
        test::showAlone(binding, client, roomId, *sent);
        auto *model = binding.listModel();
        const auto avatarUrl = [&] {
            return model->data(model->index(0), ChatMessagesListModel::AvatarUrlRole).toString();
        };
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !avatarUrl().isEmpty(); }, std::chrono::seconds(10)));
        EXPECT_TRUE(avatarUrl().contains(QLatin1String(c.path))) << avatarUrl().toStdString();
        EXPECT_TRUE(avatarUrl().contains("width=144")) << avatarUrl().toStdString();

        // On screen, in the wide layout where own messages carry the sender
        // line: the picture arrives through the signed image loader.
        QmlTestHelper view;
        auto source = std::make_shared<MediaAuthSource>();
        source->set(client.authorizer());
        AuthenticatedImageProvider::install(view.engine(), source);
        QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                                     {{"listModel", QVariant::fromValue<QObject *>(model)},
                                      {"showsAvatars", true},
                                      {"showSenderName", true}},
                                     {1100, 400});
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(view.waitFor([&] { return view.find("message_" + eventId) != nullptr; }));
        QQuickItem *line = QmlTestHelper::findBelow(view.find("message_" + eventId), "senderLine");
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->isVisible());
        ASSERT_TRUE(view.waitFor(
            [&] {
                auto *picture = QmlTestHelper::findBelow(line, "avatarPicture");
                return picture && picture->property("status").toInt() == 1; // Image.Ready
            },
            std::chrono::seconds(10)));

        // A new display name reaches the sender line with the next sync.
        await(client.setDisplayName(client.userId(), "Renamed Sender"));
        const auto senderName = [&] {
            auto *text = QmlTestHelper::findBelow(line, "senderName");
            return text ? text->property("text").toString() : QString();
        };
        syncUntil(client, [&] { return senderName() == "Renamed Sender"; });
        EXPECT_EQ(senderName(), "Renamed Sender");
    }
    if (hs)
        hs->setAuthenticatedMedia(true);
}

TEST(AttachmentsHomeserver, SaveAsDownloadsOnTheServersMediaPaths)
{
    auto *hs = HomeserverEnv::instance().local();
    QList<std::optional<bool>> cases{true, false};
    if (!hs)
        cases = {std::nullopt}; // a real server as it announces itself
    for (const auto &authenticated : cases) {
        SCOPED_TRACE(authenticated.value_or(true) ? "authenticated media" : "older media paths");
        if (hs)
            hs->setAuthenticatedMedia(*authenticated);
        matrix::QtHttpTransport transport;
        auto me = tesths::registerAndSignIn("saveas", transport);
        auto &client = *me.client;
        const QByteArray bytes = "the report's bytes";
        const QString mxc = await(client.uploadContent(bytes, "report.txt", "text/plain"));
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        const QString roomId = await(client.createRoom(create));
        const QString eventId = await(client.sendRoomEvent(
            roomId, "m.room.message",
            {{"msgtype", "m.file"}, {"body", "report.txt"}, {"url", mxc}, {"info", QJsonObject{{"size", bytes.size()}}}}));
        const auto event = await(ClientRoomEventSource(client).event(roomId, eventId));
        ASSERT_TRUE(event.has_value());
        ClientMessageAttachments attachments(client);
        QTemporaryDir dir;
        const QString target = dir.filePath("report.txt");
        EXPECT_EQ(await(attachments.saveTo(*event, target)), bytes.size());
        QFile saved(target);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), bytes);
    }
    if (hs)
        hs->setAuthenticatedMedia(true);
}

} // namespace
