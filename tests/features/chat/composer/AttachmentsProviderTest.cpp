// The composer's attachments: picking, selecting recent and dropped files,
// building them off the UI thread, and the recent-files list kept in the
// preferences.
#include "Await.h"
#include "ComposerTestParts.h"
#include "ImageFileBytes.h"

#include <AttachmentFileBuilder.h>
#include <AttachmentsGalleryController.h>
#include <AttachmentsProvider.h>
#include <EncodedImage.h>
#include <IMediaPicker.h>
#include <MessageInputWidgetModel.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPromise>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

namespace quelt::chat {
namespace {

using quelt::test::await;

// Answers each pick with the next queued list of paths (nothing when the
// queue is empty, as a cancelled dialog).
class FakePicker final : public IMediaPicker {
public:
    // The coroutines here answer without suspending. This one leaves no trace in the dialog lists,
    // which record only the file and gallery dialogs.
    QCoro::Task<QStringList> pickImages(bool) override { co_return next(); }
    QCoro::Task<QStringList> pickFiles(bool multiple) override
    {
        fileDialogs << multiple;
        co_return next();
    }
    QCoro::Task<QStringList> pickGalleryMedia(bool multiple) override
    {
        galleryDialogs << multiple;
        co_return next();
    }
    QCoro::Task<std::optional<QString>> capturePhoto() override { co_return std::nullopt; }

    // Each answer is used up by one pick, so a test queues a list right before the pick that
    // should get it.
    QStringList next() { return answers.isEmpty() ? QStringList() : answers.takeFirst(); }

    QList<QStringList> answers;
    QList<bool> fileDialogs;
    QList<bool> galleryDialogs;
};

// Builds for real but answers only when released, so a test can act while
// a build waits for its worker.
class HeldBuilder {
public:
    // Nothing is built here; the request is only noted and its future left unfinished. The promise
    // is shared with the pending list, which keeps it alive, because a QPromise destroyed before
    // it finishes cancels its future.
    QFuture<std::optional<AttachmentFile>> operator()(const PickedFile &file)
    {
        auto promise = std::make_shared<QPromise<std::optional<AttachmentFile>>>();
        promise->start();
        pending.push_back({file, promise});
        calls << QFileInfo(file.path).fileName();
        return promise->future();
    }
    // Answers every build asked for so far.
    void release()
    {
        // The list is moved out before it is walked, so a request that arrives while these are
        // answered goes into the emptied list and waits for the next release.
        auto answering = std::move(pending);
        pending.clear();
        for (auto &[file, promise] : answering) {
            promise->addResult(buildLocalAttachment(file.path, file.mimeType, file.read));
            promise->finish();
        }
    }
    // Answers until the provider's build has ended.
    void drain(const AttachmentsProvider &p)
    {
        // One release is not enough for several files, because the provider asks for the next one
        // only after the last was answered. The wait lets the event loop hand the result over; the
        // bound of 1000 rounds keeps a build that never ends from hanging the test.
        for (int i = 0; i < 1000 && p.isBuilding(); ++i) {
            release();
            QTest::qWait(2);
        }
        ASSERT_FALSE(p.isBuilding());
    }

