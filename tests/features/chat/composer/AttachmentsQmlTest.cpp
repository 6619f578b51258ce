// The attachments as the user meets them: the strip above the composer, the
// gallery popup, files dropped onto the conversation and pasted images,
// driven through the window as a user would.
#include "ComposerTestParts.h"
#include "FakeClock.h"
#include "ImageFileBytes.h"
#include "FakeOutgoingRooms.h"

#include <AppThemeProvider.h>
#include <AttachmentFileBuilder.h>
#include <IMediaPicker.h>
#include <MessageInputWidgetWrapper.h>
#include <QmlTestHelper.h>
#include <ThemeController.h>
#include <VisibleItems.h>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPromise>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quelt::chat {
namespace {

// The same id stands as a literal in the QML below, and SetUp gives the fake rooms only this one,
// so a change here needs the same change in kConversationQml.
const QString kRoom = QStringLiteral("!room:hs.example");

// The conversation as a screen places it: the composer inside the drop
// target, whose drops go to the composer host.
const char *kConversationQml = R"(
import QtQuick
import Quelt.Features.Chat.Composer
import Quelt.Features.Chat.DragDrop
Rectangle {
    id: root
    color: "white"
    required property MessageInputEnvironment environment
    required property MessageInputController controller
    property bool dropDisabled: false
    property var drops: []
    MessageInputWidgetWrapper {
        id: host
        objectName: "host"
        roomId: "!room:hs.example"
        environment: root.environment
        controller: root.controller
    }
    ChatDragDropAttach {
        anchors.fill: parent
        disabled: root.dropDisabled
        onDropped: uris => {
            root.drops = root.drops.concat([uris])
            host.attachDroppedFiles(uris)
        }
        Loader {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
            active: host.widgetModel !== null
            sourceComponent: MessageInput { viewModel: host.widgetModel }
        }
    }
}
)";

// Answers the pickers from a script instead of a system dialog. A test appends one list per
// expected pick before it clicks; with the script used up, a pick returns an empty list.
class FakePicker final : public IMediaPicker {
public:
    // The three pick methods draw on the same queue and ignore their argument, so answers are used
    // up in the order of the calls, whichever kind of pick is asked for.
    QCoro::Task<QStringList> pickImages(bool) override { co_return next(); }
    QCoro::Task<QStringList> pickFiles(bool) override { co_return next(); }
    QCoro::Task<QStringList> pickGalleryMedia(bool) override { co_return next(); }
    QCoro::Task<std::optional<QString>> capturePhoto() override { co_return std::nullopt; }
    // The check for an empty queue matters because takeFirst() must not be called on an empty
    // list.
    QStringList next() { return answers.isEmpty() ? QStringList() : answers.takeFirst(); }
    QList<QStringList> answers;
};

// Builds only when released, so a test can look at the strip during a build.
struct HeldBuilder {
    // Hands back a future that is started but not finished, so whoever waits on it keeps building
    // until release() is called.
    QFuture<std::optional<AttachmentFile>> operator()(const PickedFile &file)
    {
        // The promise is shared because QPromise cannot be copied, and it has to live on in
        // `pending`: a promise destroyed before it is finished cancels its future.
        auto promise = std::make_shared<QPromise<std::optional<AttachmentFile>>>();
        promise->start();
        pending.push_back({file, promise});
        return promise->future();
    }
    void release()
    {
        // The list is moved out before anything is answered. Finishing a promise may run code that
        // asks for the next build, and a push_back into the vector being walked would invalidate
        // the loop.
        auto answering = std::move(pending);
        pending.clear();
        for (auto &[file, promise] : answering) {
            // The file is really built here, by the local builder, and only at release. The result
            // has to go in before finish(), since a finished promise takes no more results.
            promise->addResult(buildLocalAttachment(file.path, file.mimeType, file.read));
            promise->finish();
        }
    }
    // The requests not yet answered, in the order they came in, each with the promise behind the
    // future already given out.
    std::vector<std::pair<PickedFile, std::shared_ptr<QPromise<std::optional<AttachmentFile>>>>> pending;
};

