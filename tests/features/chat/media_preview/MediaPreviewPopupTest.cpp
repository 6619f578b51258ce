// The media preview opened on a navigator and driven with the mouse: the
// spinner while the full file loads, the image, zoom by its buttons about
// the window centre, copy to the clipboard, save through the save pick
// (also a write that fails), forward and close.

#include "IMediaStorage.h"
#include "MediaPreviewViewModel.h"
#include "MediaPreviewZoom.h"
#include "MediaViewFixture.h"
#include "ImageFileBytes.h"
#include "Navigator.h"
#include "QmlTestHelper.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::QmlTestHelper;

namespace {

// The preview runs here in a real QML scene, with a fake storage and a fake save picker behind it.
// SetUp() loads this view, and open() calls its open function, which has the opener show a message
// as a popup on the navigator. Tests then find items by object name, click them and wait, since
// loading, sliding and saving finish later. Storage has to be filled before open(): an entry in
// `memory` is there at once, one in `remote` has to be downloaded first. Results are read from the
// scene, the view model's signals, the clipboard and the picker's record of what it was asked.
const char *kView = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Ui.Popups
import Quelt.Features.Chat.MediaPreview

Item {
    id: root
    property AppNavigator appNavigator: AppNavigator { navigator: nav }
    MediaPreviewOpener { id: opener }
    function open(message) { return opener.show(conversation, message) }
    SnackBarScope {
        anchors.fill: parent
        Navigator {
            id: nav
            objectName: "navigator"
            anchors.fill: parent
            animated: false
            initialRoute: "conversation"
            routeFactory: (name, args) => {
                const route = placeholder.createObject(null, { name: name, arguments: args })
                return route
            }
        }
    }
    Component {
        id: placeholder
        Route {
            page: Component {
                Rectangle {
                    objectName: "page_" + (Navigator.navigator ? "" : "") + "route"
                    color: "#5577aa"
                    Text { anchors.centerIn: parent; text: "Conversation"; font.pixelSize: 40; color: "white" }
                }
            }
        }
    }
    Item { id: conversation; objectName: "conversation"; anchors.fill: parent }
}
)";

QByteArray imageBytes(const char *format, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xE0, 0x90, 0x30));
    for (int x = 0; x < size.width(); ++x)
        image.setPixelColor(x, size.height() / 2, Qt::black);
    return test::encodedImage(image, format);
}