    std::vector<std::pair<PickedFile, std::shared_ptr<QPromise<std::optional<AttachmentFile>>>>> pending;
    QStringList calls;
};

// The alpha form uses a half-transparent colour in a format that stores it, so the file really has
// an alpha channel to carry into a thumbnail.
QByteArray pngOf(QSize size, bool alpha = false)
{
    return quelt::test::imageBytes(size, alpha ? QColor(10, 200, 30, 128) : QColor(10, 200, 30), "PNG",
                                   alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// Each test gets its own directory, preferences file, picker and clock. Providers made by one test
// share them, which is how the tests with two composers see one stored list.
class AttachmentsProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefs = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }

    QString write(const QString &name, const QByteArray &bytes) { return test::writeFile(dir, name, bytes); }
    QString sized(const QString &name, qint64 size) { return test::sizedFile(dir, name, size); }
    // Names count from 1 but the list from 0, so paths[0] is f1.txt. The content is "text " and
    // the number: six bytes for one digit, which the size checks below rely on. Calling it again
    // with the same prefix rewrites the same paths.
    QStringList files(int n, const QString &prefix = QStringLiteral("f"))
    {
        QStringList paths;
        for (int i = 1; i <= n; ++i)
            paths << write(prefix + QString::number(i) + QStringLiteral(".txt"), QByteArray("text ") + QByteArray::number(i));
        return paths;
    }

    // The recent list is loaded from the preferences, so a test stores its records before calling
    // this. The clock reads the fixture's time at each call, so a later change of it reaches
    // providers that already exist. The empty last service leaves the provider to its own way of
    // building.
    std::unique_ptr<AttachmentsProvider> provider()
    {
        return std::make_unique<AttachmentsProvider>(
            AttachmentsProvider::Services{picker, prefs, [this] { return now; }, {}});
    }

    // Pairs each selected file's name with its number, in selection order, so one comparison
    // covers order, numbering and duplicates.
    static QList<QPair<QString, int>> selection(const AttachmentsProvider &p)
    {
        QList<QPair<QString, int>> out;
        for (const auto &entry : p.selectedFiles())
            out << qMakePair(QFileInfo(entry.file.path).fileName(), entry.number);
        return out;
    }
    static QStringList builtNames(const AttachmentsProvider &p)
    {
        QStringList out;
        for (const auto &file : p.attachments())
            out << baseOf(file).name;
        return out;
    }
    // Waits by running the event loop, which the provider needs to receive a worker's result. A
    // timeout fails the test but, as with any ASSERT in a helper, returns only from here.
    static void waitIdle(AttachmentsProvider &p)
    {
        ASSERT_TRUE(QTest::qWaitFor([&p] { return !p.isBuilding(); }, 10000));
    }
    // The size text is a fixed sample and not measured from the file. The time has 890
    // milliseconds so that the stored form must show its fraction, and the file itself need not
    // exist.
    static AttachmentsRecentFile recordFor(const QString &path, const QString &mime = QStringLiteral("text/plain"))
    {
        AttachmentsRecentFile record;
        record.path = path;
        record.name = QFileInfo(path).fileName();
        record.size = QStringLiteral("1.00 Kb");
        record.added = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
        record.extension = AttachmentsRecentFile::extensionOf(path);
        record.mimeType = mime;
        return record;
    }
    void storeRecent(const QList<AttachmentsRecentFile> &records) { AttachmentsRecentStore::write(*prefs, records); }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> prefs;
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(23, 50, 1, 250));
};

TEST_F(AttachmentsProviderTest, APickIsCutToFiveSelectedFilesAndNumberedInOrder)
{
    // The numbers expected are those of the newly picked files only. With three selected and four
    // picked there is room for two, so they get 4 and 5 and the other two are dropped.
    struct Case {
        const char *what;
        int selectedBefore;
        int picked;
        QList<int> numbersAdded;
    };
    const Case cases[] = {
        {"a sixth file while five are selected", 5, 1, {}},
        {"four while three are selected", 3, 4, {4, 5}},
        {"seven into nothing", 0, 7, {1, 2, 3, 4, 5}},
        {"two into one", 1, 2, {2, 3}},
    };
    // Each case starts with a new provider, so no selection carries over. The two name prefixes
    // keep the batch apart from what was selected before.
    for (const Case &c : cases) {
        auto p = provider();
        const QStringList before = files(c.selectedBefore, QStringLiteral("before"));
        const QStringList batch = files(c.picked, QStringLiteral("batch"));
        if (!before.isEmpty()) {
            picker->answers << before;
            ASSERT_TRUE(await(p->pickFromStorage())) << c.what;
        }
        picker->answers << batch;
        // True means the dialog returned files, not that one was added: the first case has five
        // selected, adds nothing and still expects true. Only a cancelled dialog gives false.
        EXPECT_TRUE(await(p->pickFromStorage())) << c.what;
        QList<int> added;
        for (const auto &entry : p->selectedFiles()) {
            if (QFileInfo(entry.file.path).fileName().startsWith(QLatin1String("batch")))
                added << entry.number;
        }
        EXPECT_EQ(added, c.numbersAdded) << c.what;
        // The flag is a yes or no that turns true at five. Two picked into one makes three, so it
        // stays false in the last case.
        EXPECT_EQ(p->maxSelectedFiles(), p->selectedCount() >= 5) << c.what;
    }
    EXPECT_TRUE(picker->fileDialogs.first()) << "the dialog allows several files";
}

TEST_F(AttachmentsProviderTest, PicksTakeNewPathsOnceAndACancelChangesNothing)
{
    auto p = provider();
    const QStringList paths = files(3);
    // The first path is repeated within one pick, and the next pick repeats the second path from
    // this one. Both repeats must be dropped without using up a number, so f3 gets 3 and not 5.
    picker->answers << QStringList{paths[0], paths[1], paths[0]};
    EXPECT_TRUE(await(p->pickFromGallery()));
    picker->answers << QStringList{paths[1], paths[2]};
    EXPECT_TRUE(await(p->pickFromGallery()));
    EXPECT_EQ(selection(*p), (QList<QPair<QString, int>>{{"f1.txt", 1}, {"f2.txt", 2}, {"f3.txt", 3}}));
    // The gallery is a dialog of images and videos, not the file dialog.
    EXPECT_EQ(picker->galleryDialogs.size(), 2);
    EXPECT_TRUE(picker->fileDialogs.isEmpty());

    // The spy starts only now, after the successful picks, so its count covers the two cancelled
    // dialogs alone. The picker's queue is empty at this point.
    QSignalSpy changed(p.get(), &AttachmentsProvider::changed);
    EXPECT_FALSE(await(p->pickFromStorage()));
    EXPECT_FALSE(await(p->pickFromGallery()));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(p->selectedCount(), 3);
}

TEST_F(AttachmentsProviderTest, RecentFilesToggleAndRenumber)
{
    const QStringList paths = files(3);
    storeRecent({recordFor(paths[0]), recordFor(paths[1]), recordFor(paths[2])});
    auto p = provider();
    ASSERT_EQ(p->recentFiles().size(), 3);
    // Selecting in list order gives the numbers 1 to 3. The same call on a record that is already
    // selected takes it out again, as the next step does.
    for (const auto &record : p->recentFiles())
        EXPECT_TRUE(await(p->selectRecentFile(record)));
    EXPECT_EQ(selection(*p), (QList<QPair<QString, int>>{{"f1.txt", 1}, {"f2.txt", 2}, {"f3.txt", 3}}));

    // Unselecting the second leaves 1 and 2.
    EXPECT_TRUE(await(p->selectRecentFile(p->recentFiles()[1])));
    EXPECT_EQ(selection(*p), (QList<QPair<QString, int>>{{"f1.txt", 1}, {"f3.txt", 2}}));

    // The recent rows show the same numbers; an unselected row stays
    // enabled below five.
    const auto *model = p->recentModel();
    EXPECT_EQ(model->data(model->index(0), AttachmentsRecentModel::NumberRole).toInt(), 1);
    // Zero is the number of a row that is not selected.
    EXPECT_EQ(model->data(model->index(1), AttachmentsRecentModel::NumberRole).toInt(), 0);
    EXPECT_EQ(model->data(model->index(2), AttachmentsRecentModel::NumberRole).toInt(), 2);
    EXPECT_TRUE(model->data(model->index(1), AttachmentsRecentModel::EnabledRole).toBool());

    // The selection waits for a build, which carries the file's path and
    // length and the record's MIME type.
    EXPECT_TRUE(p->attachments().isEmpty());
    // Selecting a recent file does not start a build, unlike a drop, so the test has to ask for
    // one.
    await(p->buildAttachments());
    EXPECT_EQ(builtNames(*p), (QStringList{"f1.txt", "f3.txt"}));
    EXPECT_EQ(baseOf(p->attachments()[0]).path, paths[0]);
    // The content is "text 1", six bytes. The record's own size text says 1.00 Kb, so this shows
    // that the length comes from the file.
    EXPECT_EQ(baseOf(p->attachments()[0]).size, 6);
    EXPECT_EQ(baseOf(p->attachments()[0]).mimeType, QStringLiteral("text/plain"));
}

TEST_F(AttachmentsProviderTest, WithFiveSelectedOnlySelectedRecentRowsStayEnabled)
{
    // Six records are needed: five to reach the limit and one left over to be disabled.
    const QStringList paths = files(6);
    QList<AttachmentsRecentFile> records;
    for (const QString &path : paths)
        records << recordFor(path);
    storeRecent(records);
    auto p = provider();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(await(p->selectRecentFile(p->recentFiles()[i])));
    const auto *model = p->recentModel();
    EXPECT_TRUE(p->maxSelectedFiles());
    // A selected row must stay enabled at the limit, or the user could not untick it to make room.
    EXPECT_TRUE(model->data(model->index(0), AttachmentsRecentModel::EnabledRole).toBool());
    EXPECT_FALSE(model->data(model->index(5), AttachmentsRecentModel::EnabledRole).toBool());
}

TEST_F(AttachmentsProviderTest, TheGalleryReadsOneRecentFileAtATime)
{
    const QStringList paths = files(2);
    // The third record names a file that was never created, so that tapping it later takes the
    // error path.
    storeRecent({recordFor(paths[0]), recordFor(paths[1]), recordFor(dir.filePath(QStringLiteral("gone.txt")))});
    auto p = provider();
    AttachmentsGalleryController gallery;
    gallery.setProvider(p.get());
    QSignalSpy errors(&gallery, &AttachmentsGalleryController::fileReadError);
    gallery.tapRecent(0);
    // A read that a worker already finished completes at once; only a read
    // still running makes the second tap wait its turn.
    const bool firstStillReading = gallery.busy();
    // Ignored while the first read runs.
    gallery.tapRecent(1);
    ASSERT_TRUE(QTest::qWaitFor([&gallery] { return !gallery.busy(); }));
    // Which branch runs depends on how fast the worker was. Both end with f1 alone ticked, so
    // everything after them holds for either timing.
    if (firstStillReading) {
        EXPECT_EQ(selection(*p), (QList<QPair<QString, int>>{{"f1.txt", 1}}));
    } else {
        EXPECT_EQ(selection(*p), (QList<QPair<QString, int>>{{"f1.txt", 1}, {"f2.txt", 2}}));
        gallery.tapRecent(1); // untick the second again
        ASSERT_TRUE(QTest::qWaitFor([&gallery] { return !gallery.busy(); }));
        EXPECT_EQ(selection(*p), (QList<QPair<QString, int>>{{"f1.txt", 1}}));
    }
    EXPECT_EQ(errors.count(), 0);

    // The vanished file gives one error signal and its record is dropped, which takes the list
    // from three to two. The ticked f1 is not affected.
    gallery.tapRecent(2);
    ASSERT_TRUE(QTest::qWaitFor([&gallery] { return !gallery.busy(); }));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(p->recentFiles().size(), 2);

    // The button builds what is ticked, then lets the popup close.
    QSignalSpy done(&gallery, &AttachmentsGalleryController::attachDone);
    // The spy is in place before the call, so the signal is counted even if it comes before
    // attach() returns.
    gallery.attach();
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done.count() == 1; }));
    EXPECT_EQ(builtNames(*p), QStringList{"f1.txt"});
}

