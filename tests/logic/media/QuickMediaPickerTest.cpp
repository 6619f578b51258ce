// The window's pickers as the media manager sees them: what the dialog's
// answer becomes, cancelling, the camera path with a fake device list, and
// the capture view driven offscreen (this machine has no camera).

#include "Await.h"
#include "MediaManager.h"
#include "QmlTestHelper.h"
#include "QuickMediaPicker.h"

#include <QDir>
#include <QFile>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::QmlTestHelper;

namespace {

class QuickMediaPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        picker->setCaptureDirectory(photos);
        picker->setCameraCheck([this] { return cameraListed; });
    }
    QString write(const QString &path, const QByteArray &content = "x")
    {
        QFile f(path.contains(QLatin1Char('/')) ? path : dir.filePath(path));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }
    // The dialog answers every request with `urls`.
    void answerWith(QList<QUrl> urls)
    {
        QObject::connect(picker.get(), &QuickMediaPicker::pickRequested, picker.get(),
                         [this, urls](QuickMediaPicker::Kind kind, bool multiple) {
                             asked << qMakePair(kind, multiple);
                             picker->answer(urls);
                         });
    }

    QTemporaryDir dir;
    const QString photos = dir.filePath("photos");
    bool cameraListed = false;
    std::shared_ptr<QuickMediaPicker> picker = std::make_shared<QuickMediaPicker>();
    MediaManager manager{picker, photos};
    QList<QPair<QuickMediaPicker::Kind, bool>> asked;
};

TEST_F(QuickMediaPickerTest, DialogAnswersBecomeRecords)
{
    const QString a = write("a.txt");
    const QString b = write("b.png");
    answerWith({QUrl::fromLocalFile(a), QUrl("https://example.org/remote.txt"), QUrl::fromLocalFile(b)});

    const auto files = await(manager.pickFiles());
    ASSERT_EQ(files.size(), 2); // only local files
    EXPECT_EQ(baseOf(files[0]).path, a);
    EXPECT_TRUE(std::holds_alternative<Photo>(files[1]));

    const auto one = await(manager.pickFile());
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(baseOf(*one).path, a); // the first when the dialog gives several

    const auto image = await(manager.pickImage(PhotoPickingOptions::fromGallery));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(asked, (QList<QPair<QuickMediaPicker::Kind, bool>>{{QuickMediaPicker::Kind::Files, true},
                                                                 {QuickMediaPicker::Kind::Files, false},
                                                                 {QuickMediaPicker::Kind::Images, false}}));
}

TEST_F(QuickMediaPickerTest, CancelledAndReplacedPicksGiveNothing)
{
    QObject::connect(picker.get(), &QuickMediaPicker::pickRequested, picker.get(),
                     [this](QuickMediaPicker::Kind, bool) { picker->cancel(); });
    EXPECT_TRUE(await(manager.pickFiles()).isEmpty());

    // A second request replaces one still open.
    auto bare = std::make_unique<QuickMediaPicker>();
    QSignalSpy requested(bare.get(), &QuickMediaPicker::pickRequested);
    auto first = bare->pickFiles(true);
    auto second = bare->pickImages(false);
    EXPECT_TRUE(await(std::move(first)).isEmpty());
    ASSERT_EQ(requested.count(), 2);
    bare->answer({QUrl::fromLocalFile(write("c.jpg"))});
    EXPECT_EQ(await(std::move(second)), QStringList{dir.filePath("c.jpg")});
}

TEST_F(QuickMediaPickerTest, ACameraPhotoIsMovedIntoThePhotosFolderUnderANewName)
{
    cameraListed = true;
    QString written;
    QObject::connect(picker.get(), &QuickMediaPicker::captureRequested, picker.get(), [&] {
        written = write(picker->newCapturePath(), "jpeg bytes");
        picker->answerCapture(written);
    });

    const auto photo = await(manager.pickImage(PhotoPickingOptions::fromCamera));
    ASSERT_TRUE(photo.has_value());
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(written.startsWith(photos + QLatin1Char('/')));
    EXPECT_FALSE(QFile::exists(written)) << "the capture is moved, not copied";
    const QFileInfo moved(photo->path);
    EXPECT_EQ(moved.absolutePath(), QFileInfo(photos).absoluteFilePath());
    EXPECT_TRUE(moved.fileName().startsWith(QLatin1String("file_")));
    EXPECT_EQ(moved.suffix(), QStringLiteral("jpg"));
    EXPECT_EQ(photo->bytes, QByteArray("jpeg bytes"));
    EXPECT_EQ(photo->mimeType, QStringLiteral("image/jpeg"));
}

