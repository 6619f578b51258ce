// Image messages in their bubbles, as the list makes and re-makes them: the
// placeholder until the thumbnail comes, the picture at once when the item
// is made again, the error icon when nothing comes, the height rules, and a
// tap opening the preview (not from the menu's copy).

#include "ChatMessageAttachmentImageModel.h"
#include "ChatMessagesListModel.h"
#include "MediaViewFixture.h"
#include "Navigator.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::QmlTestHelper;

namespace {

// Shows image messages from a fake media storage and checks the bubble's size, its placeholder,
// its error icon and the tap that opens the preview. The item sits in a Loader so that a test can
// destroy it and make it again, as a scrolling list does. The storage outlives the item and
// remembers the files and shown sizes, which is how a new item knows its height at once. Pictures
// in "remote" must be downloaded first, while those in "memory" are there from the start. The
// quoted picture test loads a small view of its own.
const char *kView = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Message.Attachment

Item {
    id: root
    property AppNavigator appNavigator: AppNavigator { navigator: nav }
    property string shownEvent
    property bool isOther: true
    property bool menuDisabled: false
    property bool present: true
    Navigator {
        id: nav
        objectName: "navigator"
        anchors.fill: parent
        animated: false
        initialRoute: "conversation"
        routeFactory: (name, args) => page.createObject(null, { name: name })
    }
    Component { id: page; Route { page: Component { Rectangle { color: "#dde3ea" } } } }
    Loader {
        objectName: "itemLoader"
        active: root.present
        width: 700
        sourceComponent: ChatMessageItem {
            objectName: "message"
            eventId: root.shownEvent
            isOther: root.isOther
            senderId: "@ann:hs"
            senderName: "Ann"
            time: new Date(2025, 2, 5, 14, 7, 9)
            menuDisabled: root.menuDisabled
            content: ({ msgtype: "m.image", body: "photo.png", url: "mxc://hs/" + root.shownEvent,
                        info: { mimetype: "image/png" } })
            bubble: Component { ChatMessageImageBubble { roomName: "Team" } }
        }
    }
}
)";

// Returns the path it was given, so a picture can be written and registered with the storage in
// one expression.
QString writeImage(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x40, 0x80, 0xC0));
    image.save(path, "PNG");
    return path;
}

// Without a media manager: nothing here saves.
class ImageBubbleTest : public test::MediaViewFixture {
protected:
    // The flag must be set before the base SetUp, which is where it takes effect.
    void SetUp() override
    {
        offerSaveDialogs = false;
        MediaViewFixture::SetUp();
    }
    // The event id also becomes part of the picture's url, so each id stands for a separate
    // picture.
    void open(const QString &eventId, bool isOther = true, bool menuDisabled = false)
    {
        ASSERT_NE(helper->load(QString::fromUtf8(kView),
                               {{"shownEvent", eventId}, {"isOther", isOther}, {"menuDisabled", menuDisabled}},
                               QSize(800, 600)),
                  nullptr);
    }
    // The list scrolling the item away and back: it is made again.
    void remake()
    {
        // Switching the Loader off only schedules the item's deletion, and processEvents() does
        // not reliably carry out deferred deletes outside a running event loop. They are sent
        // explicitly, so the old item is gone before the new one is made and find() cannot return
        // it.
        helper->rootObject()->setProperty("present", false);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper->rootObject()->setProperty("present", true);
    }
    QQuickItem *image() const { return helper->find("attachmentImage"); }
    // False as well while there is no item, so it can be polled right after a load or a remake.
    bool pictureShown() const { return image() && image()->property("shown").toBool(); }
};

TEST_F(ImageBubbleTest, FirstSeenShowsThePlaceholderThenThePictureAndScrolledBackShowsItAtOnce)
{
    storage->remote.insert("$a_thumbnail", writeImage(dir.filePath("a.png"), QSize(600, 400)));
    // Holds the download back, which keeps the placeholder state still while it is checked.
    storage->hold = true;
    open("$a");
    ASSERT_NE(image(), nullptr);
    // With no picture size known yet, the placeholder has this fixed height.
    EXPECT_EQ(image()->height(), 163);
    EXPECT_TRUE(shown("attachmentImageSpinner"));
    EXPECT_FALSE(shown("attachmentImageError"));
    helper->saveScreenshot(QStringLiteral("image_bubble_loading"));

    emit storage->gate.opened();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return pictureShown(); }));
    // The 600 x 400 picture is scaled to the bubble's width: 300 * 400 / 600 = 200.
    EXPECT_EQ(image()->width(), 300);
    EXPECT_EQ(image()->height(), 200); // the picture's ratio at the bubble's width
    // The size shown is stored under the event id, without the thumbnail suffix. This is waited
    // for before the remake, which depends on it.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return storage->sizes.contains("$a"); }));
    EXPECT_EQ(storage->sizes.value("$a"), QSizeF(300, 200));
    // The picture fades in, so the screenshot waits until it is nearly opaque.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("attachmentImagePicture")->opacity() > 0.99; }));
    helper->saveScreenshot(QStringLiteral("image_bubble_shown"));

    // The height is read right after this with no waiting in between: a list would jump if the
    // item first took the placeholder's 163 and then grew to 200.
    remake();
    ASSERT_NE(image(), nullptr);
    // At once: the known height, no placeholder, nothing downloaded again.
    EXPECT_EQ(image()->height(), 200);
    EXPECT_FALSE(shown("attachmentImagePlaceholder"));
    // Still one, so the second item took its picture from the cache.
    EXPECT_EQ(storage->downloads, 1);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return pictureShown(); }));
    EXPECT_EQ(image()->height(), 200);
}

