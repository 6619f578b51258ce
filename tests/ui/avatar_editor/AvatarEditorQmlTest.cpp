#include "AvatarEditorModel.h"
#include "CropController.h"
#include "CropImage.h"
#include "PhotoValue.h"

#include <Navigator.h>

#include <UiQmlFixture.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQuickImageProvider>

namespace quelt::test {
namespace {

// A window with the window's navigator, from which the editor is opened as
// its own route; the callbacks leave their traces on the root.
const char *kScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Ui.AvatarEditor
Item {
    id: root
    property var photo: undefined
    property string imageUrl: ""
    property bool viewMode: false
    property var saved: null
    property int deleted: 0
    property var edited: []
    property var route: null
    function open() {
        route = AvatarEditors.push(home, root.viewMode
            ? { photo: root.photo, imageUrl: root.imageUrl, deleteAction: () => root.deleted++,
                editAction: option => root.edited = root.edited.concat([option]) }
            : { photo: root.photo, imageUrl: root.imageUrl, saveAction: p => root.saved = p })
    }
    Navigator {
        objectName: "navigator"
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null) : null
    }
    property Item home: null
    Component {
        id: homeRoute
        Route { page: Component { Rectangle { objectName: "home"; color: "#DDE3EA"; Component.onCompleted: root.home = this } } }
    }
}
)";

// Four coloured quarters and a dark diagonal, so that crops and turns show
// on the screenshots.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(0xE5, 0x39, 0x35));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(0x43, 0xA0, 0x47));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(0x1E, 0x88, 0xE5));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(0xFD, 0xD8, 0x35));
    p.setPen(QPen(Qt::black, 6));
    p.drawLine(0, 0, w, h);
    return image;
}

QVariant photoOf(const QImage &image)
{
    Photo photo;
    QBuffer buffer(&photo.bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    photo.size = photo.bytes.size();
    photo.mimeType = QStringLiteral("image/png");
    photo.path = QStringLiteral("/home/user/Pictures/holiday.png");
    photo.id = QStringLiteral("picked-1");
    return PhotoValue::wrap(photo);
}

// Stands in for the homeserver's authenticated media in view mode.
class AvatarPictureProvider : public QQuickImageProvider {
public:
    AvatarPictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &) override
    {
        lastId = id;
        QImage image = picture(640, 480);
        *size = image.size();
        return image;
    }
    static inline QString lastId;
};

class AvatarEditorQml : public UiQmlFixture {
protected:
    QQuickItem *open(const QVariantMap &properties, QSize window = QSize(900, 700))
    {
        QQuickItem *root = helper->load(QString::fromUtf8(kScreen), properties, window);
        if (!root)
            return nullptr;
        theme();
        QMetaObject::invokeMethod(root, "open");
        if (!QmlTestHelper::waitFor([&] { return editor() != nullptr; }))
            return nullptr;
        // Let the route finish its fade-in.
        QmlTestHelper::waitFor([&] {
            auto *route = root->property("route").value<QObject *>();
            return route && route->property("animation").toDouble() >= 1.0;
        });
        return root;
    }

    QQuickItem *editor() const { return helper->find(QStringLiteral("avatarEditor")); }
    CropImage *cropImage() const { return helper->findAs<CropImage>(QStringLiteral("cropImage")); }
    CropController *controller() const { return cropImage() ? cropImage()->controller() : nullptr; }
    bool shown(const char *name) const
    {
        QQuickItem *item = helper->find(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    QPoint scenePoint(QPointF local) const { return cropImage()->mapToScene(local).toPoint(); }

    void drag(QPointF fromLocal, QPointF toLocal)
    {
        QQuickWindow *window = helper->window();
        const QPoint from = scenePoint(fromLocal);
        const QPoint to = scenePoint(toLocal);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(window, from + (to - from) * step / 6);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    }

    // The error popup, found through the visual tree where routes put it.
    QQuickItem *findAlert() const
    {
        std::function<QQuickItem *(QQuickItem *)> search = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == QLatin1String("alertErrorMessage") || item->objectName() == QLatin1String("alertError"))
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = search(child))
                    return found;
            return nullptr;
        };
        return search(helper->window()->contentItem());
    }

    bool waitForPicture()
    {
        return QmlTestHelper::waitFor([&] { return controller() && controller()->hasImage() && cropImage()->isVisible(); });
    }
};