TEST_F(QuickMediaPickerTest, NoCameraACancelledCaptureOrAForeignFileGiveNothing)
{
    QSignalSpy requested(picker.get(), &QuickMediaPicker::captureRequested);
    // No camera listed: the view is not even asked.
    EXPECT_FALSE(await(manager.pickImage(PhotoPickingOptions::fromCamera)).has_value());
    EXPECT_EQ(requested.count(), 0);

    cameraListed = true;
    const QString outside = write("keep.jpg", "not ours");
    int round = 0;
    QObject::connect(picker.get(), &QuickMediaPicker::captureRequested, picker.get(), [&] {
        if (round++ == 0)
            picker->cancelCapture();
        else // a file outside the capture folder is never taken (and so never moved away)
            picker->answerCapture(outside);
    });
    EXPECT_FALSE(await(manager.pickImage(PhotoPickingOptions::fromCamera)).has_value());
    EXPECT_FALSE(await(manager.pickImage(PhotoPickingOptions::fromCamera)).has_value());
    EXPECT_EQ(requested.count(), 2);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QDir(photos).entryList(QDir::Files).isEmpty());
}

TEST_F(QuickMediaPickerTest, AFilePickCancelsAPendingCapture)
{
    cameraListed = true;
    auto capture = picker->capturePhoto();
    answerWith({QUrl::fromLocalFile(write("d.txt"))});
    EXPECT_EQ(await(picker->pickFiles(false)).size(), 1);
    EXPECT_FALSE(await(std::move(capture)).has_value());
}

// The dialogs over a real window: the capture view opens full-window for a
// camera photo and its cancel button answers nothing.
class MediaPickerDialogsTest : public QuickMediaPickerTest {
protected:
    // These drive the no-camera state that a machine without a camera shows.
    void SetUp() override
    {
        QuickMediaPickerTest::SetUp();
        if (!QMediaDevices::videoInputs().isEmpty())
            GTEST_SKIP() << "a real camera is attached";
    }
    QQuickItem *open()
    {
        return helper.load(QStringLiteral("import QtQuick\nimport Quelt.Logic.Media\n"
                                          "Item { property MediaPicker picker\n"
                                          "  MediaPickerDialogs { objectName: \"dialogs\"; picker: parent.picker } }"),
                           {{QStringLiteral("picker"), QVariant::fromValue(picker.get())}}, QSize(600, 500));
    }
    QmlTestHelper helper;
};

TEST_F(MediaPickerDialogsTest, TheCaptureViewOpensAndItsCancelAnswersNothing)
{
    ASSERT_NE(open(), nullptr);
    // Listed by the fake, but there is no device behind it here: the view
    // shows its no-camera state.
    cameraListed = true;
    auto capture = picker->capturePhoto();
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return helper.find("cameraCaptureView") != nullptr; }));
    QQuickItem *view = helper.find(QStringLiteral("cameraCaptureView"));
    EXPECT_TRUE(view->property("cameraAvailable").toBool());
    EXPECT_EQ(view->width(), 600);
    EXPECT_TRUE(helper.find(QStringLiteral("noCamera"))->isVisible());
    EXPECT_FALSE(helper.find(QStringLiteral("cameraShutter"))->isVisible());
    helper.saveScreenshot(QStringLiteral("camera-capture-unavailable"));

    ASSERT_TRUE(helper.click(QStringLiteral("cameraCancel")));
    EXPECT_FALSE(await(std::move(capture)).has_value());
    EXPECT_TRUE(QmlTestHelper::waitFor([this] { return helper.find("cameraCaptureView") == nullptr; }));
    EXPECT_FALSE(helper.findObject(QStringLiteral("dialogs"))->property("capturing").toBool());
}

