// Encrypted attachments made by an independent Matrix library (matrix-nio)
// and uploaded to the homeserver, shown through the real media cache: the
// image bubble decrypts and shows only the thumbnail, the preview the full
// picture, and the file row hands the decrypted bytes to the system.

#include "Await.h"
#include "DiContainer.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "IUrlOpener.h"
#include "MatrixAttachmentSource.h"
#include "MatrixClient.h"
#include "MediaStorage.h"
#include "Navigator.h"
#include "NioAttachmentEncryption.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "S.h"
#include "SafeFileOpener.h"
#include "SignedInClient.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::encryptWithNio;
using quelt::test::QmlTestHelper;

namespace {

// Runs encrypted attachments through the whole path against a real homeserver: bytes are encrypted
// by nio, uploaded as ciphertext, described in message content, then fetched and decrypted by the
// real MediaStorage when the QML bubbles ask for them. The fixture owns the signed-in client, the
// cache and the opener, and hands the last two to QML through the container. Just the final step,
// opening a file with the system, is faked. The order matters: the thumbnail is checked before the
// tap that fetches the full picture.
QByteArray png(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Records the urls instead of starting an application, and answers true so that the opener takes
// the file as opened.
class FakeUrlOpener final : public IUrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// One image and one file message share a page inside a real Navigator, because a tap on the image
// pushes the preview as a route. Animation is off, so route changes need no waiting for
// transitions. The contents are root properties, filled when the view is loaded.
const char *kView = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Message.Attachment

Item {
    id: root
    property AppNavigator appNavigator: AppNavigator { navigator: nav }
    property var imageContent: ({})
    property var fileContent: ({})
    Navigator {
        id: nav
        objectName: "navigator"
        anchors.fill: parent
        animated: false
        initialRoute: "conversation"
        routeFactory: (name, args) => page.createObject(null, { name: name })
    }
    Component {
        id: page
        Route {
            page: Component {
                Column {
                    ChatMessageItem {
                        objectName: "image"
                        width: 700
                        eventId: "$image"
                        senderId: "@nio:hs"
                        content: root.imageContent
                        bubble: Component { ChatMessageImageBubble {} }
                    }
                    ChatMessageItem {
                        objectName: "file"
                        width: 700
                        eventId: "$file"
                        senderId: "@nio:hs"
                        content: root.fileContent
                        bubble: Component { ChatMessageFileBubble {} }
                    }
                }
            }
        }
    }
}
)";

class EncryptedAttachmentPeerTest : public ::testing::Test {
protected:
    // A failed sign-in stops here: gtest does not run the test body after a fatal failure in
    // SetUp, so the client is not used while null.
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        client = tesths::registerAndSignIn(QStringLiteral("l5-media"), transport).client;
        ASSERT_NE(client, nullptr);
        // The source and the user id are given as callbacks, which read the fixture's client when
        // they are called. The cache lies in the temporary directory, so each run starts empty and
        // must download.
        storage = std::make_shared<MediaStorage>(
            dir.filePath("cache"),
            std::make_shared<MatrixAttachmentSource>([this] { return client.get(); }),
            [this] { return client->userId(); });
        // Opened files go to an "opened" folder inside the cache directory of the signed-in
        // account.
        opener = std::make_shared<SafeFileOpener>(
            [this] { return storage->accountDirectory(client->userId()) + "/opened"; }, urls);
        container.registerSingleton<IMediaStorage>(storage);
        container.registerSingleton<ISafeFileOpener>(opener);
    }
    // Encrypts with nio, uploads the ciphertext and answers the event's
    // "file" object.
    std::optional<QJsonObject> upload(const QByteArray &plain)
    {
        // No value means that nio could not be run, which the test turns into a skip instead of a
        // failure.
        const auto encrypted = encryptWithNio(plain);
        if (!encrypted)
            return std::nullopt;
        // The "keys" object holds what decryption needs and becomes the event's "file" object once
        // the url is added. The homeserver receives just the ciphertext, sent as
        // application/octet-stream since it is no longer a readable PNG or PDF.
        QJsonObject file = encrypted->value("keys").toObject();
        file["url"] = await(client->uploadContent(
            QByteArray::fromBase64(encrypted->value("ct").toString().toLatin1()), "", "application/octet-stream"));
        return file;
    }

    // Members are destroyed in reverse order, so the directory is removed last, after the storage
    // and opener that work in it. For the same reason the transport stands before the client that
    // was signed in through it.
    QTemporaryDir dir;
    matrix::QtHttpTransport transport;
    std::unique_ptr<matrix::MatrixClient> client;
    std::shared_ptr<MediaStorage> storage;
    std::shared_ptr<FakeUrlOpener> urls = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<SafeFileOpener> opener;
    DiContainer container;
};

