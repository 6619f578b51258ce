// The picture screen on a navigator, offscreen, driven with the mouse: back
// closes with the photo it holds, change goes through the gallery and the
// crop editor, delete asks first, and a crop closed without Done keeps the
// screen as it was.

#include "IMediaManager.h"
#include "PhotoValue.h"
#include "PictureEditorScreenModel.h"
#include "QmlTestHelper.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::test::QmlTestHelper;

namespace {

// Only the single image pick is scripted; the other requests finish at once with nothing. `next`
// is not used up by a pick, so the same photo is returned until a test changes it, and while it is
// unset a pick counts as cancelled.
class GalleryMedia final : public IMediaManager {
public:
    std::optional<Photo> next;
    int asked = 0;
    QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions) override
    {
        ++asked;
        co_return next;
    }
    QCoro::Task<QList<Photo>> pickImages() override { co_return QList<Photo>(); }
    QCoro::Task<QList<AttachmentFile>> pickFiles() override { co_return QList<AttachmentFile>(); }
    QCoro::Task<std::optional<AttachmentFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo) override { co_return std::nullopt; }
};

// Encodes a real 64 by 48 image, because the screen and the crop editor have to decode the bytes
// before they can show or crop them.
Photo picture(const QString &name, QColor color)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Photo photo;
    photo.bytes = buffer.data();
    photo.name = name;
    photo.mimeType = QStringLiteral("image/png");
    // The size is taken from the encoded bytes, so it has to follow the assignment above.
    photo.size = photo.bytes.size();
    return photo;
}

// A navigator whose second route is the picture screen; `result` holds what
// the screen closed with, `closedCount` how often it closed.
const char *kHost = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Features.RoomInfo
Navigator {
    id: nav
    objectName: "hostNavigator"
    width: 420; height: 700
    animated: false
    property var result
    property int closedCount: 0
    initialRoute: "home"
    routeFactory: (name, args) => name === "home" ? homeRoute.createObject(null, { name: name })
                : name === "picture_edit_screen" ? screenRoute.createObject(null, { name: name, arguments: args })
                : null
    Component { id: homeRoute; Route { page: Component { Item { objectName: "homePage" } } } }
    Component { id: screenRoute; Route { page: Component { PictureEditorScreen {} } } }
    function open(args) {
        pushNamed("picture_edit_screen", args).then(r => { nav.result = r; nav.closedCount++ })
    }
}
)";

class PictureScreen : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the root object
    // without checking it. The window has the same size as the navigator in the host.
    void SetUp() override { ASSERT_NE(helper.load(QString::fromLatin1(kHost), {}, QSize(420, 700)), nullptr); }

    // Opens the screen over the home page with the media manager above.
    bool open(const QVariantMap &args)
    {
        // The push is finished by the event loop, so the page is waited for instead of looked up
        // straight away. A false result lets the caller's assertion end the test.
        QMetaObject::invokeMethod(helper.rootObject(), "open", Q_ARG(QVariant, args));
        if (!QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("pictureEditScreen")) != nullptr; }))
            return false;
        auto *screen = helper.find(QStringLiteral("pictureEditScreen"));
        // Each opening creates a new screen with its own model, so the media manager must be set
        // every time, and before the change button is clicked.
        auto *model = screen->findChild<PictureEditorScreenModel *>();
        if (!model)
            return false;
        model->setMediaManager(media);
        return true;
    }
    // `count` is the total number of closings since the host was loaded, not the closings since
    // the last opening, so a test passes 1, 2 and 3 in turn.
    bool closed(int count)
    {
        // Both conditions are needed. The count goes up when the route returns its result, but the
        // page may be removed a little later, and a next opening could then find the old screen
        // instead of its own.
        return QmlTestHelper::waitFor([&] {
            return helper.rootObject()->property("closedCount").toInt() == count
                && helper.find(QStringLiteral("pictureEditScreen")) == nullptr;
        });
    }
    std::optional<PictureEditModel> result() const
    {
        // Each closing overwrites the host's result, so this is read only after closed() has
        // confirmed the expected count.
        return PictureEditorScreenModel::fromVariant(helper.rootObject()->property("result"));
    }

    QmlTestHelper helper;
    // Shared with the model of each opened screen, so a test can set the next photo or read the
    // pick count while a screen is up.
    std::shared_ptr<GalleryMedia> media = std::make_shared<GalleryMedia>();
};

} // namespace