// Only the size varies between callers, so a test that needs to recognise its picture again
// compares dimensions, as the paste test does with 320 by 200.
QByteArray pngOf(QSize size)
{
    return quelt::test::imageBytes(size, QColor(30, 120, 220));
}

// SetUp prepares the parts behind the composer but no window. A test calls open() for that, which
// leaves it room to write files or preferences first, or to load other QML in its place.
class AttachmentsQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rooms->rooms = {kRoom};
        rooms->held = true;
        MessageInputController::Options options;
        options.canAttach = true;
        controller = std::make_unique<MessageInputController>(options);
        // The settings live in the temporary directory, so a test neither reads nor changes those
        // of the user running it, and each test starts without stored recent files.
        prefs = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        MessageInputEnvironment::Parts parts;
        // The room passed in is ignored, so whichever room asks gets the same services. The lambda
        // captures the fixture, whose `environment` member therefore has to go before `queue` and
        // `handedOver` are no longer wanted.
        parts.services = [this](const std::optional<QString> &) {
            MessageInputServices services;
            services.send = test::sendingInto(queue, handedOver);
            // The homeserver's upload limit.
            services.uploadLimit = []() -> QCoro::Task<std::optional<qint64>> { co_return 10'485'760; };
            return services;
        };
        parts.ownUserId = QStringLiteral("@me:hs.example");
        parts.picker = picker;
        parts.preferences = prefs;
        environment = std::make_unique<MessageInputEnvironment>(parts);
        // The theme gets a bare pointer to the settings; `prefs` is declared before `theme` and so
        // outlives it.
        theme = std::make_unique<AppThemeProvider>(prefs.get());
        // A fixed mode keeps colours and screenshots from depending on the desktop's own setting.
        theme->setThemeMode(ThemeMode::Light);
    }
    void TearDown() override
    {
        // The window goes first, while the theme, environment and controller its QML refers to
        // still exist.
        helper.reset();
        // The clipboard is shared by the whole process, so an image left there would still be on
        // offer in the next test.
        QGuiApplication::clipboard()->clear();
    }

    void open()
    {
        helper = std::make_unique<quelt::test::QmlTestHelper>();
        // The provider is set before the load, so the items are created with this theme instead of
        // switching to it later.
        ThemeController::useProvider(helper->engine(), theme.get());
        // Both objects have to come in as initial properties: the QML declares them `required`,
        // and an item with an unset required property is not created.
        root = helper->load(QString::fromUtf8(kConversationQml),
                            {{"environment", QVariant::fromValue(environment.get())},
                             {"controller", QVariant::fromValue(controller.get())}},
                            QSize(800, 700));
        ASSERT_NE(root, nullptr);
        host = helper->findAs<MessageInputWidgetWrapper>(QStringLiteral("host"));
        ASSERT_NE(host, nullptr);
        field = helper->find(QStringLiteral("messageInputTextField"));
        ASSERT_NE(field, nullptr);
    }

    QString write(const QString &name, const QByteArray &bytes) { return test::writeFile(dir, name, bytes); }
    QString sized(const QString &name, qint64 size) { return test::sizedFile(dir, name, size); }

    // Collects only what is visible, searching from the window's content item, so an item that
    // exists but is hidden counts as absent. Several tests index into the result or count it,
    // which makes both its order and its completeness matter.
    QList<QQuickItem *> all(const QString &name) const
    {
        return quelt::test::visibleItemsBelow(helper->window()->contentItem(), name);
    }
    bool shown(const QString &name) const { return !all(name).isEmpty(); }
    // A tile that shows a thumbnail adds nothing here, so the list can be shorter than the strip:
    // in the gallery test three tiles give two extensions.
    QStringList tileExtensions() const
    {
        QStringList out;
        for (QQuickItem *label : all(QStringLiteral("attachmentSelectedExtension")))
            out << label->property("text").toString();
        return out;
    }
    // Waits for both conditions, because neither is enough alone: the provider is also not
    // building before a build has begun, and the number of tiles says nothing about whether work
    // is still going on.
    void waitBuilt(int tiles)
    {
        ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this, tiles] {
            return !host->attachments()->isBuilding() && all(QStringLiteral("attachmentSelectedItem")).size() == tiles;
        })) << all(QStringLiteral("attachmentSelectedItem")).size();
    }

    // A drag from the desktop: enter, move, then drop (or leave).
    void drag(const QList<QUrl> &urls, const QString &text, bool drop)
    {
        // May live on the stack although the events keep a pointer to it, because sendEvent()
        // delivers each of them before it returns.
        QMimeData mime;
        mime.setUrls(urls);
        if (!text.isEmpty())
            mime.setText(text);
        QQuickWindow *window = helper->window();
        // In the 800 by 700 window of open() this is about (400, 233), over the conversation and
        // well above the composer, which is anchored to the bottom.
        const QPointF at(window->width() / 2.0, window->height() / 3.0);
        // The order of the events is fixed: a drop is passed only to items that took an earlier
        // enter or move, so a drop event sent alone would reach nobody.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at.toPoint() + QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        // Noted between the move and the drop, because by the time drag() returns the layer is
        // expected to be gone and a test could no longer see it.
        layerDuringDrag = shown(QStringLiteral("chatDragDropLayer"));
        if (drop) {
            QDropEvent dropEvent(at + QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                                 Qt::NoModifier);
            QCoreApplication::sendEvent(window, &dropEvent);
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
        }
        // Lets events queued by the drop or the leave run before the caller checks anything.
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, which keeps the directory there until the settings
    // file in it has been closed.
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<quelt::test::FakeOutgoingRooms> rooms = std::make_shared<quelt::test::FakeOutgoingRooms>();
    std::shared_ptr<quelt::test::FakeMediaManager> media = std::make_shared<quelt::test::FakeMediaManager>();
    // Built from the three members above it, so it has to stay below them: members are initialised
    // in the order of their declaration.
    ChatSendingManager queue{rooms, media, clock};
    // The fixture keeps its own share of the picker, so a test can add answers after the
    // environment has been built.
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::shared_ptr<QSettings> prefs;
    std::unique_ptr<MessageInputController> controller;
    std::unique_ptr<MessageInputEnvironment> environment;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<quelt::test::QmlTestHelper> helper;
    QQuickItem *root = nullptr;
    QQuickItem *field = nullptr;
    MessageInputWidgetWrapper *host = nullptr;
    // Filled through the send service set up in SetUp, and it grows over a whole test. A later
    // check for "nothing sent" therefore compares with the earlier size, not with zero.
    QList<ChatSendingManager::SendOptions> handedOver;
    bool layerDuringDrag = false;
};

