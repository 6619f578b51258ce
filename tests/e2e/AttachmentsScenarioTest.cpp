// Pictures and files both ways, in a plain and in an encrypted room: what
// the other client sends shows (the picture's bubble, its preview) and can
// be saved; what we send reaches her byte for byte and still shows when the
// room is opened again.

#include "AppStartup.h"
#include "ChatSendingManager.h"
#include "E2eServer.h"
#include "ImageFileBytes.h"
#include "PeakMemory.h"
#include "QuickMediaPicker.h"
#include "Scenario.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QStandardPaths>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

constexpr int kImageReady = 1; // Image.Ready

// Writes `size` bytes to `path` a mebibyte at a time, each mebibyte one
// letter counted from `first`, without holding the file in memory; the hex
// SHA-256 of what was written, empty when it could not be written.
QString writeLetterFile(const QString &path, qint64 size, char first)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (qint64 at = 0; at < size; at += piece.size()) {
        piece.fill(char(first + (at / piece.size()) % 26));
        const QByteArray part = piece.left(qsizetype(std::min<qint64>(piece.size(), size - at)));
        hash.addData(part);
        if (out.write(part) != part.size())
            return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray picture(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2), Qt::white);
    return encodedImage(image);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString base64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

// The copies the program keeps of files waiting to be sent (in the folders
// beside its account databases).
QStringList keptCopies()
{
    QStringList out;
    QDirIterator folders(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), {"*.outbox"},
                         QDir::Dirs | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QDir folder(folders.next());
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            out << folder.filePath(name);
    }
    return out;
}

class Attachments : public Scenario, public ::testing::WithParamInterface<bool> {
protected:
    bool encrypted() const { return GetParam(); }
    QString kind() const { return encrypted() ? QStringLiteral("encrypted") : QStringLiteral("plain"); }

    // The picture of a message once it is loaded, or null.
    QQuickItem *loadedPicture(QQuickItem *bubble)
    {
        QQuickItem *image = AppSession::findBelow(bubble, QStringLiteral("attachmentImagePicture"));
        return image && image->property("status").toInt() == kImageReady && app.isOnScreen(image) ? image : nullptr;
    }
    ::testing::AssertionResult pictureShows(const QString &eventId)
    {
        return app.waitUntil(
            [&] {
                QQuickItem *bubble = app.find(QStringLiteral("message_") + eventId);
                return bubble && loadedPicture(bubble);
            },
            QStringLiteral("the picture of %1 to show").arg(eventId), 60s);
    }

    // The next save dialog is answered with `path`; the next open dialog
    // with `files`.
    void answerNextSave(const QString &path)
    {
        QObject::connect(app.picker(), &QuickMediaPicker::saveRequested, app.picker(),
                         [this, path] { app.picker()->answerSave(QUrl::fromLocalFile(path)); },
                         Qt::SingleShotConnection);
    }
    void answerNextPick(const QString &path)
    {
        QObject::connect(app.picker(), &QuickMediaPicker::pickRequested, app.picker(),
                         [this, path] { app.picker()->answer({QUrl::fromLocalFile(path)}); },
                         Qt::SingleShotConnection);
    }

    // Attaches `path` through the composer's gallery and sends it.
    ::testing::AssertionResult sendAttachment(const QString &path)
    {
        if (!app.click(app.waitShown(QStringLiteral("messageInputAttachButton"))))
            return ::testing::AssertionFailure() << "no attach button";
        answerNextPick(path);
        if (!app.click(app.waitShown(QStringLiteral("attachmentsGalleryPlace_storage"))))
            return ::testing::AssertionFailure() << "the gallery offers no files";
        QQuickItem *attach = app.waitShown(QStringLiteral("attachmentsGalleryButton"));
        if (auto ready = app.waitUntil([&] { return attach && attach->isEnabled(); }, "the gallery's attach button");
            !ready)
            return ready;
        if (!app.click(attach))
            return ::testing::AssertionFailure() << "the attach button takes no click";
        if (!app.waitShown(QStringLiteral("attachmentSelectedItem")))
            return ::testing::AssertionFailure() << "the file is not in the composer";
        if (!app.click(app.waitShown(QStringLiteral("messageInputSendButton"))))
            return ::testing::AssertionFailure() << "no send button";
        return ::testing::AssertionSuccess();
    }