// Adds the steps the tests share to the fixture, which supplies the helper, storage, picker and
// temporary directory. The item pointers handed out belong to the scene, so look them up again
// once a preview has closed.
class MediaPreviewPopupTest : public test::MediaViewFixture {
protected:
    void SetUp() override
    {
        MediaViewFixture::SetUp();
        // The window size is part of the tests' arithmetic: the centre at (450, 320) and the
        // fitted width of 900 both come from it. A failed load ends SetUp() with a fatal failure,
        // and the test body is then not run.
        ASSERT_NE(helper->load(QString::fromUtf8(kView), {}, QSize(900, 640)), nullptr);
    }
    QVariantMap message(const QString &eventId) const
    {
        // There is no transaction id, so the fake storage files everything under the event id.
        // Room, sender and time give the name Team_Ann_05_03_2025_02_07_09 that the copy and save
        // tests expect. The type is m.image for every id, even where the stored bytes are a PDF.
        return QVariantMap{
            {"event", QVariantMap{{"eventId", eventId},
                                  {"roomId", "!r:hs"},
                                  {"sender", "@ann:hs"},
                                  {"content", QVariantMap{{"msgtype", "m.image"}, {"body", "photo.png"}}}}},
            {"roomName", "Team"},
            {"senderName", "Ann"},
            {"time", QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9))},
        };
    }
    QQuickItem *open(const QString &eventId)
    {
        QVariant route;
        // A function written in QML takes and returns QVariant when called from C++, hence the
        // types here. The returned route is not used; the popup is found by name instead.
        QMetaObject::invokeMethod(helper->rootObject(), "open", Q_RETURN_ARG(QVariant, route),
                                  Q_ARG(QVariant, message(eventId)));
        QQuickItem *popup = nullptr;
        // If the popup does not appear in time the pointer stays null, which callers have to check
        // before using it.
        QmlTestHelper::waitFor([&] { return (popup = helper->find("mediaPreviewPopup")) != nullptr; });
        return popup;
    }
    MediaPreviewViewModel *model(QQuickItem *popup) const
    {
        // The cast gives null when the property holds another type.
        return qvariant_cast<MediaPreviewViewModel *>(popup->property("viewModel"));
    }
    MediaPreviewZoom *zoom(QQuickItem *popup) const
    {
        return qvariant_cast<MediaPreviewZoom *>(popup->property("zoom"));
    }
    bool imageReady() const
    {
        QQuickItem *image = helper->find("mediaPreviewImage");
        // Status 1 is Image.Ready. The opacity is checked as well, so a picture that is still
        // partly transparent does not count as shown.
        return image && image->property("status").toInt() == 1 && image->opacity() > 0.99;
    }
    QString snackText() const
    {
        // A notice can appear in either of two snack bars. The first one found gives the text, and
        // with neither present the result is empty.
        for (const char *name : {"appSnackBarText", "copySnackBarText"}) {
            if (QQuickItem *text = helper->find(QString::fromLatin1(name)))
                return text->property("text").toString();
        }
        return {};
    }
    // Opens the more menu and clicks its entry titled `title`.
    bool chooseFromMenu(const QString &title)
    {
        if (!helper->click(QStringLiteral("mediaPreviewMore")))
            return false;
        QQuickItem *menu = nullptr;
        if (!QmlTestHelper::waitFor([&] { return (menu = helper->find("mediaPreviewMenu")) != nullptr; }))
            return false;
        // The entries share one object name, so a search by name could not tell them apart. This
        // walks the menu's items level by level and compares the title in each entry's data.
        QList<QQuickItem *> pending{menu};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (item->objectName() == QLatin1String("contextMenuItem")
                && item->property("data_").toMap().value("title").toString() == title)
                return helper->click(item);
            pending.append(item->childItems());
        }
        // Reached when no entry has that title, so a renamed entry fails the caller's assertion.
        return false;
    }
    nav::Navigator *navigator() const { return helper->findAs<nav::Navigator>("navigator"); }
};

TEST_F(MediaPreviewPopupTest, ShowsASpinnerUntilTheFullFileComesThenTheImage)
{
    // The file is in `remote` only, which forces a download. `hold` has to be set before opening,
    // because the storage looks at it when the download starts.
    storage->remote.insert("$img", write("full.png", imageBytes("PNG", QSize(1600, 1000))));
    storage->hold = true;
    QQuickItem *popup = open("$img");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(shown("mediaPreviewLoading"));
    EXPECT_FALSE(imageReady());
    // The signal is not remembered, so it has to come while the download is already waiting for
    // it.
    emit storage->gate.opened();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return imageReady(); }));
    EXPECT_FALSE(shown("mediaPreviewLoading"));
    // Scale-down fit: 1600 by 1000 into 900 by 640.
    QQuickItem *image = helper->find("mediaPreviewImage");
    // The smaller ratio decides: 900/1600 = 0.5625 against 640/1000 = 0.64, which gives 900 by
    // 562.5.
    EXPECT_NEAR(image->width(), 900, 1);
    EXPECT_NEAR(image->height(), 562.5, 1);
    EXPECT_EQ(helper->find("mediaPreviewSender")->property("text").toString(), "Ann");
    helper->saveScreenshot(QStringLiteral("media_preview"));
}

TEST_F(MediaPreviewPopupTest, AFileInMemoryOpensAtOnceAndASmallImageIsNotEnlarged)
{
    storage->memory.insert("$small", write("small.png", imageBytes("PNG", QSize(200, 100))));
    QQuickItem *popup = open("$small");
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(shown("mediaPreviewLoading"));
    // An answer from memory must not start a download, and so the spinner has no reason to appear.
    EXPECT_EQ(storage->downloads, 0);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return imageReady(); }));
    // Fitting this picture to the window would enlarge it by 900/200 = 4.5, to a width of 900. It
    // keeps its own 200 instead.
    EXPECT_EQ(helper->find("mediaPreviewImage")->width(), 200);
}