TEST_F(AttachmentsQmlTest, DroppedFilesBecomeTilesAndTheTextIsLeftOut)
{
    open();
    // Chosen for the two edge cases of the extension label: of a double ending only the last part
    // stays (".gz"), and a name without a dot is shown whole (".README").
    const QString a = write(QStringLiteral("archive.tar.gz"), "gz");
    const QString b = write(QStringLiteral("README"), "read me");
    // A FIFO that nobody writes to: reading it would block for ever.
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // mkfifo() wants the name as bytes in the file system's encoding, hence encodeName(). Mode
    // 0600 lets the owner read and write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(shown(QStringLiteral("attachmentSelected")));

    // The web address stands between the two files on purpose: it has to be left out without
    // disturbing the order of the files around it.
    drag({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/page")), QUrl::fromLocalFile(b)},
         QStringLiteral("a text snippet"), true);
    EXPECT_TRUE(layerDuringDrag) << "the drop layer shows while the files are over the conversation";
    EXPECT_FALSE(shown(QStringLiteral("chatDragDropLayer"))) << "and goes once they are dropped";
    const QVariantList drops = root->property("drops").toList();
    // One drop gives one signal with a list of two files, not one signal per file.
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0].toStringList(), (QStringList{QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(b).toString()}));
    waitBuilt(2);
    // Files without thumbnail show their extension.
    EXPECT_EQ(tileExtensions(), (QStringList{".gz", ".README"}));
    EXPECT_TRUE(shown(QStringLiteral("attachmentSelectedAddMore")));
    EXPECT_TRUE(shown(QStringLiteral("attachmentSelectedRemoveAll")));

    // The FIFO is dropped too and skipped; the composer goes on.
    drag({QUrl::fromLocalFile(fifo)}, QString(), true);
    // The drop target passes the pipe on like any other local file, so `drops` grows to 2; leaving
    // it out is up to the attachments, where the strip stays at two tiles.
    EXPECT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return root->property("drops").toList().size() == 2; }));
    waitBuilt(2);

    // Dragged over and away: nothing.
    drag({QUrl::fromLocalFile(a)}, QString(), false);
    EXPECT_FALSE(shown(QStringLiteral("chatDragDropLayer")));
    EXPECT_EQ(root->property("drops").toList().size(), 2);
}

