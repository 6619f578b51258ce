// File messages in their bubbles, opened as a user would: a tap on the icon
// downloads the attachment (not its thumbnail) and opens it with the system
// (a fake) through the real safe opener; a launcher file is kept inside the
// account's folder, not launched, and offered for saving; failures show.

#include "ChatMessageAttachmentFileModel.h"
#include "IUrlOpener.h"
#include "MediaViewFixture.h"
#include "QmlTestHelper.h"
#include "SafeFileOpener.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::QmlTestHelper;

namespace {

// Taps file rows in a real view and follows the attachment from a fake storage through the model
// and the real SafeFileOpener to a fake system opener. The storage's "remote" map says what can be
// downloaded, keyed by event id, with "_thumbnail" added for the thumbnail, and "memory" holds
// what the cache already has. The tests wait for the model's opened, refused, failed and saved
// signals, then check what the row shows and which files were written. Spies must be created after
// the view is loaded, since the model belongs to the row.
class FakeUrlOpener final : public IUrlOpener {
public:
    QList<QUrl> opened;
    // Set to false to play a system without an application for the file; the url is recorded all
    // the same.
    bool succeed = true;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return succeed;
    }
};

// The SnackBarScope surrounds the Navigator so that the error messages of a row have a place to
// show. The message is another sender's, with a fixed time that keeps the screenshots stable.
const char *kView = R"(
import QtQuick
import Quelt.Ui.Popups
import Quelt.Navigation
import Quelt.Navigation.Routes
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.Message.Attachment

Item {
    id: root
    property AppNavigator appNavigator: AppNavigator { navigator: nav }
    property var messageContent: ({})
    SnackBarScope {
        anchors.fill: parent
        Navigator {
            id: nav
            objectName: "navigator"
            anchors.fill: parent
            animated: false
            initialRoute: "conversation"
            routeFactory: (name, args) => page.createObject(null, { name: name })
        }
    }
    Component {
        id: page
        Route {
            page: Component {
                Rectangle {
                    color: "#dde3ea"
                    ChatMessageItem {
                        objectName: "message"
                        width: 700
                        eventId: "$file"
                        isOther: true
                        senderId: "@ann:hs"
                        time: new Date(2025, 2, 5, 14, 7, 9)
                        content: root.messageContent
                        bubble: Component { ChatMessageFileBubble {} }
                    }
                }
            }
        }
    }
}
)";

QVariantMap contentOf(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object().toVariantMap();
}

class FileRowTest : public test::MediaViewFixture {
protected:
    // The opener is registered before the base SetUp runs, so it is already in the container for
    // whatever that sets up. The folder is passed as a callback, read when a file is opened.
    void SetUp() override
    {
        opener = std::make_shared<SafeFileOpener>([this] { return accountFolder; }, urls);
        container.registerSingleton<ISafeFileOpener>(opener);
        MediaViewFixture::SetUp();
    }
    // Loads a fresh view for the content and returns once the row exists, which model() relies on.
    // Its assertions end just this helper, not the calling test.
    void open(const char *json)
    {
        ASSERT_NE(helper->load(QString::fromUtf8(kView), {{"messageContent", contentOf(json)}}, QSize(800, 600)),
                  nullptr);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find("attachmentFileRow") != nullptr; }));
    }
    // Needs the row to be there: find() is dereferenced without a check, so call open() first.
    ChatMessageAttachmentFileModel *model() const
    {
        return qvariant_cast<ChatMessageAttachmentFileModel *>(helper->find("attachmentFileRow")->property("model"));
    }
    // Gives an empty string while the item does not exist, so it can be polled before an alert
    // appears.
    QString text(const char *name) const
    {
        QQuickItem *item = helper->find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    }

    // Built from the base class's temporary directory, which exists by then because base members
    // are constructed first.
    QString accountFolder = dir.filePath("cache/account/opened");
    std::shared_ptr<FakeUrlOpener> urls = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<SafeFileOpener> opener;
};

TEST_F(FileRowTest, APdfOpensWithTheDefaultApplicationFromTheAccountsFolder)
{
    // The download has a different name from the message body, so the "report.pdf" checked below
    // can come only from the content.
    storage->remote.insert("$file", write("download.bin", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n"));
    open(R"({"msgtype":"m.file","body":"report.pdf","url":"mxc://hs/r",
             "info":{"mimetype":"application/pdf","size":1536}})");
    EXPECT_EQ(text("attachmentTitle"), "report.pdf");
    EXPECT_EQ(text("attachmentSize"), "1.5 KB");
    helper->saveScreenshot(QStringLiteral("file_bubble"));

    QSignalSpy opened(model(), &ChatMessageAttachmentFileModel::opened);
    // Holding the download keeps the row busy long enough to check the indicator and to tap a
    // second time. Without it the download could end before either.
    storage->hold = true;
    ASSERT_TRUE(helper->click("attachmentOpen"));
    EXPECT_TRUE(shown("attachmentBusy")) << "the download shows";
    ASSERT_TRUE(helper->click("attachmentOpen")); // a second tap meanwhile opens nothing more
    // Releases the held download; both taps have been made by now.
    emit storage->gate.opened();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return opened.count() == 1; }));
    EXPECT_FALSE(shown("attachmentBusy"));
    // Two taps, one url: the second tap neither opened the file again nor, as the count below
    // shows, downloaded it again.
    ASSERT_EQ(urls->opened.size(), 1);
    const QString path = urls->opened.first().toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), "report.pdf");
    // The trailing slash matters, as a sibling folder whose name merely begins the same would
    // otherwise match.
    EXPECT_TRUE(path.startsWith(QDir(accountFolder).absolutePath() + "/")) << path.toStdString();
    EXPECT_FALSE(storage->memory.contains("$file_thumbnail")) << "only the file itself is downloaded";
    EXPECT_EQ(storage->downloads, 1);
    EXPECT_FALSE(shown("attachmentRefused"));
}