TEST_F(MediaPreviewPopupTest, NothingComingBackLeavesAnEmptyLayerWhoseActionsDoNothing)
{
    // This id is in neither map, so the download ends with no file.
    QQuickItem *popup = open("$gone");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !shown("mediaPreviewLoading"); }));
    EXPECT_FALSE(imageReady());
    // The read error is meant for bytes that do not decode; a file that never came shows neither
    // picture nor error.
    EXPECT_FALSE(shown("mediaPreviewReadError"));
    QSignalSpy copied(model(popup), &MediaPreviewViewModel::copied);
    ASSERT_TRUE(helper->click("mediaPreviewMore"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown("mediaPreviewMenu"); }));
    EXPECT_TRUE(helper->find("mediaPreviewMore")->property("active").toBool());
    // Both actions are called on the popup itself, past the menu, so they have to cope with a
    // missing file on their own.
    QMetaObject::invokeMethod(popup, "copy");
    QMetaObject::invokeMethod(popup, "save");
    QCoreApplication::processEvents();
    EXPECT_EQ(copied.count(), 0);
    // Saving stops before the user is asked for a place, as there is nothing to write.
    EXPECT_TRUE(picker->asked.isEmpty());
}

TEST_F(MediaPreviewPopupTest, BytesThatDoNotDecodeShowTheThumbnailElseTheReadError)
{
    for (bool withThumbnail : {true, false}) {
        SCOPED_TRACE(withThumbnail);
        // The rounds use different ids, or the second would find the thumbnail stored by the
        // first.
        const QString id = withThumbnail ? "$t1" : "$t2";
        // The bytes begin with the PNG signature and go on with rubbish, so the file looks like a
        // PNG but fails when decoded.
        storage->memory.insert(id, write(id + ".png", QByteArray("\x89PNG\r\n\x1a\n garbage", 16)));
        if (withThumbnail)
            storage->memory.insert(id + "_thumbnail", write(id + "_t.png", imageBytes("PNG", QSize(40, 30))));
        QQuickItem *popup = open(id);
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return popup->property("decodeFailed").toBool(); }));
        EXPECT_EQ(shown("mediaPreviewThumbnail"), withThumbnail);
        EXPECT_EQ(shown("mediaPreviewReadError"), !withThumbnail);
        if (!withThumbnail) {
            EXPECT_EQ(helper->find("mediaPreviewReadError")->property("text").toString(), "File read error");
        }
        ASSERT_TRUE(helper->click("mediaPreviewClose"));
        // The old popup has to be gone before the next round, or open() could find it and return
        // it in place of the new one.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("mediaPreviewPopup") == nullptr; }));
    }
}

// The zoom buttons stop at 2.5 and 0.8 and keep the image point under the
// window centre where it was.
TEST_F(MediaPreviewPopupTest, ZoomButtonsAreRefusedAtTheBoundsAndKeepTheCentre)
{
    storage->memory.insert("$img", write("full.png", imageBytes("PNG", QSize(1600, 1000))));
    QQuickItem *popup = open("$img");
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return imageReady(); }));
    MediaPreviewZoom *z = zoom(popup);
    QQuickItem *image = helper->find("mediaPreviewImage");
    const QPointF centre(450, 320);
    // The point is in the image's own coordinates, which do not change with the scale. If zooming
    // keeps the centre, the same scene position maps to this point at any zoom.
    const QPointF before = image->mapFromScene(centre);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(helper->click("mediaPreviewZoomIn"));
    // The bound is met exactly, not passed by a part of a step, and a click at the bound is still
    // delivered but changes nothing.
    EXPECT_DOUBLE_EQ(z->scale(), 2.5);
    EXPECT_FALSE(z->canZoomIn());
    const QPointF atMax = image->mapFromScene(centre);
    EXPECT_NEAR(atMax.x(), before.x(), 0.01);
    EXPECT_NEAR(atMax.y(), before.y(), 0.01);
    // Zoomed in, a sharper decode (up to the largest zoom) lies over it.
    QQuickItem *detail = helper->find("mediaPreviewDetail");
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return detail->isVisible(); }));
    // The largest zoom would call for 900 * 2.5 = 2250 pixels across, but the file has only 1600,
    // so the sharper decode stops there. The picture beneath stays decoded at 900.
    EXPECT_EQ(detail->property("implicitWidth").toInt(), 1600) << "no larger than the picture itself";
    EXPECT_EQ(image->property("implicitWidth").toInt(), 900);
    helper->saveScreenshot(QStringLiteral("media_preview_zoomed"));
    // More clicks than the way down needs, so the last ones land on the lower bound. Their result
    // is not checked, as only the final scale matters.
    for (int i = 0; i < 8; ++i)
        helper->click("mediaPreviewZoomOut");
    EXPECT_DOUBLE_EQ(z->scale(), 0.8);
    const QPointF atMin = image->mapFromScene(centre);
    EXPECT_NEAR(atMin.x(), before.x(), 0.01);
    EXPECT_NEAR(atMin.y(), before.y(), 0.01);

    // Dragging pans by the pointer's travel.
    const QPointF origin = image->mapToScene(QPointF(0, 0));
    // The pointer travels 80 to the right and 40 down in ten small moves. Half of that is enough
    // below, which leaves room for the distance covered before a press counts as a drag.
    QTest::mousePress(helper->window(), Qt::LeftButton, {}, QPoint(300, 300));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(helper->window(), QPoint(300 + step * 8, 300 + step * 4));
    QTest::mouseRelease(helper->window(), Qt::LeftButton, {}, QPoint(380, 340));
    const QPointF moved = image->mapToScene(QPointF(0, 0)) - origin;
    EXPECT_GT(moved.x(), 40);
    EXPECT_GT(moved.y(), 20);
}