TEST_F(AttachmentsQmlTest, ADisabledDropTargetShowsNoLayerAndTakesNothing)
{
    open();
    root->setProperty("dropDisabled", true);
    drag({QUrl::fromLocalFile(write(QStringLiteral("a.txt"), "a"))}, QString(), true);
    EXPECT_FALSE(layerDuringDrag);
    EXPECT_TRUE(root->property("drops").toList().isEmpty());
    // That nothing happens cannot be waited for, so the test gives a wrongly started attachment 50
    // ms to show up.
    QTest::qWait(50);
    EXPECT_EQ(host->attachments()->selectedCount(), 0);
}

TEST_F(AttachmentsQmlTest, TheStripMarksFilesOverTheLimitAndTheComposerRefusesThem)
{
    open();
    // The limit from SetUp is 10 × 1024 × 1024 = 10,485,760 bytes. This file has just that size
    // and is still allowed; the next one is a single byte larger and is not.
    const QString exact = sized(QStringLiteral("exact.bin"), 10'485'760);
    const QString over = sized(QStringLiteral("over.bin"), 10'485'761);
    drag({QUrl::fromLocalFile(exact), QUrl::fromLocalFile(over)}, QString(), true);
    waitBuilt(2);
    const QList<QQuickItem *> tiles = all(QStringLiteral("attachmentSelectedItem"));
    // Each tile is judged by the name of its own file, so this loop does not rely on the order of
    // the tiles.
    for (QQuickItem *tile : tiles) {
        const bool tooLarge = tile->property("file").toMap().value(QStringLiteral("name")) == QLatin1String("over.bin");
        // Unlike all(), this lookup has to find hidden items too: the glyph exists in both tiles
        // and only its visibility differs.
        QQuickItem *attention = quelt::test::QmlTestHelper::findBelow(tile, QStringLiteral("attachmentSelectedAttention"));
        QQuickItem *band = quelt::test::QmlTestHelper::findBelow(tile, QStringLiteral("attachmentSelectedSizeBand"));
        ASSERT_NE(attention, nullptr);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(attention->isVisible(), tooLarge);
        // The band takes the alert colour of the attention glyph.
        EXPECT_EQ(band->property("color").value<QColor>() == attention->property("color").value<QColor>(), tooLarge);
    }
    helper->saveScreenshot(QStringLiteral("attachments-strip-too-large"));

    ASSERT_TRUE(helper->click(QStringLiteral("messageInputSendButton")));
    EXPECT_TRUE(shown(QStringLiteral("attachmentFileTooLarge")));
    EXPECT_TRUE(handedOver.isEmpty());

    // Without the large one it goes, and the strip goes with it.
    const QList<QQuickItem *> removes = all(QStringLiteral("attachmentSelectedRemove"));
    ASSERT_EQ(removes.size(), 2);
    // Here the order does count: over.bin was dropped second, so its remove button is at index 1.
    ASSERT_TRUE(helper->click(removes[1]));
    waitBuilt(1);
    ASSERT_TRUE(helper->click(QStringLiteral("messageInputSendButton")));
    ASSERT_EQ(handedOver.size(), 1);
    ASSERT_EQ(handedOver[0].files.size(), 1);
    // The refused attempt added nothing, so the only entry comes from the second click and holds
    // the file of exactly the limit.
    EXPECT_EQ(baseOf(handedOver[0].files[0]).name, QStringLiteral("exact.bin"));
    EXPECT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return !shown(QStringLiteral("attachmentSelected")); }));
}