TEST_F(AttachmentsProviderTest, AVanishedRecentFileLeavesTheStoredListAndReportsFalse)
{
    const QStringList paths = files(2);
    storeRecent({recordFor(paths[0]), recordFor(paths[1])});
    auto p = provider();
    // The file is removed only after the provider has loaded its list, so the loss is found by the
    // selection and not at loading.
    QFile::remove(paths[0]);
    EXPECT_FALSE(await(p->selectRecentFile(p->recentFiles()[0])));
    EXPECT_EQ(p->selectedCount(), 0);
    ASSERT_EQ(p->recentFiles().size(), 1);
    EXPECT_EQ(p->recentFiles()[0].path, paths[1]);
    EXPECT_EQ(p->recentModel()->rowCount(), 1);
    // Written at once.
    EXPECT_EQ(AttachmentsRecentStore::read(*prefs), p->recentFiles());
}

// Whatever its size, a file is measured, never read whole, whichever way it
// came in: it is sent from disk. One over the size limit is marked.
TEST_F(AttachmentsProviderTest, FilesAreMeasuredNotReadForEveryWayIn)
{
    // The second size is 10 × 1024 × 1024 + 1, one byte over 10 MiB. The smaller one shows that
    // even a file that would fit easily is not read.
    for (const qint64 size : {qint64(100), qint64(10'485'761)}) {
        SCOPED_TRACE(size);
        const QString path = sized(QStringLiteral("big%1.bin").arg(size), size);
        storeRecent({recordFor(path, QStringLiteral("application/octet-stream"))});
        auto p = provider();
        ASSERT_TRUE(await(p->selectRecentFile(p->recentFiles()[0])));
        const auto &picked = p->selectedFiles()[0].file;
        // Selecting already fills in the read result with the length, but leaves its content
        // empty. The build then carries that length on.
        ASSERT_TRUE(picked.read.has_value());
        EXPECT_EQ(picked.read->size, size);
        EXPECT_TRUE(picked.read->content.isEmpty());
        await(p->buildAttachments());
        ASSERT_EQ(p->attachments().size(), 1);
        const BaseFile &built = baseOf(p->attachments()[0]);
        EXPECT_EQ(built.size, size);
        EXPECT_EQ(built.path, path);
        EXPECT_TRUE(built.bytes.isEmpty());
        // Marked over the program's 10 MiB, or a smaller limit set.
        EXPECT_EQ(p->attachmentItems()[0].toMap().value(QStringLiteral("tooLarge")).toBool(), size > 10'485'760);
        // The limit is lowered to one byte less than the file, 99 for the file of 100, so both
        // sizes must now be marked. No build runs in between: the mark follows the limit set at
        // the moment.
        p->setSizeLimit(size - 1);
        EXPECT_TRUE(p->attachmentItems()[0].toMap().value(QStringLiteral("tooLarge")).toBool());

        // The drop is tried on a provider without any services, since it needs neither picker nor
        // preferences. Unlike a recent file, it starts its build by itself.
        AttachmentsProvider dropped;
        await(dropped.attachDroppedFiles({QUrl::fromLocalFile(path)}));
        waitIdle(dropped);
        ASSERT_EQ(dropped.attachments().size(), 1);
        EXPECT_TRUE(baseOf(dropped.attachments()[0]).bytes.isEmpty());
        EXPECT_EQ(baseOf(dropped.attachments()[0]).size, size);
        QFile::remove(path);
    }
}