    // The open preview shows the full picture, "Save" in its menu writes
    // it where the user says, and it closes.
    void previewShowsAndSaves(const QByteArray &hers)
    {
        EXPECT_TRUE(app.waitUntil(
            [&] {
                QQuickItem *image = app.find(QStringLiteral("mediaPreviewImage"));
                return image && image->property("status").toInt() == kImageReady && app.isOnScreen(image);
            },
            "the preview's picture", 60s));
        app.screenshot(QStringLiteral("e2e-picture-preview-") + kind());
        const QString savedPicture = files.filePath(QStringLiteral("saved-harbour.png"));
        answerNextSave(savedPicture);
        ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("mediaPreviewMore"))));
        ASSERT_TRUE(app.waitUntil([&] { return app.shownText(QStringLiteral("Save")) != nullptr; }, "the preview's menu"));
        ASSERT_TRUE(app.clickText(QStringLiteral("Save")));
        EXPECT_TRUE(app.waitUntil([&] { return readFile(savedPicture) == hers; }, "the saved picture"));
        ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("mediaPreviewClose"))));
        ASSERT_TRUE(app.waitUntil([&] { return !app.find(QStringLiteral("mediaPreviewPopup")); }, "the preview to close"));
    }

    // Runs the program's event loop, as its own main loop does, until the
    // queue holds no copy of a file any more (told after each outbox write).
    // A wait that pauses between its checks would hold back an upload the
    // network reads piece by piece from this thread.
    ::testing::AssertionResult waitCopiesGone(std::chrono::milliseconds deadline)
    {
        const auto sending = app.startup().container().resolveOrNull<ChatSendingManager>();
        if (!sending)
            return ::testing::AssertionFailure() << "no outgoing queue";
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(sending.get(), &ChatSendingManager::outboxIdle, &loop, [&loop] {
            if (keptCopies().isEmpty())
                loop.quit();
        });
        limit.start(deadline);
        if (!keptCopies().isEmpty())
            loop.exec();
        if (keptCopies().isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still kept: " << keptCopies().join(" ").toStdString();
    }

    QTemporaryDir files;
};