TEST_F(PictureScreen, BackKeepsTheHeldPhotoChangeCropsAndClosesWithTheNewOne)
{
    const Photo earlier = picture(QStringLiteral("earlier.png"), Qt::red);
    // The photo travels through the route arguments as a wrapped value; the title and the
    // description are the texts for the delete question.
    ASSERT_TRUE(open({{"photo", PhotoValue::wrap(earlier)},
                      {"roomName", QStringLiteral("A group name of thirty chars!")},
                      {"title", QStringLiteral("Delete group photo?")},
                      {"description", QStringLiteral("We think you look cool here.")}}));
    // The name is cut after its first 25 characters, which end in "ch", and three dots are added.
    EXPECT_EQ(helper.find(QStringLiteral("pictureEditName"))->property("text").toString(),
              QStringLiteral("A group name of thirty ch..."));
    // The photo it was given is what it shows.
    auto *image = helper.find(QStringLiteral("pictureEditImage"));
    // The held photo is shown from its own bytes through a data address, so neither a file nor the
    // network is involved.
    EXPECT_EQ(image->property("source").toUrl().scheme(), "data");
    // Status 1 is Image.Ready in QML. Without this wait the screenshot could be taken before the
    // picture is decoded.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return image->property("status").toInt() == 1; }));
    helper.saveScreenshot("picture-edit-screen");

    // Back, by its button or by Escape, returns the photo the screen was
    // given, not a deletion.
    ASSERT_TRUE(helper.click(QStringLiteral("pictureEditBack")));
    ASSERT_TRUE(closed(1));
    // The result must be present before it is dereferenced; these assertions stop the test instead
    // of reading an empty optional.
    ASSERT_TRUE(result().has_value());
    EXPECT_FALSE(result()->isDelete);
    ASSERT_TRUE(result()->photo.has_value());
    EXPECT_EQ(result()->photo->name, "earlier.png");
    // The second opening starts from the same photo, so the button and the Escape key are compared
    // under equal conditions.
    ASSERT_TRUE(open({{"photo", PhotoValue::wrap(earlier)}, {"roomName", QStringLiteral("Chess")}}));
    helper.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(closed(2));
    ASSERT_TRUE(result().has_value() && result()->photo.has_value());
    EXPECT_EQ(result()->photo->name, "earlier.png");

    // Change: the gallery, then the crop editor; its Done closes the screen
    // with the cropped photo.
    ASSERT_TRUE(open({{"imageUrl", QString()}, {"roomName", QStringLiteral("Chess")}}));
    // The photo has to be in place before the click, since the pick reads it at the moment it is
    // asked.
    media->next = picture(QStringLiteral("new.png"), Qt::blue);
    ASSERT_TRUE(helper.click(QStringLiteral("pictureEditChange")));
    // The button has to be enabled as well as visible, because a click on a disabled button would
    // do nothing and the screen would never close.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *done = helper.find(QStringLiteral("avatarEditorDone"));
        return done && done->isVisible() && done->isEnabled();
    }));
    EXPECT_EQ(media->asked, 1);
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorDone")));
    // One click on Done ends both the crop editor and the picture screen; no further action is
    // sent in between.
    ASSERT_TRUE(closed(3));
    ASSERT_TRUE(result().has_value());
    EXPECT_FALSE(result()->isDelete);
    ASSERT_TRUE(result()->photo.has_value());
    EXPECT_EQ(result()->photo->mimeType, "image/png");
    EXPECT_EQ(helper.find(QStringLiteral("avatarEditor")), nullptr);
}

TEST_F(PictureScreen, DeleteAsksThenClosesWithTheDeletionAndACancelledCropKeepsTheScreen)
{
    // No photo is passed, so any photo the model holds later must have come from the gallery pick.
    ASSERT_TRUE(open({{"roomName", QStringLiteral("Chess")}, {"title", QStringLiteral("Delete group photo?")}}));

    // The crop editor closed without Done: the screen stays with no photo.
    media->next = picture(QStringLiteral("new.png"), Qt::blue);
    ASSERT_TRUE(helper.click(QStringLiteral("pictureEditChange")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *cancel = helper.find(QStringLiteral("avatarEditorCancel"));
        return cancel && cancel->isVisible();
    }));
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorCancel")));
    // The crop editor has to be gone before the next checks; only then do they show that
    // cancelling closed the editor and left the screen and the close count alone.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("avatarEditor")) == nullptr; }));
    ASSERT_NE(helper.find(QStringLiteral("pictureEditScreen")), nullptr);
    EXPECT_EQ(helper.rootObject()->property("closedCount").toInt(), 0);
    // The gallery did return a photo, but without Done it never reaches the screen's model.
    EXPECT_FALSE(helper.find(QStringLiteral("pictureEditScreen"))
                     ->findChild<PictureEditorScreenModel *>()
                     ->hasPhoto());

    // This click only brings up the question. The screen closes when its OK button is clicked.
    ASSERT_TRUE(helper.click(QStringLiteral("pictureEditDelete")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        auto *ok = helper.find(QStringLiteral("pictureDeleteOk"));
        return ok && ok->isVisible();
    }));
    EXPECT_EQ(helper.rootObject()->property("closedCount").toInt(), 0) << "nothing is deleted before the answer";
    ASSERT_TRUE(helper.click(QStringLiteral("pictureDeleteOk")));
    ASSERT_TRUE(closed(1));
    ASSERT_TRUE(result().has_value());
    // A deletion is marked by its flag and carries no photo, which sets it apart from going back
    // with no picture.
    EXPECT_TRUE(result()->isDelete);
    EXPECT_FALSE(result()->photo.has_value());
}