TEST_F(AttachmentsProviderTest, DroppedUrisKeepRegularFilesOnly)
{
    const QStringList paths = files(2);
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // A FIFO exists and has a path like a file, so a check for existence alone would let it
    // through.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    AttachmentsProvider p;
    QSignalSpy changed(&p, &AttachmentsProvider::changed);
    // Nobody writes to the FIFO: opening it for reading would wait forever.
    await(p.attachDroppedFiles({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(fifo),
                                QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://example.org/a.png")),
                                // Another machine's file is not a local path.
                                QUrl(QStringLiteral("file://elsewhere") + paths[0]),
                                QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.txt"))),
                                QUrl::fromLocalFile(paths[1]), QUrl::fromLocalFile(paths[0]), QUrl()}),
          std::chrono::seconds(5));
    waitIdle(p);
    // Nine URLs were dropped and two files remain. The refused ones use up no number, so f2 gets
    // 2, and the second f1 is ignored.
    EXPECT_EQ(selection(p), (QList<QPair<QString, int>>{{"f1.txt", 1}, {"f2.txt", 2}}));
    EXPECT_EQ(builtNames(p), (QStringList{"f1.txt", "f2.txt"}));
    EXPECT_GE(changed.count(), 2) << "the strip shows the build and its end";

    // Dropped again while selected: still once.
    await(p.attachDroppedFiles({QUrl::fromLocalFile(paths[1])}));
    waitIdle(p);
    EXPECT_EQ(builtNames(p), (QStringList{"f1.txt", "f2.txt"}));

    // Even a FIFO that a path turns into after it was checked is never
    // opened blocking.
    EXPECT_FALSE(readRegularFile(fifo).has_value());
    EXPECT_FALSE(readRegularFile(folder).has_value());

    // Nor is a recent picture whose file became a FIFO shown.
    const QString picture = write(QStringLiteral("picture.png"), pngOf(QSize(4, 4)));
    // Both records claim to be PNG images, so only the kind of file on disk can tell them apart.
    storeRecent({recordFor(fifo, QStringLiteral("image/png")), recordFor(picture, QStringLiteral("image/png"))});
    auto withRecent = provider();
    const auto *model = withRecent->recentModel();
    EXPECT_TRUE(model->data(model->index(0), AttachmentsRecentModel::ImageUrlRole).toUrl().isEmpty());
    EXPECT_EQ(model->data(model->index(1), AttachmentsRecentModel::ImageUrlRole).toUrl(), QUrl::fromLocalFile(picture));
}

TEST_F(AttachmentsProviderTest, CleanDuringABuildLeavesNothing)
{
    auto held = std::make_shared<HeldBuilder>();
    // Picker, preferences and clock are left empty, as drops do not need them. The lambda holds
    // its own share of the builder, so the builder lives as long as the provider may call it.
    AttachmentsProvider p(AttachmentsProvider::Services{{}, {}, {}, [held](PickedFile f) { return (*held)(f); }});
    const QStringList paths = files(3);
    QList<QUrl> uris;
    for (const QString &path : paths)
        uris << QUrl::fromLocalFile(path);
    await(p.attachDroppedFiles(uris));
    ASSERT_TRUE(p.isBuilding());
    // The drop is done once the files are selected and does not wait for the build. The count of
    // three includes the file being built now.
    EXPECT_EQ(p.attachmentsBuildCount(), 3);
    // The request for f1 is still unanswered at this point. Its result arrives during the drain
    // and must not bring the file back into the emptied list.
    p.clean();
    held->drain(p);
    // Stopped after the file it was building.
    EXPECT_EQ(held->calls, QStringList{"f1.txt"});
    EXPECT_TRUE(p.attachments().isEmpty());
    EXPECT_EQ(p.selectedCount(), 0);
    // Nothing left to build.
    await(p.buildAttachments());
    EXPECT_TRUE(p.attachments().isEmpty());
    // Still the one call for f1: a build asked for on an empty selection requests nothing from the
    // builder.
    EXPECT_EQ(held->calls.size(), 1);
}

TEST_F(AttachmentsProviderTest, AChangeDuringABuildIsBuiltBeforeItEnds)
{
    auto held = std::make_shared<HeldBuilder>();
    AttachmentsProvider p(AttachmentsProvider::Services{{}, {}, {}, [held](PickedFile f) { return (*held)(f); }});
    const QStringList paths = files(4);
    await(p.attachDroppedFiles({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])}));
    ASSERT_TRUE(p.isBuilding());
    // Dropped while the first of two is being built: no second build
    // starts, the running one takes the file in.
    await(p.attachDroppedFiles({QUrl::fromLocalFile(paths[2])}));
    // One request is open although three files are due, because the files are built one after
    // another. A second build started by the drop would show here as a second request.
    EXPECT_EQ(held->pending.size(), 1u);
    EXPECT_EQ(p.attachmentsBuildCount(), 3);
    held->drain(p);
    // The late file keeps its place at the end, so the built files have the order in which they
    // were dropped.
    EXPECT_EQ(builtNames(p), (QStringList{"f1.txt", "f2.txt", "f3.txt"}));
    // Each file was built once.
    EXPECT_EQ(held->calls, (QStringList{"f1.txt", "f2.txt", "f3.txt"}));

    // Removing one during a build leaves it out; the rest are numbered
    // again.
    await(p.attachDroppedFiles({QUrl::fromLocalFile(paths[3])}));
    ASSERT_TRUE(p.isBuilding());
    // The file removed is one built earlier, while f4 is still under way. The path serves as its
    // id. The running build has to add f4 to the shortened list and not restore the one it began
    // with.
    p.removeAttachment(paths[0]);
    held->drain(p);
    EXPECT_EQ(builtNames(p), (QStringList{"f2.txt", "f3.txt", "f4.txt"}));
    EXPECT_EQ(selection(p), (QList<QPair<QString, int>>{{"f2.txt", 1}, {"f3.txt", 2}, {"f4.txt", 3}}));
}