TEST_F(FileRowTest, AReceivedLauncherIsStoredInsideTheFolderNotLaunchedAndOfferedForSaving)
{
    // The body also carries parent directory steps, so this one message tests both the kind of
    // file and the cleaning of its name.
    const QByteArray launcher = "[Desktop Entry]\nType=Application\nExec=sh -c 'echo owned'\n";
    storage->remote.insert("$file", write("download.bin", launcher));
    open(R"({"msgtype":"m.file","body":"../../x.desktop","url":"mxc://hs/x"})");
    EXPECT_EQ(text("attachmentSize"), "") << "no size in info: an empty line";

    QSignalSpy refused(model(), &ChatMessageAttachmentFileModel::refused);
    ASSERT_TRUE(helper->click("attachmentOpen"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return refused.count() == 1; }));
    EXPECT_TRUE(urls->opened.isEmpty()) << "nothing was launched";
    // The copy sits inside the account's folder, under a clean name.
    QStringList stored;
    // Searches subfolders too, so the check does not depend on how the opener arranges its folder.
    // Exactly one file may turn up, and its name has lost the "../../" part.
    for (QDirIterator it(accountFolder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        stored << it.next();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QFileInfo(stored.first()).fileName(), "x.desktop");
    // Without the executable bit the stored copy cannot be run directly either.
    EXPECT_FALSE(QFileInfo(stored.first()).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.desktop")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown("attachmentRefused"); }));
    EXPECT_TRUE(shown("attachmentSaveAs"));
    helper->saveScreenshot(QStringLiteral("file_bubble_refused"));

    // Save as: the user's choice gets the bytes.
    picker->answer = dir.filePath("kept.desktop");
    // The picker's answer is set before the tap, because the fake replies with it in place of a
    // dialog. The suggested name is the cleaned one, not the raw body.
    QSignalSpy saved(model(), &ChatMessageAttachmentFileModel::saved);
    ASSERT_TRUE(helper->click("attachmentSaveAs"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return saved.count() == 1; }));
    EXPECT_EQ(picker->suggested, QStringList({"x.desktop"}));
    QFile kept(dir.filePath("kept.desktop"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), launcher);
    // Saving the file settles the refusal, so its notice goes away.
    EXPECT_FALSE(shown("attachmentRefused"));
}

TEST_F(FileRowTest, FailuresAreShownNotOnlyLogged)
{
    struct Case {
        const char *what;
        bool downloadFails;
        bool systemOpens;
        QString message;
    };
    // In the first case nothing can be downloaded, so the opener is not reached and its answer
    // does not matter. In the second the download works but the system declines the file. Each has
    // its own text for the user.
    const Case cases[] = {
        {"no file from the cache", true, true, "We're on it, please try again later."},
        {"no application", false, false, "No application on this computer opens this file."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both maps are emptied for each round: a copy left in memory would be served without a
        // download and hide the failure.
        storage->remote.clear();
        storage->memory.clear();
        if (!c.downloadFails)
            storage->remote.insert("$file", write("download.bin", "%PDF-1.4\n"));
        urls->succeed = c.systemOpens;
        open(R"({"msgtype":"m.file","body":"report.pdf","url":"mxc://hs/r"})");
        // Each round loads a new view with a new model, so the spy starts from zero and counts one
        // failure per round.
        QSignalSpy failed(model(), &ChatMessageAttachmentFileModel::failed);
        ASSERT_TRUE(helper->click("attachmentOpen"));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return failed.count() == 1; }));
        // The signal's first argument is the text for the user, and the alert must show that same
        // text.
        EXPECT_EQ(failed.first().first().toString(), c.message);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return text("alertErrorMessage") == c.message; }));
    }
}

TEST_F(FileRowTest, AnImageThumbnailStandsForTheIconWithADownloadMark)
{
    QImage thumb(40, 40, QImage::Format_RGB32);
    thumb.fill(Qt::darkGreen);
    thumb.save(dir.filePath("t.png"));
    // Just the thumbnail can be downloaded. The video has no entry, so the row must manage without
    // it.
    storage->remote.insert("$file_thumbnail", dir.filePath("t.png"));
    open(R"({"msgtype":"m.video","body":"clip.mp4","url":"mxc://hs/v","info":{"mimetype":"video/mp4",
             "thumbnail_url":"mxc://hs/t","thumbnail_info":{"mimetype":"image/png"}}})");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        QQuickItem *small = helper->find("attachmentSmallThumbnail");
        return small && small->isVisible();
    }));
    EXPECT_FALSE(storage->memory.contains("$file")) << "the video itself waits for a tap";
}

} // namespace