TEST_F(AttachmentsQmlTest, TheGalleryPopupPicksTicksAndAttaches)
{
    const QString photo = write(QStringLiteral("holiday.png"), pngOf(QSize(640, 480)));
    const QString report = write(QStringLiteral("report.pdf"), "%PDF-1.4 report");
    const QString notes = write(QStringLiteral("notes.txt"), "notes");
    // A real image for now, so that its row is listed like the others; it is deleted further down,
    // just before its row is clicked.
    const QString gone = write(QStringLiteral("gone.png"), pngOf(QSize(8, 8)));
    const QDateTime added(QDate(2026, 1, 5), QTime(9, 30));
    QList<AttachmentsRecentFile> records;
    // The order of the records gives the row numbers used below: 0 is gone.png, 1 is report.pdf
    // and 2 is notes.txt. The holiday photo is not among them, as it comes from the picker.
    for (const auto &[path, mime] : {std::pair{gone, QStringLiteral("image/png")},
                                     std::pair{report, QStringLiteral("application/pdf")},
                                     std::pair{notes, QStringLiteral("text/plain")}}) {
        AttachmentsRecentFile record;
        record.path = path;
        record.name = QFileInfo(path).fileName();
        // The size is kept as finished text, and the subtitle is expected to show it character for
        // character.
        record.size = QStringLiteral("15.00 byte");
        record.added = added;
        record.extension = AttachmentsRecentFile::extensionOf(path);
        record.mimeType = mime;
        records << record;
    }
    // Stored before the window exists, so the rows are there when the gallery is first opened.
    AttachmentsRecentStore::write(*prefs, records);
    open();

    ASSERT_TRUE(helper->click(QStringLiteral("messageInputAttachButton")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("attachmentsGalleryPopup")); }));
    QQuickItem *popup = helper->find(QStringLiteral("attachmentsGalleryPopup"));
    // Visible is not yet fully open. Waiting for the end of the progress keeps later clicks and
    // the screenshot from meeting a popup that is still moving.
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([popup] { return popup->property("progress").toReal() >= 1; }));
    QQuickItem *label = helper->find(QStringLiteral("attachmentsGalleryButtonLabel"));
    // With nothing selected the button only closes; once something is selected the same label
    // reads "Attach".
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Close"));
    // Subtitles end with the kind of file.
    QStringList subtitles;
    for (QQuickItem *subtitle : all(QStringLiteral("attachmentsGalleryRecentSubtitle")))
        subtitles << subtitle->property("text").toString();
    ASSERT_EQ(subtitles.size(), 3);
    // Only the end is compared, because the date comes first and its format is not what is being
    // tested.
    EXPECT_TRUE(subtitles[1].endsWith(QStringLiteral(" · 15.00 byte · PDF file"))) << subtitles[1].toStdString();
    EXPECT_TRUE(subtitles[0].endsWith(QStringLiteral("PNG image")));
    helper->saveScreenshot(QStringLiteral("attachments-gallery-popup"));

    // "Storage": the picked file is built while the popup stays open.
    picker->answers << QStringList{photo};
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentsGalleryPlace_storage")));
    waitBuilt(1);
    EXPECT_TRUE(shown(QStringLiteral("attachmentsGalleryPopup")));
    // An image gets a thumbnail tile.
    EXPECT_TRUE(shown(QStringLiteral("attachmentSelectedImage")));
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Attach"));
    QQuickItem *thumbnail = helper->find(QStringLiteral("attachmentSelectedImage"));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([thumbnail] { return thumbnail->property("status").toInt() == 2; }));
    helper->saveScreenshot(QStringLiteral("attachments-gallery-popup-picked"));

    // Ticking two recent files: "Attach" with 3 (the picked photo too).
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentsGalleryRecent_1")));
    // The count takes in built tiles as well as ticked rows: the photo makes 1, the first tick 2
    // and the second 3.
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return host->attachments()->selectedCount() == 2; }));
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentsGalleryRecent_2")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return host->attachments()->selectedCount() == 3; }));
    EXPECT_EQ(helper->find(QStringLiteral("attachmentsGalleryButtonCount"))->isVisible(), true);
    QStringList numbers;
    for (QQuickItem *number : all(QStringLiteral("attachmentsGalleryRecentNumber")))
        numbers << number->childItems().value(0)->property("text").toString();
    // The numbers go on from the photo, which already holds the first place, so the two ticked
    // rows show 2 and 3.
    EXPECT_EQ(numbers, (QStringList{"2", "3"}));
    // Ticked, not built yet.
    EXPECT_EQ(all(QStringLiteral("attachmentSelectedItem")).size(), 1);

    // A recent file that is gone: "File read error", and its row leaves.
    QFile::remove(gone);
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentsGalleryRecent_0")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("modernSnackBar")); }));
    EXPECT_EQ(helper->find(QStringLiteral("modernSnackBar"))->property("text").toString(),
              QStringLiteral("File read error"));
    // The two rows that are left are the ticked ones, and their files are still waiting to be
    // built.
    EXPECT_TRUE(quelt::test::QmlTestHelper::waitFor(
        [this] { return all(QStringLiteral("attachmentsGalleryRecentSubtitle")).size() == 2; }));

    // "Attach" builds the ticked files and closes the popup.
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentsGalleryButton")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return !shown(QStringLiteral("attachmentsGalleryPopup")); }));
    waitBuilt(3);
    // Three tiles but two extensions: the photo shows its thumbnail, and the ticked files follow
    // in the order they were ticked.
    EXPECT_EQ(tileExtensions(), (QStringList{".pdf", ".txt"}));
}