// Enter pressed while dropped files are still being built: the message
// goes once they are, with them (or not at all when one is over the limit).
TEST_F(AttachmentsProviderTest, ASendDuringABuildWaitsForTheFiles)
{
    // Only the second file's size varies; the first is five bytes. One file over the limit has to
    // hold back the whole message, the small file included.
    struct Case {
        qint64 secondSize;
        bool sent;
    };
    // The larger size is 1024 × 1024 + 1, one byte over the upload limit given below, and still
    // far under the 10 MiB used elsewhere. So it is the upload limit that refuses it.
    for (const Case c : {Case{100, true}, Case{1'048'577, false}}) {
        auto held = std::make_shared<HeldBuilder>();
        AttachmentsProvider p(AttachmentsProvider::Services{{}, {}, {}, [held](PickedFile f) { return (*held)(f); }});
        MessageInputController::Options options;
        options.canAttach = true;
        MessageInputController controller(options);
        MessageInputFormatManager format;
        QList<ChatSendingManager::SendOptions> handed;
        MessageInputServices services;
        // What would be sent is only collected. The list belongs to this round of the loop, so
        // each case counts from zero.
        services.send = [&handed](const QString &, const QString &, ChatSendingManager::SendOptions o) { handed << o; };
        services.uploadLimit = []() -> QCoro::Task<std::optional<qint64>> { co_return 1'048'576; };
        MessageInputModel model(&controller, &format, nullptr, &p, services, QStringLiteral("!room:hs.example"));
        // Events that init() may have queued are delivered before the widget model is put on top
        // and the files arrive.
        model.init();
        QCoreApplication::processEvents();
        MessageInputWidgetModel widget(&model, nullptr, nullptr, nullptr);
        QSignalSpy tooLarge(&widget, &MessageInputWidgetModel::fileTooLarge);

        const QString first = write(QStringLiteral("first.txt"), "first");
        const QString second = sized(QStringLiteral("second.bin"), c.secondSize);
        await(p.attachDroppedFiles({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
        ASSERT_TRUE(p.isBuilding());
        // No text was entered, so the message consists of the files alone, and none of them is
        // built yet.
        widget.submit();
        EXPECT_TRUE(handed.isEmpty()) << "nothing leaves before the files are built";
        held->drain(p);
        // The send follows the end of the build by way of the event loop, so it gets a moment to
        // happen. The refused case needs the wait as well, to show that no message comes late.
        QTest::qWait(10);
        // This stops the test on a mismatch, because the first entry is read right after it.
        ASSERT_EQ(handed.size(), c.sent ? 1 : 0) << c.secondSize;
        EXPECT_EQ(tooLarge.count(), c.sent ? 0 : 1) << c.secondSize;
        if (c.sent) {
            EXPECT_EQ(handed[0].files.size(), 2);
            EXPECT_EQ(p.count(), 0) << "sent files leave the composer";
        } else {
            EXPECT_EQ(p.count(), 2) << "refused files stay";
        }
    }
}

TEST_F(AttachmentsProviderTest, RemovingAnAttachmentRenumbersTheRest)
{
    AttachmentsProvider p;
    const QStringList paths = files(3);
    await(p.attachDroppedFiles({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1]),
                                QUrl::fromLocalFile(paths[2])}));
    waitIdle(p);
    // Here the removal comes after the build is over. It takes f2 out of both the built files and
    // the selection, and f3 moves from 3 to 2 without being built again, as the last check shows.
    p.removeAttachment(baseOf(p.attachments()[1]).id);
    EXPECT_EQ(builtNames(p), (QStringList{"f1.txt", "f3.txt"}));
    EXPECT_EQ(selection(p), (QList<QPair<QString, int>>{{"f1.txt", 1}, {"f3.txt", 2}}));
    EXPECT_FALSE(p.isBuilding());
}

TEST_F(AttachmentsProviderTest, BuiltAttachmentsAreTypedAndImagesGetBoundedThumbnails)
{
    // The flag says whether the file becomes a Photo. The thumbnail size is looked at only for
    // those; the others must have none.
    struct Case {
        const char *name;
        QByteArray bytes;
        QString mime;
        bool photo;
        QSize thumbnail;
    };
    // A header that claims 60000 by 60000 pixels: over the decoding budget,
    // it is sent as a file without a thumbnail.
    const QByteArray bomb = QByteArray("P5\n60000 60000\n255\n") + QByteArray(64, '\x7f');
    // The longer side of a thumbnail is at most 800. So 1600 by 1200 is halved to 800 by 600, 300
    // by 2000 is scaled by 0.4 to 120 by 800, and 40 by 30 is not enlarged. README has no
    // extension and gets the general binary type, although its content is text.
    const Case cases[] = {
        {"wide.png", pngOf(QSize(1600, 1200)), "image/png", true, QSize(800, 600)},
        {"tall.png", pngOf(QSize(300, 2000), true), "image/png", true, QSize(120, 800)},
        {"small.png", pngOf(QSize(40, 30)), "image/png", true, QSize(40, 30)},
        {"notes.txt", "hello", "text/plain", false, {}},
        {"broken.png", "not an image at all", "image/png", false, {}},
        {"bomb.pgm", bomb, "image/x-portable-graymap", false, {}},
        {"README", "read me", "application/octet-stream", false, {}},
        {"bad\"name?.pdf", "%PDF-1.4", "application/pdf", false, {}},
    };
    for (const Case &c : cases) {
        const QString path = write(QString::fromUtf8(c.name), c.bytes);
        // No MIME type is passed in, so the name's extension has to supply it.
        const auto built = buildLocalAttachment(path, std::nullopt);
        ASSERT_TRUE(built.has_value()) << c.name;
        const BaseFile &base = baseOf(*built);
        // An image type is not enough to be a Photo. The broken PNG and the oversized PGM keep
        // their image types, but are sent as plain files because they are not decoded.
        EXPECT_EQ(std::holds_alternative<Photo>(*built), c.photo) << c.name;
        EXPECT_EQ(base.mimeType, c.mime) << c.name;
        EXPECT_EQ(base.id, path) << c.name;
        EXPECT_EQ(base.path, path) << c.name;
        EXPECT_TRUE(base.bytes.isEmpty()) << c.name;
        EXPECT_EQ(base.size, c.bytes.size()) << c.name;
        // The double quote is dropped from the name that is sent, while the path above keeps it,
        // or the file could no longer be found on disk.
        EXPECT_FALSE(base.name.contains(QLatin1Char('"'))) << c.name;
        // A mismatch ends the test here, since the thumbnail is read next and must exist.
        ASSERT_EQ(base.thumbnail.has_value(), c.photo) << c.name;
        if (c.photo) {
            EXPECT_EQ(QSize(base.thumbnail->width, base.thumbnail->height), c.thumbnail) << c.name;
            // The thumbnail's own bytes are decoded, so the stated width and height are checked
            // against the real picture.
            const QImage thumb = QImage::fromData(base.thumbnail->bytes);
            EXPECT_EQ(thumb.size(), c.thumbnail) << c.name;
        }
    }
    EXPECT_FALSE(buildLocalAttachment(dir.filePath(QStringLiteral("nothing-here")), std::nullopt).has_value());
}

TEST_F(AttachmentsProviderTest, SendingMovesFilesToTheFrontOfTheRecentList)
{
    const QStringList paths = files(3);
    // One older record is stored first, to show that sent files go in front of what is there and
    // do not replace it.
    storeRecent({recordFor(paths[2])});
    auto p = provider();
    await(p->attachDroppedFiles({QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[1])}));
    waitIdle(*p);
    // Attaching moves the sent files into the recent list and then empties the selection and the
    // built files.
    await(p->onAttach());
    EXPECT_EQ(p->selectedCount(), 0);
    EXPECT_TRUE(p->attachments().isEmpty());
    QStringList order;
    for (const auto &record : p->recentFiles())
        order << QFileInfo(record.path).fileName();
    // The last file of a message ends up first.
    EXPECT_EQ(order, (QStringList{"f2.txt", "f1.txt", "f3.txt"}));
    const AttachmentsRecentFile &first = p->recentFiles()[0];
    EXPECT_EQ(first.added, now);
    // Measured from the content "text 2", and written as text when the record is made.
    EXPECT_EQ(first.size, QStringLiteral("6 bytes"));
    EXPECT_EQ(first.extension, QStringLiteral("txt"));
    EXPECT_EQ(first.mimeType, QStringLiteral("text/plain"));
    EXPECT_FALSE(first.assetEntityId.has_value());

    // Sending f3 again moves it to the front with the new date.
    now = now.addSecs(60);
    await(p->attachDroppedFiles({QUrl::fromLocalFile(paths[2])}));
    waitIdle(*p);
    await(p->onAttach());
    // Still three records: f3 was moved, not added a second time.
    ASSERT_EQ(p->recentFiles().size(), 3);
    EXPECT_EQ(p->recentFiles()[0].path, paths[2]);
    EXPECT_EQ(p->recentFiles()[0].added, now);
    EXPECT_EQ(AttachmentsRecentStore::read(*prefs), p->recentFiles());
    EXPECT_EQ(provider()->recentFiles(), p->recentFiles()) << "a new composer loads the same list";
}