TEST_F(EncryptedAttachmentPeerTest, ThumbnailInTheBubbleFullPictureInThePreviewAndTheFileOpened)
{
    // The pictures differ in size and colour, so the width of a shown picture tells which of the
    // two was decrypted.
    const QByteArray full = png(QSize(1200, 900), Qt::darkRed);
    const QByteArray thumb = png(QSize(320, 240), Qt::darkBlue);
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
    const auto fullFile = upload(full);
    // The first upload decides whether nio is there. After that a missing result is a real
    // failure, hence the assertion on the other two.
    if (!fullFile)
        GTEST_SKIP() << "python3-nio is not available";
    const auto thumbFile = upload(thumb);
    const auto pdfFile = upload(pdf);
    ASSERT_TRUE(thumbFile && pdfFile);
    // Both the picture and its thumbnail are encrypted, each with its own "file" object and keys.
    // The w and h values describe the full picture, not the thumbnail.
    const QJsonObject image{{"msgtype", "m.image"},
                            {"body", "photo.png"},
                            {"file", *fullFile},
                            {"info", QJsonObject{{"mimetype", "image/png"},
                                                 {"w", 1200},
                                                 {"h", 900},
                                                 {"thumbnail_file", *thumbFile},
                                                 {"thumbnail_info", QJsonObject{{"mimetype", "image/png"}}}}}};
    const QJsonObject file{{"msgtype", "m.file"},
                           {"body", "report.pdf"},
                           {"file", *pdfFile},
                           {"info", QJsonObject{{"mimetype", "application/pdf"}, {"size", pdf.size()}}}};

    QmlTestHelper helper;
    // The container must be in the root context before the view is loaded, since the bubbles look
    // up their storage while they are being created.
    ResolverScope::provide(helper.engine().rootContext(), container);
    ASSERT_NE(helper.load(QString::fromUtf8(kView),
                          {{"imageContent", image.toVariantMap()}, {"fileContent", file.toVariantMap()}},
                          QSize(900, 700)),
              nullptr);

    // The bubble: the decrypted thumbnail, and only it.
    QQuickItem *bubbleImage = nullptr;
    // The item is looked up again on each poll because it may not exist yet. Twenty seconds leave
    // room for a real download and its decryption.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            bubbleImage = helper.find("attachmentImage");
            return bubbleImage && bubbleImage->property("shown").toBool();
        },
        std::chrono::seconds(20)));
    QQuickItem *picture = helper.find("attachmentImagePicture");
    // 320 is the thumbnail's width; the full picture would give 1200.
    EXPECT_EQ(picture->property("implicitWidth").toInt(), 320);
    matrix::MatrixEvent event;
    event.eventId = "$image";
    // The second argument picks the thumbnail (true) or the attachment itself (false). The event
    // id is enough to find either in the cache.
    EXPECT_TRUE(storage->fileExists(event, true));
    EXPECT_FALSE(storage->fileExists(event, false)) << "the full picture waits for the preview";

    // The preview: the full picture, decrypted.
    ASSERT_TRUE(helper.click(bubbleImage));
    QQuickItem *previewImage = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            // Status 1 is Image.Ready, so the decrypted bytes were also decoded as a picture.
            previewImage = helper.find("mediaPreviewImage");
            return previewImage && previewImage->property("status").toInt() == 1;
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(storage->fileExists(event, false));
    const auto fullPath = storage->getMatrixEventAttachmentFromMemory(event, false);
    ASSERT_TRUE(fullPath.has_value());
    QFile decrypted(*fullPath);
    ASSERT_TRUE(decrypted.open(QIODevice::ReadOnly));
    // Compared byte for byte with what was encrypted, which a picture that merely decodes would
    // not prove.
    EXPECT_EQ(decrypted.readAll(), full);
    // The preview must be gone before the file row is tapped, or it would lie over the row.
    ASSERT_TRUE(helper.click("mediaPreviewClose"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("mediaPreviewPopup") == nullptr; }));

    // The file row: the decrypted PDF handed to the system.
    ASSERT_TRUE(helper.click("attachmentOpen"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !urls->opened.isEmpty(); }, std::chrono::seconds(20)));
    // The url handed to the system must point to a local file with the plain bytes, named after
    // the message body.
    QFile opened(urls->opened.first().toLocalFile());
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), pdf);
    EXPECT_EQ(QFileInfo(opened).fileName(), "report.pdf");
}

} // namespace