TEST_F(AttachmentsQmlTest, AClosedGalleryBuildsNothingAndFiveFilesHideAddMore)
{
    open();
    ASSERT_TRUE(helper->click(QStringLiteral("messageInputAttachButton")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("attachmentsGalleryPopup")); }));
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentsGalleryButton")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return !shown(QStringLiteral("attachmentsGalleryPopup")); }));
    EXPECT_FALSE(shown(QStringLiteral("attachmentSelected")));

    QList<QUrl> five;
    for (int i = 0; i < 5; ++i)
        five << QUrl::fromLocalFile(write(QStringLiteral("f%1.txt").arg(i), "x"));
    // Two drops in place of one, to show that the second adds to the first: 1 + 4 = 5 tiles, and
    // at five "Add more" disappears.
    drag(five.mid(0, 1), QString(), true);
    waitBuilt(1);
    EXPECT_TRUE(shown(QStringLiteral("attachmentSelectedAddMore")));
    drag(five.mid(1), QString(), true);
    waitBuilt(5);
    EXPECT_FALSE(shown(QStringLiteral("attachmentSelectedAddMore")));

    // "Add more" opens the gallery without dropping what is there; a tap
    // outside the popup closes it and builds nothing.
    ASSERT_TRUE(helper->click(all(QStringLiteral("attachmentSelectedRemove")).value(4)));
    // With one tile fewer there is room again, so "Add more" must be back for the next click.
    waitBuilt(4);
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentSelectedAddMore")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("attachmentsGalleryPopup")); }));
    EXPECT_EQ(host->attachments()->count(), 4);
    QQuickItem *popup = helper->find(QStringLiteral("attachmentsGalleryPopup"));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([popup] { return popup->property("progress").toReal() >= 1; }));
    // Near the top left corner of the window, so the click lands beside the popup's card. It goes
    // to the window by position, as there is no item to aim at.
    QTest::mouseClick(helper->window(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return !shown(QStringLiteral("attachmentsGalleryPopup")); }));
    EXPECT_EQ(host->attachments()->count(), 4);
    EXPECT_FALSE(host->attachments()->isBuilding());
    // So does a tap on a part of the card without a control.
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentSelectedAddMore")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("attachmentsGalleryPopup")); }));
    // Looked up afresh, so the test does not depend on the popup being the same item after it was
    // closed and opened again.
    popup = helper->find(QStringLiteral("attachmentsGalleryPopup"));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([popup] { return popup->property("progress").toReal() >= 1; }));
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentsGalleryRecentHeading")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return !shown(QStringLiteral("attachmentsGalleryPopup")); }));
    EXPECT_EQ(host->attachments()->count(), 4);

    // Remove-all empties the strip.
    ASSERT_TRUE(helper->click(QStringLiteral("attachmentSelectedRemoveAll")));
    EXPECT_FALSE(shown(QStringLiteral("attachmentSelected")));
    // An empty strip alone would not show that the selection itself has been cleared.
    EXPECT_EQ(host->attachments()->selectedCount(), 0);
}