TEST_F(AvatarEditorQml, AUserCropsTurnsAndSavesAPickedPhoto)
{
    QQuickItem *root = open({{QStringLiteral("photo"), photoOf(picture(400, 300))}});
    ASSERT_TRUE(root);
    ASSERT_TRUE(waitForPicture());
    EXPECT_TRUE(shown("avatarEditorCancel"));
    EXPECT_TRUE(shown("avatarEditorRotate"));
    EXPECT_TRUE(shown("avatarEditorDone"));
    EXPECT_FALSE(shown("avatarEditorDelete"));
    EXPECT_FALSE(shown("avatarEditorChange"));
    EXPECT_FALSE(shown("avatarEditorProgress"));

    // Opens on the largest centred square of the photo.
    CropImage *crop = cropImage();
    QRectF square = crop->cropRect();
    const QRectF box = crop->imageRect();
    EXPECT_NEAR(square.height(), box.height(), 0.01);
    EXPECT_NEAR(square.center().x(), box.center().x(), 0.01);
    helper->saveScreenshot(QStringLiteral("avatar-editor-opened"));

    // Shrinks it by its lower-right corner.
    drag(square.bottomRight() - QPointF(4, 4), square.bottomRight() - QPointF(150, 120));
    QRectF shrunk = crop->cropRect();
    EXPECT_NEAR(shrunk.width(), shrunk.height(), 0.5);
    EXPECT_LT(shrunk.width(), square.width() - 100);
    EXPECT_NEAR(shrunk.topLeft().x(), square.topLeft().x(), 0.5);
    EXPECT_FALSE(crop->isMoving());

    // Moves it from anywhere, even outside the square, and not past the edges.
    drag(box.topLeft() + QPointF(5, box.height() - 5), box.topLeft() + QPointF(-400, box.height() + 400));
    const QRectF moved = crop->cropRect();
    EXPECT_NEAR(moved.width(), shrunk.width(), 0.5);
    EXPECT_NEAR(moved.left(), box.left(), 0.5);
    EXPECT_NEAR(moved.bottom(), box.bottom(), 0.5);
    helper->saveScreenshot(QStringLiteral("avatar-editor-cropped"));

    // One turn: anticlockwise, back to the largest centred square.
    ASSERT_TRUE(helper->click(QStringLiteral("avatarEditorRotate")));
    EXPECT_EQ(controller()->rotation(), CropRotation::left);
    EXPECT_EQ(controller()->displayedSize(), QSize(300, 400));
    const QRectF c = controller()->crop();
    EXPECT_NEAR(c.top(), 0.125, 1e-9);
    EXPECT_NEAR(c.bottom(), 0.875, 1e-9);
    helper->saveScreenshot(QStringLiteral("avatar-editor-rotated"));

    ASSERT_TRUE(helper->click(QStringLiteral("avatarEditorDone")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !root->property("saved").isNull(); }));
    const auto saved = PhotoValue::unwrap(root->property("saved"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name, QStringLiteral("image.png"));
    EXPECT_EQ(saved->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(saved->size, saved->bytes.size());
    EXPECT_EQ(saved->path, QStringLiteral("/home/user/Pictures/holiday.png"));
    const QImage png = QImage::fromData(saved->bytes, "PNG");
    EXPECT_EQ(png.size(), QSize(300, 300));
    // Turned anticlockwise: the top-right quarter (green) now sits top left.
    EXPECT_EQ(QColor(png.pixel(20, 60)), QColor(0x43, 0xA0, 0x47));
    // The caller closes the editor; until then it stays busy.
    EXPECT_TRUE(shown("avatarEditorProgress"));
    helper->saveScreenshot(QStringLiteral("avatar-editor-saving"));
}

TEST_F(AvatarEditorQml, TheCurrentAvatarIsShownWithoutEditing)
{
    helper->engine().addImageProvider(QStringLiteral("quelt-media"), new AvatarPictureProvider);
    const QString address = QStringLiteral("https://matrix.example.org/_matrix/client/v1/media/download/x/y");
    QQuickItem *root = open({{QStringLiteral("viewMode"), true}, {QStringLiteral("imageUrl"), address}});
    ASSERT_TRUE(root);
    ASSERT_TRUE(waitForPicture());
    EXPECT_EQ(QUrl::fromPercentEncoding(AvatarPictureProvider::lastId.toUtf8()), address);
    EXPECT_TRUE(shown("avatarEditorCancel"));
    EXPECT_TRUE(shown("avatarEditorDelete"));
    EXPECT_TRUE(shown("avatarEditorChange"));
    EXPECT_FALSE(shown("avatarEditorRotate"));
    EXPECT_FALSE(shown("avatarEditorDone"));
    CropImage *crop = cropImage();
    EXPECT_FALSE(crop->property("showCorners").toBool());

    const QRectF before = crop->cropRect();
    EXPECT_NEAR(before.height(), crop->imageRect().height(), 0.01);
    drag(before.center(), before.center() + QPointF(60, 0));
    drag(before.topLeft(), before.topLeft() + QPointF(50, 50));
    EXPECT_EQ(crop->cropRect(), before);
    helper->saveScreenshot(QStringLiteral("avatar-editor-view-mode"));

    ASSERT_TRUE(helper->click(QStringLiteral("avatarEditorDelete")));
    EXPECT_EQ(root->property("deleted").toInt(), 1);
    ASSERT_TRUE(helper->click(QStringLiteral("avatarEditorChange")));
    EXPECT_EQ(root->property("edited").toStringList(), QStringList{QStringLiteral("fromGallery")});
}

TEST_F(AvatarEditorQml, ACurrentAvatarThatCannotLoadSaysSo)
{
    // No image provider answers: the address cannot be loaded.
    QQuickItem *root = open({{QStringLiteral("viewMode"), true},
                             {QStringLiteral("imageUrl"), QStringLiteral("https://hs.example/avatar")}});
    ASSERT_TRUE(root);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown("avatarEditorError"); }));
    EXPECT_FALSE(shown("avatarPreviewProgress"));
}