// The mouse wheel zooms about the pointer and stops at the same bounds as
// the buttons.
TEST_F(MediaPreviewPopupTest, TheWheelZoomsAboutThePointerWithinTheBounds)
{
    storage->memory.insert("$img", write("full.png", imageBytes("PNG", QSize(1600, 1000))));
    QQuickItem *popup = open("$img");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return imageReady(); }));
    MediaPreviewZoom *z = zoom(popup);
    QQuickItem *image = helper->find("mediaPreviewImage");
    // Away from the window centre on purpose: a zoom about the centre would move the image point
    // under this position and fail the check.
    const QPointF pointer(250, 400);
    const QPointF under = image->mapFromScene(pointer);
    const auto wheel = [&](int notches) {
        // Qt counts 120 units of angle for one wheel notch, and a negative number of notches turns
        // the wheel back. sendEvent() delivers at once, so the scale can be read straight after.
        QWheelEvent event(pointer, helper->window()->mapToGlobal(pointer.toPoint()), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(helper->window(), &event);
    };
    wheel(1);
    EXPECT_NEAR(z->scale(), 1.2, 1e-9);
    // Ten more notches go past the upper bound. The point under the pointer is compared after
    // them, so refused notches must not shift the picture either.
    for (int i = 0; i < 10; ++i)
        wheel(1);
    EXPECT_DOUBLE_EQ(z->scale(), 2.5);
    const QPointF after = image->mapFromScene(pointer);
    EXPECT_NEAR(after.x(), under.x(), 0.01);
    EXPECT_NEAR(after.y(), under.y(), 0.01);
    for (int i = 0; i < 20; ++i)
        wheel(-1);
    EXPECT_DOUBLE_EQ(z->scale(), 0.8);
}

TEST_F(MediaPreviewPopupTest, ATapOnTheImageSlidesTheBarsOutAndBack)
{
    storage->memory.insert("$img", write("full.png", imageBytes("PNG", QSize(1600, 1000))));
    QQuickItem *popup = open("$img");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return imageReady(); }));
    QQuickItem *top = helper->find("mediaPreviewTopBar");
    QTest::mouseClick(helper->window(), Qt::LeftButton, {}, QPoint(450, 320));
    // The bars slide, so the test waits for the top one to be at least 144 above the window's
    // edge.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return top->y() <= -144; }));
    EXPECT_FALSE(popup->property("actionsVisible").toBool());
    // The same tap on the same spot brings them back, so the image has to keep receiving clicks
    // while the bars are out.
    QTest::mouseClick(helper->window(), Qt::LeftButton, {}, QPoint(450, 320));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return top->y() >= 0; }));
}