TEST_F(AttachmentsQmlTest, TheStripShowsAPlaceholderPerFileWhileABuildRuns)
{
    // Shared between the test, which releases the builds, and the service lambda, which keeps its
    // own copy of the pointer.
    auto held = std::make_shared<HeldBuilder>();
    // A provider of its own, with the held builder as the only service filled in. The test skips
    // open() and loads just the strip, so no composer or drop target takes part.
    AttachmentsProvider provider(AttachmentsProvider::Services{{}, {}, {}, [held](PickedFile f) { return (*held)(f); }});
    helper = std::make_unique<quelt::test::QmlTestHelper>();
    ThemeController::useProvider(helper->engine(), theme.get());
    root = helper->load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Composer\n"
                                       "Rectangle { color: 'white'; property AttachmentsProvider provider\n"
                                       "  AttachmentSelected { width: parent.width; provider: parent.provider } }"),
                        {{"provider", QVariant::fromValue(&provider)}}, QSize(700, 140));
    ASSERT_NE(root, nullptr);
    QList<QUrl> three;
    for (int i = 0; i < 3; ++i)
        three << QUrl::fromLocalFile(write(QStringLiteral("p%1.txt").arg(i), "x"));
    provider.attachDroppedFiles(three);
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([&provider] { return provider.isBuilding(); }));
    // Nothing has been released yet, so each of the three files stands as a placeholder, and
    // neither "Add more" nor "Remove all" is offered during the build.
    EXPECT_EQ(all(QStringLiteral("attachmentSelectedItemProcess")).size(), 3);
    EXPECT_FALSE(shown(QStringLiteral("attachmentSelectedAddMore")));
    EXPECT_FALSE(shown(QStringLiteral("attachmentSelectedRemoveAll")));
    helper->saveScreenshot(QStringLiteral("attachments-strip-building"));
    // Releases on every round of the wait, since a later build may be asked for only after an
    // earlier one has finished. With nothing pending, release() does nothing.
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([&provider, held] {
        held->release();
        return !provider.isBuilding();
    }));
    EXPECT_EQ(all(QStringLiteral("attachmentSelectedItemProcess")).size(), 0);
    EXPECT_EQ(all(QStringLiteral("attachmentSelectedItem")).size(), 3);
    EXPECT_TRUE(shown(QStringLiteral("attachmentSelectedAddMore")));
    // The provider is a local of this test and the loaded QML refers to it, so the window has to
    // go here; TearDown would come after the provider is destroyed.
    helper.reset();
}