TEST_F(AvatarEditorQml, CancelClosesTheEditorWithoutAnswering)
{
    QQuickItem *root = open({{QStringLiteral("photo"), photoOf(picture(200, 260))}});
    ASSERT_TRUE(root);
    ASSERT_TRUE(waitForPicture());
    ASSERT_TRUE(helper->click(QStringLiteral("avatarEditorCancel")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return editor() == nullptr; }));
    EXPECT_TRUE(root->property("saved").isNull());
    EXPECT_TRUE(shown("home"));
}

TEST_F(AvatarEditorQml, APhotoOverTheLimitShowsAnErrorInsteadOfSpinning)
{
    Photo huge;
    huge.name = QStringLiteral("huge.jpg");
    huge.size = BaseFile::maxBytes + 1;
    QQuickItem *root = open({{QStringLiteral("photo"), PhotoValue::wrap(huge)}});
    ASSERT_TRUE(root);
    // The alert says it, over the editor (the top route); the text behind
    // the alert waits until it is gone, so the message is never shown twice
    // at once.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown("warningAlert"); }));
    auto *navigator = helper->findAs<quelt::nav::Navigator>(QStringLiteral("navigator"));
    ASSERT_TRUE(navigator);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return navigator->depth() == 3; }));
    EXPECT_TRUE(helper->findBelow(navigator->currentItem(), QStringLiteral("warningAlert")));
    EXPECT_FALSE(shown("avatarEditorError"));
    EXPECT_FALSE(shown("avatarPreviewProgress"));
    EXPECT_FALSE(shown("cropImage"));
    helper->saveScreenshot(QStringLiteral("avatar-editor-too-large"));

    // Escape closes the alert, not the editor under it; the text takes its
    // place.
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    helper->pressKey(Qt::Key_Escape);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown("avatarEditorError"); }));
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown("warningAlert"); }));
    EXPECT_NE(editor(), nullptr);
    EXPECT_FALSE(shown("avatarPreviewProgress"));
    // Without a picture Done offers nothing to press.
    ASSERT_TRUE(shown("avatarEditorDone"));
    EXPECT_FALSE(helper->find(QStringLiteral("avatarEditorDone"))->isEnabled());
    helper->saveScreenshot(QStringLiteral("avatar-editor-too-large-after-alert"));

    // A second Escape is Cancel: the editor goes, nothing is answered.
    helper->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return editor() == nullptr; }));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(root->property("saved").isNull());
}

TEST_F(AvatarEditorQml, AFailedEncodingSaysSoAndTheUserCanTryAgain)
{
    QQuickItem *root = open({{QStringLiteral("photo"), photoOf(picture(300, 300))}});
    ASSERT_TRUE(root);
    ASSERT_TRUE(waitForPicture());
    auto *model = editor()->property("model").value<AvatarEditorModel *>();
    ASSERT_TRUE(model);
    model->setEncoder([](const QImage &) { return QByteArray(); });

    ASSERT_TRUE(helper->click(QStringLiteral("avatarEditorDone")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !editor()->property("errorText").toString().isEmpty(); }));
    EXPECT_FALSE(editor()->property("saving").toBool());
    EXPECT_TRUE(root->property("saved").isNull());
    // The picture stays; the progress indicator is gone.
    EXPECT_TRUE(shown("cropImage"));
    EXPECT_FALSE(shown("avatarEditorProgress"));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return findAlert() != nullptr; }));

    model->setEncoder(&AvatarEditorModel::encodePng);
    QMetaObject::invokeMethod(editor(), "save");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !root->property("saved").isNull(); }));
}

TEST_F(AvatarEditorQml, TheCallersBusyFlagCoversTheEditorAndKeepsThePicture)
{
    QQuickItem *root = open({{QStringLiteral("photo"), photoOf(picture(400, 300))}});
    ASSERT_TRUE(root);
    ASSERT_TRUE(waitForPicture());
    CropController *before = controller();
    auto *route = root->property("route").value<QObject *>();
    ASSERT_TRUE(route);
    route->setProperty("loading", true);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown("avatarEditorProgress"); }));
    EXPECT_EQ(controller(), before);
    EXPECT_TRUE(controller()->hasImage());
    // Busy: the Done button does not answer (saving would start at once).
    helper->click(QStringLiteral("avatarEditorDone"));
    EXPECT_FALSE(editor()->property("saving").toBool());
    route->setProperty("loading", false);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return !shown("avatarEditorProgress"); }));
}

} // namespace
} // namespace quelt::test