TEST_F(ImageBubbleTest, AFailedDownloadShowsTheErrorIconInThePlaceholderBox)
{
    // Nothing is registered for this id, so the storage has no file to give.
    open("$gone");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown("attachmentImageError"); }));
    EXPECT_FALSE(shown("attachmentImageSpinner"));
    // The error keeps the placeholder's height, so the list does not move when a download fails.
    EXPECT_EQ(image()->height(), 163);
    EXPECT_LE(image()->width(), 300);
    helper->saveScreenshot(QStringLiteral("image_bubble_error"));
}

TEST_F(ImageBubbleTest, BytesThatDoNotDecodeShowTheErrorIcon)
{
    QFile bad(dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A valid PNG signature followed by text: the file looks like a picture at first, and the
    // failure comes from decoding it.
    bad.write("\x89PNG\r\n\x1a\n not a picture");
    bad.close();
    // Placed in memory, so fetching succeeds and the error can come only from the bytes.
    storage->memory.insert("$bad_thumbnail", bad.fileName());
    open("$bad");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown("attachmentImageError"); }));
    EXPECT_EQ(image()->height(), 163);
}

TEST_F(ImageBubbleTest, TallPicturesAreCroppedAtThreeHundredAndWideOnesAreShorter)
{
    struct Case {
        const char *id;
        QSize picture;
        double height;
    };
    // At a width of 300 the tall picture would need 300 * 900 / 200 = 1350 and is cut to 300. The
    // wide one gets its natural 300 * 300 / 900 = 100, lower than the placeholder.
    for (const Case c : {Case{"$tall", QSize(200, 900), 300}, Case{"$wide", QSize(900, 300), 100}}) {
        SCOPED_TRACE(c.id);
        // mid(1) drops the "$" of the event id from the file name, while the storage key keeps it.
        storage->memory.insert(QString::fromLatin1(c.id) + "_thumbnail",
                               writeImage(dir.filePath(QString::fromLatin1(c.id).mid(1) + ".png"), c.picture));
        open(c.id);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return pictureShown(); }));
        EXPECT_EQ(image()->width(), 300);
        EXPECT_EQ(image()->height(), c.height);
        EXPECT_EQ(helper->find("attachmentImagePicture")->property("fillMode").toInt(), 2); // crop
    }
}

TEST_F(ImageBubbleTest, ATapOpensThePreviewButNotFromTheMenusCopy)
{
    // The same tap is made on both kinds of item, so the second round shows that the click does
    // reach the image and that the first was ignored because of menuDisabled.
    for (bool menuCopy : {true, false}) {
        SCOPED_TRACE(menuCopy);
        storage->memory.insert("$p_thumbnail", writeImage(dir.filePath("p.png"), QSize(300, 300)));
        open("$p", false, menuCopy);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return pictureShown(); }));
        ASSERT_TRUE(helper->click(image()));
        auto *navigator = helper->findAs<nav::Navigator>("navigator");
        if (menuCopy) {
            // Lets a route that was wrongly pushed appear before the depth is read; there is no
            // event to wait for when nothing should happen.
            QCoreApplication::processEvents();
            EXPECT_EQ(navigator->depth(), 1);
        } else {
            // The conversation is the first route, so an open preview makes two.
            ASSERT_TRUE(QmlTestHelper::waitFor([&] { return navigator->depth() == 2; }));
            EXPECT_EQ(navigator->currentRoute()->name(), "media_preview");
            EXPECT_NE(helper->find("mediaPreviewPopup"), nullptr);
        }
    }
}

} // namespace

// A quoted encrypted picture has no address to ask the server for: its
// thumbnail comes from the media cache, fetched and decrypted as the
// picture's own bubble gets it, instead of the bare picture mark.
TEST_F(ImageBubbleTest, AQuotedEncryptedPictureShowsItsThumbnail)
{
    matrix::MatrixEvent quoted;
    quoted.eventId = QStringLiteral("$enc");
    quoted.roomId = QStringLiteral("!team:hs");
    quoted.sender = QStringLiteral("@ann:hs");
    quoted.type = QStringLiteral("m.room.message");
    quoted.originServerTs = 1000;
    // The content has no plain "url", just the encrypted "file" object, so the reply cannot build
    // a thumbnail address from it.
    quoted.content = QJsonObject{
        {"msgtype", "m.image"},
        {"body", "secret.png"},
        {"file", QJsonObject{{"url", "mxc://hs/enc"}, {"v", "v2"}}},
        {"info", QJsonObject{{"mimetype", "image/png"}}}};
    ChatMessagesListModel model;
    model.setUserId(QStringLiteral("@me:hs"));
    // The reply below is given just the ids. The quoted content has to be found through this list
    // model by its event id.
    model.setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(quoted)}}});
    storage->remote.insert("$enc_thumbnail", writeImage(dir.filePath("enc.png"), QSize(40, 40)));

    ASSERT_NE(helper->load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\n"
                                          "ChatMessageReply { replyEventId: \"$enc\"; roomId: \"!team:hs\" }"),
                           {{"listModel", QVariant::fromValue<QObject *>(&model)}}, QSize(400, 120)),
              nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        // Status 1 is Image.Ready. Visibility is checked as well, since a loaded picture could
        // still be hidden behind the picture mark.
        auto *thumbnail = helper->find(QStringLiteral("replyEncryptedThumbnail"));
        return thumbnail && thumbnail->property("status").toInt() == 1 && thumbnail->isVisible();
    }));
    // One download, the thumbnail; the full picture is not fetched for a quote.
    EXPECT_EQ(storage->downloads, 1);
    helper->saveScreenshot(QStringLiteral("reply_encrypted_thumbnail"));
}