TEST_F(AttachmentsProviderTest, TwoComposersKeepEachOthersRecentFiles)
{
    const QStringList paths = files(3);
    storeRecent({recordFor(paths[2])});
    // Both composers load the list now, while it holds f3 alone. From here on neither copy in
    // memory learns what the other one adds.
    auto first = provider();
    auto second = provider();
    await(first->attachDroppedFiles({QUrl::fromLocalFile(paths[0])}));
    waitIdle(*first);
    await(first->onAttach());
    await(second->attachDroppedFiles({QUrl::fromLocalFile(paths[1])}));
    waitIdle(*second);
    // The second composer still has only f3 in memory. If it wrote that list back with f2 in
    // front, f1 would be lost, so it has to start from the stored list.
    await(second->onAttach());
    QStringList stored;
    for (const auto &record : AttachmentsRecentStore::read(*prefs))
        stored << QFileInfo(record.path).fileName();
    EXPECT_EQ(stored, (QStringList{"f2.txt", "f1.txt", "f3.txt"}));

    // A removal by the first composer keeps what the second added since.
    QFile::remove(paths[2]);
    // The first composer never saw f2 in its own list. Taking f3 out must therefore change the
    // stored list and not overwrite it with the first composer's copy.
    EXPECT_FALSE(await(first->selectRecentFile(recordFor(paths[2]))));
    stored.clear();
    for (const auto &record : AttachmentsRecentStore::read(*prefs))
        stored << QFileInfo(record.path).fileName();
    EXPECT_EQ(stored, (QStringList{"f2.txt", "f1.txt"}));
}