TEST_F(AttachmentsQmlTest, APastedImageIsPreviewedAndSentOnlyFromSend)
{
    open();
    // The click gives the field the focus, without which neither the typed text nor the paste
    // shortcut would reach it.
    ASSERT_TRUE(helper->click(field));
    helper->typeText(QStringLiteral("look"));
    // Not deleted here, because the clipboard takes ownership in setMimeData().
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), pngOf(QSize(320, 200)));
    QGuiApplication::clipboard()->setMimeData(mime);

    // Back sends nothing and keeps the text.
    helper->pressKey(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("clipboardImagePreview")); }));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("look")) << "the image is not pasted as text";
    QQuickItem *image = helper->find(QStringLiteral("clipboardImage"));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([image] { return image->property("status").toInt() == 2; }));
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(320, 200));
    // It fades in once decoded.
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([image] { return image->opacity() >= 1; }));
    helper->saveScreenshot(QStringLiteral("attachments-paste-preview"));
    ASSERT_TRUE(helper->click(QStringLiteral("clipboardImagePreviewBack")));
    EXPECT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return !shown(QStringLiteral("clipboardImagePreview")); }));
    // Leaves time for a send that comes late, after the preview has closed.
    QTest::qWait(50);
    EXPECT_TRUE(handedOver.isEmpty());

    // A tap on the picture hides the bars; send still answers once.
    helper->pressKey(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("clipboardImagePreview")); }));
    QQuickItem *preview = helper->find(QStringLiteral("clipboardImagePreview"));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("clipboardImage"))));
    // Tapping toggles the bars: the first tap takes the progress to 1 and the second back to 0, so
    // they are in place again before Send is clicked.
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([preview] { return preview->property("barsProgress").toReal() >= 1; }));
    ASSERT_TRUE(helper->click(helper->find(QStringLiteral("clipboardImage"))));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([preview] { return preview->property("barsProgress").toReal() <= 0; }));
    ASSERT_TRUE(helper->click(QStringLiteral("clipboardImagePreviewSend")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return handedOver.size() == 1; }));
    // The wait above ends with the first hand-over; this pause would let a second one arrive and
    // fail the next check.
    QTest::qWait(50);
    ASSERT_EQ(handedOver.size(), 1);
    ASSERT_EQ(handedOver[0].files.size(), 1);
    EXPECT_EQ(baseOf(handedOver[0].files[0]).name, QStringLiteral("Image"));
    EXPECT_EQ(baseOf(handedOver[0].files[0]).mimeType, QStringLiteral("image/*"));
    EXPECT_FALSE(shown(QStringLiteral("clipboardImagePreview")));

    // Bytes that do not decode stay invisible and are not sent.
    auto *broken = new QMimeData;
    // Begins like a PNG but has no valid signature or image data. The clipboard still offers an
    // image type, so the preview opens and the failure shows only when the bytes are decoded.
    broken->setData(QStringLiteral("image/png"), QByteArray("\x89PNG but not really"));
    QGuiApplication::clipboard()->setMimeData(broken);
    ASSERT_TRUE(helper->click(field));
    helper->pressKey(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("clipboardImagePreview")); }));
    QQuickItem *brokenImage = helper->find(QStringLiteral("clipboardImage"));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([brokenImage] { return brokenImage->property("status").toInt() == 3; }));
    EXPECT_EQ(brokenImage->opacity(), 0);
    ASSERT_TRUE(helper->click(QStringLiteral("clipboardImagePreviewSend")));
    EXPECT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("messageInputSendFailed")); }));
    // Still the one entry from the successful send above; the broken image has added none.
    EXPECT_EQ(handedOver.size(), 1);

    // The field's menu offers Paste for an image alone, and opens the
    // preview with it.
    auto *again = new QMimeData;
    again->setData(QStringLiteral("image/png"), pngOf(QSize(20, 20)));
    QGuiApplication::clipboard()->setMimeData(again);
    ASSERT_TRUE(helper->click(field, Qt::RightButton));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("contextEntry_paste")); }));
    ASSERT_TRUE(helper->click(QStringLiteral("contextEntry_paste")));
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return shown(QStringLiteral("clipboardImagePreview")); }));
    helper->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(quelt::test::QmlTestHelper::waitFor([this] { return !shown(QStringLiteral("clipboardImagePreview")); }));
    EXPECT_EQ(handedOver.size(), 1) << "Escape sends nothing";

    // Text on the clipboard is pasted as text.
    QGuiApplication::clipboard()->setText(QStringLiteral(" there"));
    ASSERT_TRUE(helper->click(field));
    helper->pressKey(Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(shown(QStringLiteral("clipboardImagePreview")));
}

} // namespace
} // namespace quelt::chat