TEST_P(Attachments, PicturesAndFilesGoBothWays)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(encrypted(), QStringLiteral("Photos")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    // Her picture: the bubble shows it, a click opens the preview, "Save"
    // in its menu writes the file the user picks.
    const QByteArray hers = picture(QSize(640, 480), QColor(30, 120, 200));
    const QJsonObject sentPicture = nio.call("send_media", {{"room_id", roomId}, {"name", "harbour.png"},
                                                            {"mimetype", "image/png"}, {"msgtype", "m.image"},
                                                            {"data", base64(hers)}, {"encrypted", encrypted()},
                                                            {"width", 640}, {"height", 480},
                                                            {"thumbnail", base64(picture(QSize(160, 120), QColor(30, 120, 200)))}});
    ASSERT_PEER(sentPicture);
    const QString pictureId = sentPicture.value("event_id").toString();
    EXPECT_TRUE(pictureShows(pictureId));
    app.screenshot(QStringLiteral("e2e-picture-bubble-") + kind());

    QQuickItem *bubble = app.find(QStringLiteral("message_") + pictureId);
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(app.click(AppSession::findBelow(bubble, QStringLiteral("attachmentImage"))));
    const bool previewOpened = app.waitShown(QStringLiteral("mediaPreviewPopup"), 10s) != nullptr;
    EXPECT_TRUE(previewOpened) << "a click on the picture opens no preview";
    if (previewOpened) {
        ASSERT_NO_FATAL_FAILURE(previewShowsAndSaves(hers));
    }

    // Her file: its row names it, and the message offers to save it.
    const QByteArray notes("Departure at 9:40, platform 3.\n");
    const QJsonObject sentFile = nio.call("send_media", {{"room_id", roomId}, {"name", "notes.txt"},
                                                         {"mimetype", "text/plain"}, {"msgtype", "m.file"},
                                                         {"data", base64(notes)}, {"encrypted", encrypted()}});
    ASSERT_PEER(sentFile);
    QQuickItem *fileBubble = app.waitShown(QStringLiteral("message_") + sentFile.value("event_id").toString(), 60s);
    ASSERT_NE(fileBubble, nullptr);
    EXPECT_TRUE(app.waitUntil([&] { return app.shownText(QStringLiteral("notes.txt"), fileBubble) != nullptr; },
                              "the file's name"));
    const QString savedNotes = files.filePath(QStringLiteral("saved-notes.txt"));
    answerNextSave(savedNotes);
    // The save is offered in the row itself or in the message's menu.
    bool offered = app.clickText(QStringLiteral("Save"), fileBubble) || app.clickText(QStringLiteral("Download"), fileBubble);
    if (!offered) {
        QQuickItem *row = AppSession::findBelow(fileBubble, QStringLiteral("fileBubble"));
        if (row && app.rightClick(row)) {
            QQuickItem *menu = app.waitShown(QStringLiteral("overlayMenu"), 5s);
            offered = menu && (app.clickText(QStringLiteral("Save as..."), menu) || app.clickText(QStringLiteral("Save"), menu));
        }
    }
    EXPECT_TRUE(offered) << "no way to save the file; the message shows: "
                         << app.shownTexts(fileBubble).join(" | ").toStdString();
    if (offered) {
        EXPECT_TRUE(app.waitUntil([&] { return readFile(savedNotes) == notes; }, "the saved file"));
    }
    app.press(Qt::Key_Escape);

    // Our picture and our file reach her as sent.
    const QByteArray ours = picture(QSize(480, 360), QColor(200, 90, 40));
    const QString ourPicture = files.filePath(QStringLiteral("sunset.png"));
    {
        QFile out(ourPicture);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(ours);
    }
    ASSERT_TRUE(sendAttachment(ourPicture));
    const QJsonObject gotPicture = nio.call("wait_file", {{"room_id", roomId}, {"name", "sunset.png"}, {"timeout_ms", 60000}});
    ASSERT_PEER(gotPicture);
    EXPECT_EQ(QByteArray::fromBase64(gotPicture.value("data").toString().toLatin1()), ours);
    EXPECT_EQ(gotPicture.value("msgtype").toString(), "m.image");
    EXPECT_EQ(gotPicture.value("decrypted").toBool(), encrypted());
    EXPECT_EQ(gotPicture.value("has_plain_url").toBool(), !encrypted());
    const QString ourPictureId = gotPicture.value("event_id").toString();
    EXPECT_TRUE(pictureShows(ourPictureId));

    const QByteArray plan("1. Pack\n2. Leave\n");
    const QString ourFile = files.filePath(QStringLiteral("plan.txt"));
    {
        QFile out(ourFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(plan);
    }
    ASSERT_TRUE(sendAttachment(ourFile));
    const QJsonObject gotFile = nio.call("wait_file", {{"room_id", roomId}, {"name", "plan.txt"}, {"timeout_ms", 60000}});
    ASSERT_PEER(gotFile);
    EXPECT_EQ(QByteArray::fromBase64(gotFile.value("data").toString().toLatin1()), plan);
    EXPECT_EQ(gotFile.value("decrypted").toBool(), encrypted());

    // Opened again, the room still shows both pictures.
    ASSERT_TRUE(app.waitUntil(
        [&] {
            const auto rows = app.chatRows();
            return std::any_of(rows.begin(), rows.end(), [&](const auto &row) { return row.first != roomId; });
        },
        "another chat in the list"));
    const auto rows = app.chatRows();
    const auto other = std::find_if(rows.begin(), rows.end(), [&](const auto &row) { return row.first != roomId; });
    ASSERT_TRUE(app.openChat(other->first));
    ASSERT_TRUE(app.openChat(roomId));
    EXPECT_TRUE(pictureShows(ourPictureId)) << "our own picture after reopening the room";
    EXPECT_TRUE(pictureShows(pictureId)) << "her picture after reopening the room";
    app.screenshot(QStringLiteral("e2e-pictures-reopened-") + kind());
}

// The largest file the composer takes, picked in it, goes out from disk:
// the program's memory grows by less than twice the file (held whole and
// encrypted beside it, or buffered by the network layer as well, it would
// grow by more, on top of what the window itself takes), the user deleting the
// original right after sending changes nothing, the other client reads it
// back byte for byte, and the program's own copy of it is gone once it was
// sent.
TEST_P(Attachments, ALargeFileGoesOutFromDiskWithMemoryBoundedAfterTheOriginalIsDeleted)
{
    const qint64 size = 10'485'760;
    constexpr qint64 kMemoryBound = 2 * size;
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(encrypted(), QStringLiteral("Archive")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    const QString name = QStringLiteral("archive-") + kind() + QStringLiteral(".bin");
    const QString path = files.filePath(name);
    const QString sha256 = writeLetterFile(path, size, 'a');
    ASSERT_FALSE(sha256.isEmpty()) << "the file could not be written";

    ASSERT_TRUE(PeakMemory::reset());
    const qint64 baseline = PeakMemory::currentBytes();
    ASSERT_TRUE(sendAttachment(path));
    // Handed over: the composer let go of the file, the original goes.
    ASSERT_TRUE(app.waitUntil([&] { return !app.find(QStringLiteral("attachmentSelectedItem")); },
                              "the composer to let go of the file", 120s));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(keptCopies().size(), 1) << "the program keeps its own copy until the file is sent";
    // Sent once the copy is gone.
    ASSERT_TRUE(waitCopiesGone(240s));
    const qint64 growth = PeakMemory::peakBytes() - baseline;
    const QJsonObject got = nio.call("file_digest", {{"room_id", roomId}, {"name", name}, {"timeout_ms", 120000}},
                                     150'000);
    ASSERT_PEER(got);
    EXPECT_EQ(qint64(got.value("size").toDouble()), size);
    EXPECT_EQ(got.value("sha256").toString(), sha256) << "the other client read other bytes";
    EXPECT_EQ(got.value("decrypted").toBool(), encrypted());
    EXPECT_EQ(got.value("has_plain_url").toBool(), !encrypted());
    EXPECT_EQ(got.value("copies").toInt(), 1);
    std::printf("e2e large file (%s, %lld bytes): peak memory %lld MiB over the baseline\n", qPrintable(kind()),
                static_cast<long long>(size), static_cast<long long>(growth / (1024 * 1024)));
    std::fflush(stdout);
    EXPECT_LT(growth, kMemoryBound);
}

// A large file she sent, forwarded from its message's menu to another chat:
// the program fetches it into its cache and sends it from disk, so its
// memory grows by less than twice the file, as for a file the composer sends
// (read whole for the forward, it grew by four to five times the file, held
// as read, as queued and as encrypted); she
// reads it back byte for byte in the other chat, encrypted afresh there when
// that chat is encrypted, and the program's own copy is gone once it was
// sent. The file stays under the servers' 50 MiB upload limit.
TEST_P(Attachments, AForwardedLargeFileGoesOutFromDiskWithMemoryBounded)
{
    const qint64 size = 40ll * 1024 * 1024;
    const qint64 kMemoryBound = 2 * size;
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(encrypted(), QStringLiteral("Desk")));
    const QString target = roomId;
    ASSERT_TRUE(app.openChat(target));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", target}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(encrypted(), QStringLiteral("Drop")));
    const QString source = roomId;
    ASSERT_TRUE(app.openChat(source));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", source}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    const QString name = QStringLiteral("footage-") + kind() + QStringLiteral(".bin");
    const QString path = files.filePath(name);
    const QString sha256 = writeLetterFile(path, size, 'A');
    ASSERT_FALSE(sha256.isEmpty()) << "the file could not be written";
    const QJsonObject sent = nio.call("send_media", {{"room_id", source}, {"name", name},
                                                     {"mimetype", "application/octet-stream"}, {"msgtype", "m.file"},
                                                     {"path", path}, {"encrypted", encrypted()}},
                                      150'000);
    ASSERT_PEER(sent);
    QQuickItem *bubble = app.waitShown(QStringLiteral("message_") + sent.value("event_id").toString(), 60s);
    ASSERT_NE(bubble, nullptr);

    QQuickItem *row = AppSession::findBelow(bubble, QStringLiteral("fileBubble"));
    ASSERT_TRUE(app.rightClick(row ? row : bubble));
    QQuickItem *menu = app.waitShown(QStringLiteral("overlayMenu"), 10s);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(app.clickText(QStringLiteral("Forward"), menu)) << app.shownTexts(menu).join(" | ").toStdString();
    QQuickItem *contact = app.waitShown(QStringLiteral("contact_") + target, 30s);
    ASSERT_NE(contact, nullptr);
    // Measured from the open popup on: the file's way, not the popup's views.
    ASSERT_TRUE(PeakMemory::reset());
    const qint64 baseline = PeakMemory::currentBytes();
    ASSERT_TRUE(app.click(contact));
    // She has it once it was sent; the program's copy goes right after.
    const QJsonObject got = nio.call("file_digest", {{"room_id", target}, {"name", name}, {"timeout_ms", 180000}},
                                     200'000);
    ASSERT_PEER(got);
    ASSERT_TRUE(waitCopiesGone(60s));
    const qint64 growth = PeakMemory::peakBytes() - baseline;
    EXPECT_EQ(got.value("sender").toString(), me.userId);
    EXPECT_EQ(qint64(got.value("size").toDouble()), size);
    EXPECT_EQ(got.value("sha256").toString(), sha256) << "the other client read other bytes";
    EXPECT_EQ(got.value("decrypted").toBool(), encrypted());
    EXPECT_EQ(got.value("has_plain_url").toBool(), !encrypted());
    EXPECT_EQ(got.value("copies").toInt(), 1);
    std::printf("e2e forwarded large file (%s, %lld bytes): peak memory %lld MiB over the baseline\n",
                qPrintable(kind()), static_cast<long long>(size), static_cast<long long>(growth / (1024 * 1024)));
    std::fflush(stdout);
    EXPECT_LT(growth, kMemoryBound);
}

// A picture that roots a thread and is pinned is drawn, not its placeholder,
// in the pin list and in the thread list, as in the conversation.
TEST_P(Attachments, APictureShowsInThePinAndThreadLists)
{
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(encrypted(), QStringLiteral("Lists")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));

    const QJsonObject sent = nio.call("send_media", {{"room_id", roomId}, {"name", "pier.png"},
                                                     {"mimetype", "image/png"}, {"msgtype", "m.image"},
                                                     {"data", base64(picture(QSize(320, 240), QColor(200, 90, 40)))},
                                                     {"encrypted", encrypted()}, {"width", 320}, {"height", 240}});
    ASSERT_PEER(sent);
    const QString pictureId = sent.value("event_id").toString();
    ASSERT_PEER(nio.call("send_content",
                         {{"room_id", roomId},
                          {"content", QJsonObject{{"msgtype", "m.text"},
                                                  {"body", "nice light"},
                                                  {"m.relates_to", QJsonObject{{"rel_type", "m.thread"},
                                                                               {"event_id", pictureId}}}}}}));
    // Two pins: with one the strip offers to unpin it, with more the list.
    const QJsonObject note = nio.call("send_text", {{"room_id", roomId}, {"body", "meet at the pier"}});
    ASSERT_PEER(note);
    ASSERT_PEER(nio.call("set_state", {{"room_id", roomId},
                                       {"type", "m.room.pinned_events"},
                                       {"content", QJsonObject{{"pinned", QJsonArray{note.value("event_id").toString(),
                                                                                     pictureId}}}}}));
    EXPECT_TRUE(pictureShows(pictureId));

    const auto shownBelow = [&](const QString &list) {
        return app.waitUntil(
            [&] {
                QQuickItem *below = app.find(list);
                QQuickItem *row = below ? AppSession::findBelow(below, QStringLiteral("message_") + pictureId) : nullptr;
                return row && loadedPicture(row);
            },
            QStringLiteral("the picture in %1").arg(list), 60s);
    };
    QQuickItem *pinned = app.waitShown(QStringLiteral("pinnedListButton"), 60s);
    ASSERT_TRUE(pinned) << app.failure(QStringLiteral("no pinned strip")).message();
    ASSERT_TRUE(app.click(pinned));
    EXPECT_TRUE(shownBelow(QStringLiteral("pinnedListMessages")));
    app.screenshot(QStringLiteral("e2e-pin-list-picture-") + kind());
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("pinnedListBack"))));
    ASSERT_TRUE(app.waitUntil([&] { return !app.find(QStringLiteral("pinnedMessagesList")) ||
                                           !app.find(QStringLiteral("pinnedMessagesList"))->isVisible(); },
                              "the pin list to close"));

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("conversationMenuButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("conversationMenu_threads"))));
    EXPECT_TRUE(shownBelow(QStringLiteral("threadList")));
    app.screenshot(QStringLiteral("e2e-thread-list-picture-") + kind());
}

// "Save as..." on her file: the save dialog says what it is for, the user
// walks into a folder, types a name of its own and saves; the file is there
// under that name. A name that cannot be written is told, not passed over.
class SaveAs : public Scenario {};

TEST_F(SaveAs, AFileIsWrittenUnderTheTypedNameInTheChosenFolder)
{
    const QDir downloads(QDir::homePath() + QStringLiteral("/Downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads.filePath(QStringLiteral("Trips"))));
    ASSERT_NO_FATAL_FAILURE(startNora());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    ASSERT_NO_FATAL_FAILURE(noraInvitesUs(false, QStringLiteral("Timetable")));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(nio.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    const QByteArray notes("Departure at 9:40, platform 3.\n");
    const QJsonObject sent = nio.call("send_media", {{"room_id", roomId}, {"name", "notes.txt"}, {"mimetype", "text/plain"},
                                                     {"msgtype", "m.file"}, {"data", base64(notes)}, {"encrypted", false}});
    ASSERT_PEER(sent);
    QQuickItem *bubble = app.waitShown(QStringLiteral("message_") + sent.value("event_id").toString(), 60s);
    ASSERT_NE(bubble, nullptr);

    const auto openSaveDialog = [&]() -> QQuickItem * {
        QQuickItem *row = AppSession::findBelow(bubble, QStringLiteral("fileBubble"));
        if (!row || !app.rightClick(row))
            return nullptr;
        QQuickItem *menu = app.waitShown(QStringLiteral("overlayMenu"), 5s);
        if (!menu || !app.clickText(QStringLiteral("Save as..."), menu))
            return nullptr;
        return app.waitShown(QStringLiteral("saveFileName"));
    };
    QQuickItem *name = openSaveDialog();
    ASSERT_NE(name, nullptr) << "no save dialog";
    EXPECT_NE(app.shownText(QStringLiteral("Please select an output directory")), nullptr);
    EXPECT_NE(app.shownText(QStringLiteral("Save"), app.find(QStringLiteral("saveFileAccept"))), nullptr);
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("notes.txt"));
    EXPECT_EQ(AppSession::plainText(app.find(QStringLiteral("saveFileFolder"))), downloads.absolutePath());

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("saveFileEntry_Trips"))));
    ASSERT_TRUE(app.waitUntil(
        [&] { return AppSession::plainText(app.find(QStringLiteral("saveFileFolder"))).endsWith(QLatin1String("/Trips")); },
        "the chosen folder"));
    ASSERT_TRUE(app.click(name));
    app.press(Qt::Key_A, Qt::ControlModifier);
    app.type(QStringLiteral("departure.txt"));
    app.screenshot(QStringLiteral("e2e-save-as-dialog"));
    ASSERT_TRUE(app.click(app.find(QStringLiteral("saveFileAccept"))));
    const QString written = downloads.filePath(QStringLiteral("Trips/departure.txt"));
    EXPECT_TRUE(app.waitUntil([&] { return readFile(written) == notes; }, "the file under the typed name"));
    EXPECT_TRUE(app.waitText(QStringLiteral("File saved successfully")));
    EXPECT_FALSE(QFile::exists(downloads.filePath(QStringLiteral("Trips/notes.txt"))));

    // The next save starts in the folder chosen last; a name that is taken
    // by a folder cannot be written, and the user is told.
    name = openSaveDialog();
    ASSERT_NE(name, nullptr) << "no save dialog the second time";
    EXPECT_TRUE(AppSession::plainText(app.find(QStringLiteral("saveFileFolder"))).endsWith(QLatin1String("/Trips")));
    ASSERT_TRUE(app.click(app.find(QStringLiteral("saveFileUp"))));
    ASSERT_TRUE(app.click(name));
    app.press(Qt::Key_A, Qt::ControlModifier);
    app.type(QStringLiteral("Trips"));
    app.press(Qt::Key_Return);
    EXPECT_TRUE(app.waitText(QStringLiteral("We're on it, please try again later.")));
    EXPECT_TRUE(QFileInfo(downloads.filePath(QStringLiteral("Trips"))).isDir());
}

INSTANTIATE_TEST_SUITE_P(Rooms, Attachments, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Encrypted" : "Plain"; });

} // namespace