TEST_F(AttachmentsProviderTest, StoredRecordsRoundTripAndBrokenOnesAreSkipped)
{
    // The two records cover both forms of the asset id, a string and null. The path of the plain
    // one has quotes and a letter outside ASCII, which the JSON has to carry.
    AttachmentsRecentFile withAsset = recordFor(QStringLiteral("/p/a.jpg"), QStringLiteral("image/jpeg"));
    withAsset.assetEntityId = QStringLiteral("asset-7");
    const AttachmentsRecentFile plain = recordFor(QStringLiteral("/p/b \"q\" ü.pdf"), QStringLiteral("application/pdf"));
    const QString json = plain.toJson();
    // The stored form keeps its keys in this order, a null asset id and a
    // local time with a fractional part and no zone.
    EXPECT_EQ(json, QStringLiteral("{\"path\":\"/p/b \\\"q\\\" ü.pdf\",\"size\":\"1.00 Kb\",\"name\":\"b \\\"q\\\" ü.pdf\","
                                   "\"added\":\"2026-03-04T05:06:07.890000\",\"extension\":\"pdf\","
                                   "\"mimeType\":\"application/pdf\",\"assetEntityId\":null}"));
    EXPECT_EQ(AttachmentsRecentFile::fromJson(json), plain);
    EXPECT_EQ(AttachmentsRecentFile::fromJson(withAsset.toJson()), withAsset);
    // Names with quotes, back slashes, control characters and other scripts
    // come back as they were.
    AttachmentsRecentFile odd = recordFor(QStringLiteral("/p/\\odd\n\t\x01\x1f name \u00e9\u4e2d\U0001F600.txt"));
    // The name is set apart from the path, so the two fields hold different awkward characters and
    // a mix-up would show.
    odd.name = QStringLiteral("a\"b\\c\r\b\f");
    EXPECT_EQ(AttachmentsRecentFile::fromJson(odd.toJson()), odd) << odd.toJson().toStdString();

    const QString good = QStringLiteral("{\"path\":\"/p/c.txt\",\"size\":\"1 b\",\"name\":\"c.txt\","
                                        "\"added\":\"2025-01-02T03:04:05.123456\",\"extension\":\"txt\","
                                        "\"mimeType\":\"text/plain\",\"assetEntityId\":null}");
    // Works on a copy of the good record and changes one field, so each entry made with it has a
    // single reason to be refused.
    auto broken = [&good](const QString &from, const QString &to) { return QString(good).replace(from, to); };
    // Seven entries are refused: no JSON, no object, size missing, size as a number, asset id as a
    // number, an unreadable date and an empty path. Four good ones follow, two of them for a.jpg,
    // so three records remain in the order a.jpg, c.txt and the PDF.
    const QStringList stored{
        QStringLiteral("not json"),
        QStringLiteral("[1,2]"),
        broken(QStringLiteral("\"size\":\"1 b\","), QString()),
        broken(QStringLiteral("\"size\":\"1 b\""), QStringLiteral("\"size\":12")),
        broken(QStringLiteral("\"assetEntityId\":null"), QStringLiteral("\"assetEntityId\":5")),
        broken(QStringLiteral("2025-01-02T03:04:05.123456"), QStringLiteral("yesterday")),
        broken(QStringLiteral("\"path\":\"/p/c.txt\""), QStringLiteral("\"path\":\"\"")),
        withAsset.toJson(),
        good,
        plain.toJson(),
        // The same path again: the first place, the last content.
        QString(withAsset.toJson()).replace(QStringLiteral("asset-7"), QStringLiteral("asset-8")),
    };
    // The list goes straight into the preferences and not through the store's own write, so the
    // broken entries reach the reader as they are.
    prefs->setValue(AttachmentsRecentStore::key, stored);
    auto p = provider();
    ASSERT_EQ(p->recentFiles().size(), 3);
    EXPECT_EQ(p->recentFiles()[0].path, QStringLiteral("/p/a.jpg"));
    EXPECT_EQ(p->recentFiles()[0].assetEntityId, QStringLiteral("asset-8"));
    EXPECT_EQ(p->recentFiles()[1].path, QStringLiteral("/p/c.txt"));
    // The stored fraction has six digits and QTime keeps milliseconds, so .123456 is read as 123.
    EXPECT_EQ(p->recentFiles()[1].added, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 123)));
    EXPECT_FALSE(p->recentFiles()[1].assetEntityId.has_value());
    EXPECT_EQ(p->recentFiles()[2], plain);

    // Absent or empty: an empty list.
    prefs->remove(AttachmentsRecentStore::key);
    EXPECT_TRUE(provider()->recentFiles().isEmpty());
    prefs->setValue(AttachmentsRecentStore::key, QStringList());
    EXPECT_TRUE(provider()->recentFiles().isEmpty());
}

// Stored times are local wall-clock times; they must name the right
// instant on both sides of a daylight-saving change.
TEST_F(AttachmentsProviderTest, StoredTimesKeepTheirInstantAcrossDaylightSaving)
{
    // The old value is kept so that the tests after this one run in the zone they started with.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    struct Case {
        const char *stored;
        QTime utc;
    };
    // Berlin is one hour ahead of UTC in winter and two in summer. On 29 March 2026 the clock
    // jumps from 02:00 to 03:00, so 01:30 is 00:30 UTC and 03:30 is 01:30 UTC, one real hour
    // apart. By noon on 25 October winter time is back, hence 11:00.
    const Case cases[] = {
        {"2026-01-15T12:00:00.000000", QTime(11, 0)},
        {"2026-03-29T01:30:00.250000", QTime(0, 30, 0, 250)},
        {"2026-03-29T03:30:00.000000", QTime(1, 30)},
        {"2026-03-31T12:00:00.000000", QTime(10, 0)},
        {"2026-07-01T12:00:00.000000", QTime(10, 0)},
        {"2026-10-25T12:00:00.000000", QTime(11, 0)},
    };
    QStringList stored;
    for (const Case &c : cases) {
        // The time is made part of the path, because records with the same path are merged and the
        // cases would then collapse into one.
        AttachmentsRecentFile record = recordFor(QStringLiteral("/t/") + QString::fromLatin1(c.stored));
        // The time is replaced in the JSON text itself, so decoding starts from the exact string
        // and not from a QDateTime made in this zone.
        stored << QString(record.toJson()).replace(QRegularExpression(QStringLiteral("\"added\":\"[^\"]*\"")),
                                                   QStringLiteral("\"added\":\"") + QString::fromLatin1(c.stored) + QLatin1Char('"'));
    }
    const QList<AttachmentsRecentFile> records = AttachmentsRecentStore::decode(stored);
    ASSERT_EQ(records.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Only the time of day is compared, after conversion to UTC. A wrong offset shows as a
        // whole hour.
        EXPECT_EQ(records[i].added.toUTC().time(), cases[i].utc) << cases[i].stored;
        // Written back as it was read.
        EXPECT_TRUE(records[i].toJson().contains(QString::fromLatin1(cases[i].stored))) << cases[i].stored;
    }
    // A variable that was not set gives a null array, one set to nothing an empty array. They are
    // told apart so that an absent TZ is removed again and not left behind empty.
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    ::tzset();
}