// The system's file dialog opens in the window for each file pick, with the
// filter and selection mode of the request; rejecting it answers nothing.
TEST_F(MediaPickerDialogsTest, TheFileDialogOpensForEachPickAndItsRejectAnswersNothing)
{
    ASSERT_NE(open(), nullptr);
    QObject *dialog = helper.findObject(QStringLiteral("fileDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("parentWindow").value<QWindow *>(), helper.window());

    struct Case {
        const char *what;
        std::function<QCoro::Task<bool>()> pick;
        QString filterStart;
        int fileMode; // FileDialog.OpenFile = 0, OpenFiles = 1
        // Pictures (an avatar, a group's photo, the gallery) are looked for
        // in the Pictures folder, not in the program's working folder.
        bool inPictures;
    };
    const Case cases[] = {
        {"files", [this]() -> QCoro::Task<bool> { co_return (co_await manager.pickFiles()).isEmpty(); }, "All files", 1,
         false},
        {"file", [this]() -> QCoro::Task<bool> { co_return !(co_await manager.pickFile()).has_value(); }, "All files", 0,
         false},
        {"images", [this]() -> QCoro::Task<bool> { co_return (co_await manager.pickImages()).isEmpty(); }, "Images", 1,
         true},
        {"image", [this]() -> QCoro::Task<bool> {
             co_return !(co_await manager.pickImage(PhotoPickingOptions::fromGallery)).has_value();
         }, "Images", 0, true},
        // The attachments' gallery: images and videos.
        {"gallery", [this]() -> QCoro::Task<bool> { co_return (co_await picker->pickGalleryMedia(true)).isEmpty(); },
         "Images and videos", 1, true},
    };
    for (const auto &c : cases) {
        auto picking = c.pick();
        ASSERT_TRUE(QmlTestHelper::waitFor([dialog] { return dialog->property("visible").toBool(); })) << c.what;
        EXPECT_TRUE(dialog->property("nameFilters").toStringList().value(0).startsWith(c.filterStart)) << c.what;
        EXPECT_EQ(dialog->property("fileMode").toInt(), c.fileMode) << c.what;
        if (QString::fromUtf8(c.what) == QLatin1String("gallery")) {
            EXPECT_TRUE(dialog->property("nameFilters").toStringList().value(0).contains(QLatin1String("*.mp4")));
        }
        if (c.inPictures) {
            EXPECT_EQ(dialog->property("currentFolder").toUrl(), picker->picturesFolder()) << c.what;
        }
        QMetaObject::invokeMethod(dialog, "reject");
        EXPECT_TRUE(await(std::move(picking))) << c.what;
        EXPECT_FALSE(dialog->property("visible").toBool()) << c.what;
    }
}

TEST_F(MediaPickerDialogsTest, EscapeClosesTheCaptureViewWithNothing)
{
    ASSERT_NE(open(), nullptr);
    cameraListed = true;
    auto capture = picker->capturePhoto();
    ASSERT_TRUE(QmlTestHelper::waitFor([this] { return helper.find("cameraCaptureView") != nullptr; }));
    helper.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(await(std::move(capture)).has_value());
}

// Told there is a camera while the system lists none (say, unplugged since):
// no camera is opened and the view keeps its no-camera state and cancel.
TEST_F(MediaPickerDialogsTest, AListedCameraThatIsGoneShowsTheNoCameraState)
{
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import Quelt.Logic.Media\n"
                                                "CameraCaptureView { cameraAvailable: true }"),
                                 {}, QSize(400, 400));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->property("live").toBool());
    EXPECT_FALSE(root->property("readyForCapture").toBool());
    EXPECT_TRUE(view.find(QStringLiteral("noCamera"))->isVisible());
    EXPECT_TRUE(view.find(QStringLiteral("cameraCancel"))->isVisible());
    EXPECT_FALSE(view.find(QStringLiteral("cameraShutter"))->isVisible());
    // The shutter does nothing without a live camera.
    QSignalSpy captured(root, SIGNAL(captured(QString)));
    QMetaObject::invokeMethod(root, "shoot");
    EXPECT_EQ(captured.count(), 0);
    EXPECT_FALSE(root->property("capturing").toBool());
}