TEST_F(MediaPreviewPopupTest, CopyPutsImagesAsPixelsAndOtherFilesAsAReference)
{
    struct Case {
        const char *id;
        QString file;
        QByteArray bytes;
        bool image;
        QString notice;
    };
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n";
    // Both files end in .file, so the bytes alone tell picture from document. The notice differs
    // too: a fixed sentence for a picture, the suggested file name for anything else.
    const Case cases[] = {
        {"$png", "a.file", imageBytes("PNG", QSize(30, 20)), true, "Image copied to clipboard successfully"},
        {"$pdf", "b.file", pdf, false, "Team_Ann_05_03_2025_02_07_09.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        storage->memory.insert(c.id, write(c.file, c.bytes));
        QQuickItem *popup = open(c.id);
        ASSERT_NE(popup, nullptr);
        // Made anew in each round, because the spy has to watch the view model of the popup just
        // opened.
        QSignalSpy copied(model(popup), &MediaPreviewViewModel::copied);
        ASSERT_TRUE(chooseFromMenu("Copy"));
        EXPECT_FALSE(shown("mediaPreviewMenu")) << "the menu closes at once";
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return copied.count() == 1; }));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        // The clipboard outlives the round. Asking for one kind and the absence of the other keeps
        // the picture of the first round from passing for the PDF of the second.
        EXPECT_EQ(data->hasImage(), c.image);
        EXPECT_EQ(data->hasUrls(), !c.image);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return snackText() == c.notice; })) << snackText().toStdString();
        ASSERT_TRUE(helper->click("mediaPreviewClose"));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("mediaPreviewPopup") == nullptr; }));
    }
}

TEST_F(MediaPreviewPopupTest, SaveWritesTheBytesWhereTheUserChoseAndAFailedWriteIsShown)
{
    const QByteArray bytes = imageBytes("PNG", QSize(50, 40));
    storage->memory.insert("$img", write("cached.file", bytes));
    QQuickItem *popup = open("$img");
    ASSERT_NE(popup, nullptr);
    QSignalSpy saved(model(popup), &MediaPreviewViewModel::saved);
    QSignalSpy failed(model(popup), &MediaPreviewViewModel::failed);

    // The answer has to be in place before Save is chosen, since the fake picker takes the place
    // of the dialog.
    picker->answer = dir.filePath("chosen.png");
    ASSERT_TRUE(chooseFromMenu("Save"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return saved.count() == 1; }));
    // The picker was asked once, with a title and a suggested name. That name ends in .png
    // although the cached file ends in .file, because the type came from the bytes.
    EXPECT_EQ(picker->asked, QStringList({"Please select an output directory", "Team_Ann_05_03_2025_02_07_09.png"}));
    QFile written(dir.filePath("chosen.png"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The saved file equals the cached one byte for byte, so nothing was decoded and encoded again
    // on the way.
    EXPECT_EQ(written.readAll(), bytes);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return snackText() == "File saved successfully"; }));

    // Cancelled: nothing written, nothing shown.
    picker->answer = std::nullopt;
    ASSERT_TRUE(chooseFromMenu("Save"));
    QCoreApplication::processEvents();
    EXPECT_EQ(failed.count(), 0);

    // A folder that does not exist.
    picker->answer = dir.filePath("missing/folder/x.png");
    ASSERT_TRUE(chooseFromMenu("Save"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return failed.count() == 1; }));
    // The count is still the one from the first save, so neither the cancelled nor the failed
    // attempt was reported as a success.
    EXPECT_EQ(saved.count(), 1);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("alertError") != nullptr; }));
}

TEST_F(MediaPreviewPopupTest, EscapeClosesThePreview)
{
    storage->memory.insert("$img", write("full.png", imageBytes("PNG", QSize(100, 100))));
    ASSERT_NE(open("$img"), nullptr);
    // The conversation and the preview on top of it make two routes.
    EXPECT_EQ(navigator()->depth(), 2);
    helper->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return navigator()->depth() == 1; }));
    // The route leaves the navigator first and its item may go later, so the item is waited for
    // separately.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("mediaPreviewPopup") == nullptr; }));
}

TEST_F(MediaPreviewPopupTest, ForwardReplacesThePreviewWithTheForwardScreen)
{
    storage->memory.insert("$img", write("full.png", imageBytes("PNG", QSize(100, 100))));
    ASSERT_NE(open("$img"), nullptr);
    EXPECT_EQ(navigator()->depth(), 2);
    ASSERT_TRUE(helper->click("mediaPreviewForward"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return navigator()->currentRoute()->name() == "forward_screen"; }));
    // The depth stays at 2 because the preview's route is replaced, not covered: going back from
    // the forward screen leads to the conversation.
    EXPECT_EQ(navigator()->depth(), 2);
    // The forward screen learns which message to send from the event id in its route's arguments.
    EXPECT_EQ(navigator()->currentRoute()->arguments().toMap().value("eventId").toString(), "$img");
}

} // namespace