TEST_F(AttachmentsProviderTest, RecentRowsSayWhenWhatSizeAndKind)
{
    struct Case {
        QString path;
        QString mime;
        QString label;
        QString ends;
    };
    // The kind is the extension in capitals and a word chosen by the MIME type: image, video, or
    // file for the rest. Makefile has no extension, so its label is a bare dot and two spaces stay
    // before "file".
    const Case cases[] = {
        {QStringLiteral("/d/report.pdf"), QStringLiteral("application/pdf"), QStringLiteral(".pdf"),
         QStringLiteral(" · 1.00 Kb · PDF file")},
        {QStringLiteral("/d/shot.png"), QStringLiteral("image/png"), QStringLiteral(".png"),
         QStringLiteral(" · 1.00 Kb · PNG image")},
        {QStringLiteral("/d/clip.mp4"), QStringLiteral("video/mp4"), QStringLiteral(".mp4"),
         QStringLiteral(" · 1.00 Kb · MP4 video")},
        {QStringLiteral("/d/Makefile"), QStringLiteral("text/x-makefile"), QStringLiteral("."),
         QStringLiteral(" · 1.00 Kb ·  file")},
    };
    QList<AttachmentsRecentFile> records;
    for (const Case &c : cases)
        records << recordFor(c.path, c.mime);
    storeRecent(records);
    auto p = provider();
    const auto *model = p->recentModel();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QModelIndex row = model->index(i);
        EXPECT_EQ(model->data(row, AttachmentsRecentModel::ExtensionLabelRole).toString(), cases[i].label);
        // Only the end is compared, as the part before it tells when the file was added.
        EXPECT_TRUE(model->data(row, AttachmentsRecentModel::SubtitleRole).toString().endsWith(cases[i].ends))
            << model->data(row, AttachmentsRecentModel::SubtitleRole).toString().toStdString();
        // Just the second row, the PNG, is an image; the video does not count as one.
        EXPECT_EQ(model->data(row, AttachmentsRecentModel::IsImageRole).toBool(), i == 1);
    }
}

TEST_F(AttachmentsProviderTest, ExtensionLabelsOfTilesAndRecords)
{
    struct Case {
        const char *name;
        const char *label;
        const char *extension;
    };
    // The two functions differ for a name without a dot: README as a whole becomes the label, but
    // its extension is empty. Otherwise both take what follows the last dot, so archive.tar.gz
    // gives gz, and both keep the case of the letters.
    const Case cases[] = {
        {"archive.tar.gz", ".gz", "gz"},
        {"README", ".README", ""},
        {".bashrc", ".bashrc", "bashrc"},
        {"photo.JPG", ".JPG", "JPG"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AttachmentsRecentFile::extensionLabel(QString::fromUtf8(c.name)), QString::fromUtf8(c.label));
        // This one gets a path with a folder in front, which must not find its way into the
        // result.
        EXPECT_EQ(AttachmentsRecentFile::extensionOf(QStringLiteral("/x/") + QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.extension));
    }
}

TEST_F(AttachmentsProviderTest, EncodedImagesDecodeWithinThePixelBudget)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        int maxSide;
        QSize expected;
    };
    // The limit applies to the longer side: 2000 by 500 at 400 is reduced five times to 400 by
    // 100. The last case is a tiny PNG followed by 10 MiB of zeros, so its length alone refuses
    // it, whatever its pixels.
    const Case cases[] = {
        {"a picture", pngOf(QSize(320, 200)), 4096, QSize(320, 200)},
        {"reduced to the side", pngOf(QSize(2000, 500)), 400, QSize(400, 100)},
        // The header claims 3.6 billion pixels: refused before decoding.
        {"over the pixel budget", QByteArray("P5\n60000 60000\n255\n") + QByteArray(64, '\x7f'), 4096, QSize()},
        {"not an image", QByteArray("not an image"), 4096, QSize()},
        {"nothing", QByteArray(), 4096, QSize()},
        {"over 10 MiB", pngOf(QSize(2, 2)) + QByteArray(10 * 1024 * 1024, '\0'), 4096, QSize()},
    };
    for (const Case &c : cases) {
        const QImage image = EncodedImage::decode(c.bytes, c.maxSide);
        // A null image reports its size as 0 by 0, while a default QSize is -1 by -1. The refused
        // cases are mapped to the latter so that they match the table.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.expected) << c.what;
    }
}

TEST_F(AttachmentsProviderTest, ARecentFileReadAfterACleanIsNotSelected)
{
    const QStringList paths = files(1);
    storeRecent({recordFor(paths[0])});
    auto p = provider();
    // The read runs on a worker; the composer is cleaned (a send) before
    // it answers.
    QCoro::Task<bool> selecting = p->selectRecentFile(p->recentFiles()[0]);
    // The clean comes while the selection has not been awaited yet, so a file read for the old
    // message must not slip into the next one.
    p->clean();
    // The answer is still true, because the file was there and could be read. False would mean a
    // vanished file, and the gallery would report an error. The task is moved because it cannot be
    // copied.
    EXPECT_TRUE(await(std::move(selecting)));
    EXPECT_EQ(p->selectedCount(), 0);
}

} // namespace
} // namespace quelt::chat