// The view wired to the picker as the dialogs wire it, with a stand-in for
// the camera's live picture: the shutter waits for the camera to be ready,
// writes into the capture folder, and the photo reaches the media manager.
TEST_F(MediaPickerDialogsTest, TheShutterCapturesIntoTheFolderAndThePhotoReachesTheManager)
{
    cameraListed = true;
    QQuickItem *view = helper.load(
        QStringLiteral("import QtQuick\nimport Quelt.Logic.Media\n"
                       "CameraCaptureView {\n"
                       "  property MediaPicker picker\n"
                       "  property string asked\n"
                       "  cameraAvailable: picker.hasCamera()\n"
                       "  hasDevice: true\n"
                       "  newPath: () => picker.newCapturePath()\n"
                       "  onCaptured: path => picker.answerCapture(path)\n"
                       "  liveComponent: Item { objectName: \"fakeCamera\"; property bool ready: false\n"
                       "    function captureTo(path) { parent.parent.asked = path } }\n"
                       "}"),
        {{QStringLiteral("picker"), QVariant::fromValue(picker.get())}}, QSize(400, 400));
    ASSERT_NE(view, nullptr);
    auto photo = manager.pickImage(PhotoPickingOptions::fromCamera);
    EXPECT_TRUE(view->property("live").toBool());
    EXPECT_FALSE(helper.find(QStringLiteral("noCamera"))->isVisible());
    QQuickItem *shutter = helper.find(QStringLiteral("cameraShutter"));
    ASSERT_TRUE(shutter->isVisible());
    EXPECT_TRUE(shutter->property("isDisabled").toBool()) << "the camera is not ready yet";
    helper.saveScreenshot(QStringLiteral("camera-capture-live"));

    helper.find(QStringLiteral("fakeCamera"))->setProperty("ready", true);
    EXPECT_FALSE(shutter->property("isDisabled").toBool());
    ASSERT_TRUE(helper.click(shutter));
    const QString asked = view->property("asked").toString();
    ASSERT_TRUE(asked.startsWith(photos + QLatin1Char('/'))) << asked.toStdString();
    EXPECT_TRUE(view->property("capturing").toBool());
    EXPECT_TRUE(shutter->property("isDisabled").toBool()) << "one photo at a time";

    // The camera wrote the file and says so.
    write(asked, "jpeg");
    QMetaObject::invokeMethod(view, "captured", Q_ARG(QString, asked));
    EXPECT_FALSE(view->property("capturing").toBool());
    const auto taken = await(std::move(photo));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->bytes, QByteArray("jpeg"));
    EXPECT_TRUE(QFileInfo(taken->path).fileName().startsWith(QLatin1String("file_")));
    EXPECT_FALSE(QFile::exists(asked));

    // A camera error ends the live state but keeps the way out.
    view->setProperty("failure", QStringLiteral("Camera is in use"));
    EXPECT_TRUE(helper.find(QStringLiteral("noCamera"))->isVisible());
    EXPECT_TRUE(helper.find(QStringLiteral("cameraFailure"))->isVisible());
    EXPECT_TRUE(helper.find(QStringLiteral("cameraCancel"))->isVisible());
}

} // namespace

// A save pick opens the system's save dialog titled as asked with the
// suggested name; accepting answers the chosen local file, rejecting or a
// newer request answers nothing.
TEST_F(MediaPickerDialogsTest, TheSaveDialogSuggestsTheNameAndAnswersTheChosenFile)
{
    ASSERT_NE(open(), nullptr);
    QObject *dialog = helper.findObject(QStringLiteral("saveFileDialog"));
    ASSERT_NE(dialog, nullptr);

    auto saving = picker->pickSaveFile(QStringLiteral("Please select an output directory"),
                                       QStringLiteral("Team_Ann 05.png"));
    ASSERT_TRUE(QmlTestHelper::waitFor([dialog] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Please select an output directory"));
    EXPECT_EQ(dialog->property("selectedFile").toUrl().fileName(), QStringLiteral("Team_Ann 05.png"));
    QMetaObject::invokeMethod(dialog, "accept");
    const auto chosen = await(std::move(saving));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(QDir::isAbsolutePath(*chosen));
    EXPECT_TRUE(chosen->endsWith(QStringLiteral("/Team_Ann 05.png"))) << chosen->toStdString();

    auto rejected = picker->pickSaveFile(QStringLiteral("t"), QStringLiteral("a.png"));
    ASSERT_TRUE(QmlTestHelper::waitFor([dialog] { return dialog->property("visible").toBool(); }));
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_FALSE(await(std::move(rejected)).has_value());

    // A file pick while the save dialog is open ends the save with nothing.
    auto replaced = picker->pickSaveFile(QStringLiteral("t"), QStringLiteral("b.png"));
    answerWith({QUrl::fromLocalFile(write("e.txt"))});
    EXPECT_EQ(await(picker->pickFiles(false)).size(), 1);
    EXPECT_FALSE(await(std::move(replaced)).has_value());
    picker->answerSave(QUrl::fromLocalFile(*chosen)); // late: ignored
}
