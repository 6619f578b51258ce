// The attachment cache: what is downloaded when, what is served from memory
// or disk, where files land whatever the sender chose, and what signing out
// and cleaning remove.

#include "Await.h"
#include "Logger.h"
#include "MediaStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quelt;
using quelt::matrix::MatrixEvent;
using quelt::test::await;

namespace {

// Runs MediaStorage over a temporary folder with a source that counts its downloads. A test asks
// for an event's attachment or thumbnail, then compares the returned path, the file's content and
// the counters to tell a download from an answer out of memory or off the disk. FakeSource builds
// its content from the variant and the event id, so a mixed-up file shows at once. The storage
// reads the current account from the fixture's user on demand, and building a second storage over
// the same folder plays the part of a restart.
class FakeSource : public IAttachmentSource {
public:
    // The two names differ in their extension, so a test can see which of them the stored file
    // took its suffix from.
    QString thumbName = "thumb.jpg";
    QString fullName = "report.pdf";
    bool failFull = false;
    bool slow = false;
    // Both counters go up before the wait or the failure, so they count downloads begun, not
    // downloads finished.
    int thumbCalls = 0;
    int fullCalls = 0;

    QCoro::Task<DownloadedFile> thumbnail(MatrixEvent event) override
    {
        ++thumbCalls;
        // Sleeping gives control back to the event loop, so other asks can arrive while this
        // download is under way.
        if (slow)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // With a two-character id such as "$a" this is 11 bytes, and the full file is 10. The
        // limit tests below do their sums with these sizes.
        co_return DownloadedFile{"thumb of " + event.eventId.toUtf8(), thumbName};
    }
    QCoro::Task<DownloadedFile> attachment(MatrixEvent event) override
    {
        ++fullCalls;
        if (failFull)
            throw std::runtime_error("download failed");
        co_return DownloadedFile{"full of " + event.eventId.toUtf8(), fullName};
    }
};

// Without a transaction id the cache goes by the event id; with one, the transaction id comes
// first.
MatrixEvent event(const QString &id, const QString &transactionId = {})
{
    MatrixEvent e;
    e.eventId = id;
    e.transactionId = transactionId;
    e.type = "m.room.message";
    return e;
}

// Gives empty content when the file cannot be opened, so comparing with the expected text also
// catches a missing file.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class MediaStorageTest : public ::testing::Test {
protected:
    std::unique_ptr<MediaStorage> storage()
    {
        // The lambda reads the fixture's user each time it is called, so assigning to user
        // switches the account of a storage already built. The folder is the same for each storage
        // made here, while the memory map starts out empty.
        return std::make_unique<MediaStorage>(dir.filePath("cache"), source, [this] { return user; });
    }
    // Holds when the file lies directly in the account's folder and its real location, with links
    // and ".." resolved, is below the cache. A file that does not exist has an empty canonical
    // path and fails. The added "/" keeps a sibling such as "cache2" from passing as "cache".
    bool inside(const QString &path, const QString &userId) const
    {
        const QString folder = QDir(dir.filePath("cache")).absolutePath();
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return QFileInfo(path).absolutePath() == QDir(storage_->accountDirectory(userId)).absolutePath()
            && canonical.startsWith(folder + "/");
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    QString user = "@alice:example.org";
    // Declared last because storage() uses dir, source and user, and members are initialised in
    // the order of their declaration.
    std::unique_ptr<MediaStorage> storage_ = storage();
};

TEST_F(MediaStorageTest, OneDownloadServesThumbnailAndAttachment)
{
    const auto thumb = await(storage_->getMatrixEventAttachment(event("$a"), true));
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(contentOf(*thumb), "thumb of $a");
    EXPECT_TRUE(thumb->endsWith(".jpg"));
    EXPECT_TRUE(storage_->fileExists(event("$a"), true));

    const auto full = await(storage_->getMatrixEventAttachment(event("$a")));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(contentOf(*full), "full of $a");
    EXPECT_TRUE(full->endsWith(".pdf")); // its own extension, not the thumbnail's
    // One call each: thumbnail and file are separate downloads, and asking for one did not fetch
    // the other again.
    EXPECT_EQ(source->thumbCalls, 1);
    EXPECT_EQ(source->fullCalls, 1);

    // Another process start finds the files on disk.
    storage_ = storage();
    // The memory lookup does not go to the disk, so a new storage knows nothing until the file has
    // been asked for.
    EXPECT_FALSE(storage_->getMatrixEventAttachmentFromMemory(event("$a")).has_value());
    EXPECT_EQ(await(storage_->getMatrixEventAttachment(event("$a"))), full);
    EXPECT_EQ(source->fullCalls, 1);
}

// With a byte limit the cache drops the attachments used longest ago, both
// on disk and in memory; what was just used or fetched stays.
TEST_F(MediaStorageTest, TheCacheKeepsWithinItsLimitDroppingTheLeastRecentlyUsed)
{
    // An event's two files are 21 bytes: "thumb of $x" and "full of $x".
    storage_ = std::make_unique<MediaStorage>(dir.filePath("cache"), source, [this] { return user; }, 40);
    // Leaves a clear gap between the times of use, so which event was used longest ago does not
    // hang on the resolution of a clock.
    const auto pause = [] { QThread::msleep(20); };
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$a"))).has_value());
    pause();
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$b"))).has_value());
    // Gives $b a second file, so making room has to deal with both of its variants.
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$b"), true)).has_value());
    pause();
    // Both files of $a are used again.
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$a"))).has_value());
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$a"), true)).has_value());
    pause();
    // Kept together, the files would take 21 bytes for $a, 21 for $b and 10 for $c: 52 against a
    // limit of 40. Dropping only the full file of $b would leave 42, still too much; dropping both
    // leaves 31.
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$c"))).has_value());

    EXPECT_FALSE(storage_->fileExists(event("$b")));
    EXPECT_FALSE(storage_->fileExists(event("$b"), true));
    EXPECT_TRUE(storage_->fileExists(event("$a")));
    EXPECT_TRUE(storage_->fileExists(event("$c")));
    // One download each for $a, $b and $c; the second ask for $a was served from the cache.
    EXPECT_EQ(source->fullCalls, 3);
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$b"))).has_value());
    EXPECT_EQ(source->fullCalls, 4) << "a dropped attachment is fetched again";
}

// A file row asks for the attachment and an image bubble for its
// thumbnail: each download only what it shows.
TEST_F(MediaStorageTest, OnlyTheVariantAskedForIsDownloaded)
{
    struct Case {
        bool thumbnail;
        int thumbCalls;
        int fullCalls;
    };
    for (const Case c : {Case{true, 1, 0}, Case{false, 0, 1}}) {
        SCOPED_TRACE(c.thumbnail);
        // source outlives the round, so its counters start again from zero. The ids differ as
        // well, or the second round could find files of the first.
        source->thumbCalls = source->fullCalls = 0;
        const QString id = c.thumbnail ? "$thumb-only" : "$full-only";
        ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event(id), c.thumbnail)).has_value());
        EXPECT_EQ(source->thumbCalls, c.thumbCalls);
        EXPECT_EQ(source->fullCalls, c.fullCalls);
        // Negating the flag names the other variant, which must be neither on disk here nor in
        // memory below.
        EXPECT_FALSE(storage_->fileExists(event(id), !c.thumbnail));
        EXPECT_FALSE(storage_->getMatrixEventAttachmentFromMemory(event(id), !c.thumbnail).has_value());
    }
}

// The memory map answers synchronously; it refers to a bounded number of
// bytes, forgetting what was used longest ago, and what it forgot is still
// served from disk without a new download.
TEST_F(MediaStorageTest, TheMemoryMapKeepsWithinItsByteBound)
{
    // Each full file is 10 bytes ("full of $x"); the bound holds two.
    storage_ = std::make_unique<MediaStorage>(dir.filePath("cache"), source, [this] { return user; },
                                              MediaStorage::kDefaultMaxBytes, 25);
    // Two files make 20 bytes, within the bound of 25. The disk limit stays at its default, so
    // only the memory bound has an effect here.
    for (const char *id : {"$a", "$b"})
        ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event(id))).has_value());
    // $a is looked at again, so $b is the one used longest ago.
    ASSERT_TRUE(storage_->getMatrixEventAttachmentFromMemory(event("$a")).has_value());
    // A third file would make 30 bytes, so $b is forgotten and 20 remain. That $a survives shows
    // that a mere lookup in memory counts as a use.
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$c"))).has_value());

    EXPECT_LE(storage_->memoryBytes(), 25);
    EXPECT_TRUE(storage_->getMatrixEventAttachmentFromMemory(event("$a")).has_value());
    EXPECT_FALSE(storage_->getMatrixEventAttachmentFromMemory(event("$b")).has_value());
    EXPECT_TRUE(storage_->getMatrixEventAttachmentFromMemory(event("$c")).has_value());

    // Reading $b from disk puts it back into the map and makes 30 bytes once more. The lookups
    // above touched $a before $c, so now $a is the one to go.
    const auto again = await(storage_->getMatrixEventAttachment(event("$b")));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(contentOf(*again), "full of $b");
    EXPECT_EQ(source->fullCalls, 3) << "served from disk";
    EXPECT_LE(storage_->memoryBytes(), 25);

    // Cleaning an event and signing out give their bytes back.
    await(storage_->cleanEvent(event("$b")));
    // The map held $b and $c; without $b the 10 bytes of $c are left.
    EXPECT_EQ(storage_->memoryBytes(), 10);
    storage_->removeAccount(user);
    EXPECT_EQ(storage_->memoryBytes(), 0);
}

// The list and the pinned messages (or a bubble and the preview) asking for
// one file at once share one download.
TEST_F(MediaStorageTest, ConcurrentAsksForOneFileShareOneDownload)
{
    // Keeps the first download unfinished while the other asks are made.
    source->slow = true;
    // A QCoro task starts running when it is called, not when it is awaited, so all three asks are
    // under way before the first await.
    auto first = storage_->getMatrixEventAttachment(event("$a"), true);
    auto second = storage_->getMatrixEventAttachment(event("$a"), true);
    auto other = storage_->getMatrixEventAttachment(event("$b"), true);
    const auto a1 = await(std::move(first));
    const auto a2 = await(std::move(second));
    ASSERT_TRUE(a1.has_value());
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(contentOf(*a2), "thumb of $a");
    EXPECT_TRUE(await(std::move(other)).has_value());
    // One download for the two asks for $a and one for $b: sharing goes by file and does not hold
    // up or swallow asks for others.
    EXPECT_EQ(source->thumbCalls, 2);
}

TEST(MediaStorageLimit, ComesFromItsSettingOrTheDefault)
{
    QTemporaryDir dir;
    QSettings preferences(dir.filePath("p.ini"), QSettings::IniFormat);
    // The settings file is new, so the key is missing and the default applies.
    EXPECT_EQ(MediaStorage::maxBytesFrom(preferences), MediaStorage::kDefaultMaxBytes);
    preferences.setValue(MediaStorage::maxBytesKey, 4096);
    EXPECT_EQ(MediaStorage::maxBytesFrom(preferences), 4096);
    // Text that is no number gives the default too, and not the 0 that a plain conversion would
    // yield, which as a limit would leave no room for anything.
    preferences.setValue(MediaStorage::maxBytesKey, QStringLiteral("lots"));
    EXPECT_EQ(MediaStorage::maxBytesFrom(preferences), MediaStorage::kDefaultMaxBytes);
}

TEST_F(MediaStorageTest, CachedFilesAndTheirFoldersAreTheOwnersOnly)
{
    // The permission bits of group and others together. The owner's own bits are left out, since
    // the owner must still be able to read and write.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const auto full = await(storage_->getMatrixEventAttachment(event("$a")));
    ASSERT_TRUE(full.has_value());
    const auto thumb = await(storage_->getMatrixEventAttachment(event("$a"), true));
    ASSERT_TRUE(thumb.has_value());
    // Covers both files, the account's folder and the cache folder above it.
    for (const QString &path : {*full, *thumb, QFileInfo(*full).absolutePath(), dir.filePath("cache")}) {
        SCOPED_TRACE(path.toStdString());
        // A path that does not exist reports no permissions at all and would pass the check below,
        // so it has to exist first.
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo(path).permissions() & others);
    }
}

TEST_F(MediaStorageTest, AnOwnMessageKeepsItsFilesFromLocalEchoToServerCopy)
{
    // While a message is being sent it has a local id, and the server later gives it another. The
    // transaction id is the same in both, so both events lead to one cache entry.
    const auto echo = await(storage_->getMatrixEventAttachment(event("~local", "txn-1")));
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(storage_->getMatrixEventAttachmentFromMemory(event("$server", "txn-1")), echo);
    EXPECT_EQ(await(storage_->getMatrixEventAttachment(event("$server", "txn-1"))), echo);
    EXPECT_EQ(source->fullCalls, 1);
    // The thumbnail's key is the attachment's key with a suffix. Without a transaction id the
    // event id serves as the key.
    EXPECT_EQ(MediaStorage::cacheKey(event("$server", "txn-1"), true), "txn-1_thumbnail");
    EXPECT_EQ(MediaStorage::cacheKey(event("$server"), false), "$server");
}

TEST_F(MediaStorageTest, SenderChosenNamesAndIdsNeverLeaveTheAccountFolder)
{
    struct Case {
        // The ids and the file name are text from outside, here with "..", slashes, backslashes
        // and a line break. extension is the suffix the stored file must end up with.
        const char *eventId;
        const char *transactionId;
        const char *fileName;
        const char *extension;
    };
    // What follows the last dot is kept when it is a plain word: "archive.tar.gz" gives "gz". With
    // nothing there, as in "trailing.", or with other characters, as in "sh;rm -rf", the suffix
    // becomes "file".
    const Case cases[] = {
        {"$abc/../../../etc/passwd", "", "../../.bashrc", "bashrc"},
        {"$x", "../../escape", "..\\..\\win.ini", "ini"},
        {"$y/z", "", "/absolute/path.sh;rm -rf", "file"},
        {"$q", "", "no-extension", "file"},
        {"$r", "", "evil.ext\ninjected", "file"},
        {"$s", "", "archive.tar.gz", "gz"},
        {"$t", "", "trailing.", "file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.eventId);
        // Both names are set because each variant takes its suffix from its own download.
        source->thumbName = c.fileName;
        source->fullName = c.fileName;
        for (bool thumbnail : {true, false}) {
            const auto path = await(storage_->getMatrixEventAttachment(event(c.eventId, c.transactionId), thumbnail));
            ASSERT_TRUE(path.has_value());
            EXPECT_TRUE(inside(*path, user)) << path->toStdString();
            EXPECT_EQ(QFileInfo(*path).suffix(), c.extension);
            // 64 hexadecimal digits are the length of a SHA-256 digest. The whole name before the
            // suffix must match, so nothing of the sender's text can stand in it.
            static const QRegularExpression hashed("^[0-9a-f]{64}$");
            EXPECT_TRUE(hashed.match(QFileInfo(*path).completeBaseName()).hasMatch());
        }
    }
}

TEST_F(MediaStorageTest, AFailedDownloadIsLoggedAndKeepsWhatWasStored)
{
    int logged = 0;
    const int listener = Logger::addListener([&](const LogRecord &) { ++logged; });
    // Stores the thumbnail while downloads still work, so there is something the later failure
    // could damage.
    ASSERT_TRUE(await(storage_->getMatrixEventAttachment(event("$f"), true)).has_value());
    source->failFull = true;
    // The source's exception does not reach the caller; it turns into an empty result and one log
    // record.
    EXPECT_FALSE(await(storage_->getMatrixEventAttachment(event("$f"))).has_value());
    Logger::removeListener(listener);
    EXPECT_EQ(logged, 1);
    EXPECT_TRUE(storage_->fileExists(event("$f"), true));
    // The failed variant leaves no file behind that a later ask could take for the attachment.
    EXPECT_FALSE(storage_->fileExists(event("$f"), false));
}

// A run killed mid-download leaves its hidden partial file; the next run
// removes it before it downloads into that folder, and never touches a
// partial file of a download of its own.
TEST_F(MediaStorageTest, PartialFilesOfAnEarlierRunAreRemovedAndNeverServed)
{
    const QString folder = storage_->accountDirectory(user);
    // mkpath() also succeeds when the folder is already there, so this does not depend on whether
    // the storage has created it.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Writes a hidden partial file and dates it. The flush comes before the date is set, because
    // buffered data written on closing would move the modification time back to now.
    const auto partial = [&](const QString &name, const QDateTime &when) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a file");
        file.flush();
        EXPECT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // An hour old and written before the new storage is built, so it belongs to an earlier run.
    partial(".part-left-by-a-crash", QDateTime::currentDateTime().addSecs(-3600));
    storage_ = storage();
    // Written after the new storage was built and dated a minute ahead, so it is newer than the
    // start of this run even where file times are coarse.
    partial(".part-of-this-run", QDateTime::currentDateTime().addSecs(60));

    const auto path = await(storage_->getMatrixEventAttachment(event("$p")));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(contentOf(*path), "full of $p");
    // Both files have the same kind of name and the same content; their dates are what tells the
    // one to delete from the one to keep.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(".part-left-by-a-crash")));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(".part-of-this-run")));
}

TEST_F(MediaStorageTest, AccountsKeepApartAndSigningOutRemovesOnlyThatAccount)
{
    const auto alices = await(storage_->getMatrixEventAttachment(event("$shared")));
    ASSERT_TRUE(alices.has_value());

    // The storage reads user again on the next call, so from here on the same object works for the
    // other account.
    user = "@bob:example.org";
    // The event id is the same in both accounts, so the memory map has to tell accounts apart as
    // well, not just the folders.
    EXPECT_FALSE(storage_->getMatrixEventAttachmentFromMemory(event("$shared")).has_value());
    const auto bobs = await(storage_->getMatrixEventAttachment(event("$shared")));
    ASSERT_TRUE(bobs.has_value());
    EXPECT_NE(*alices, *bobs);
    EXPECT_TRUE(inside(*bobs, user));

    // The account is named by the argument: the current user is still the other one, whose files
    // must remain.
    storage_->removeAccount("@alice:example.org");
    EXPECT_FALSE(QFile::exists(*alices));
    EXPECT_TRUE(QFile::exists(*bobs));
    EXPECT_TRUE(storage_->fileExists(event("$shared")));
    // Looks through the signed-out account once more: neither memory nor disk may still answer for
    // it.
    user = "@alice:example.org";
    EXPECT_FALSE(storage_->fileExists(event("$shared")));
}

TEST_F(MediaStorageTest, CleaningAnEventOrEverything)
{
    const MatrixEvent a = event("$a");
    const MatrixEvent b = event("$b");
    const auto aPath = await(storage_->getMatrixEventAttachment(a));
    const auto bPath = await(storage_->getMatrixEventAttachment(b));
    // Display sizes are set by the caller and kept per event, apart from the files, so cleaning
    // has to remove them separately.
    storage_->setDisplaySizeMatrixEventAttachment(a, QSizeF(320, 200));
    EXPECT_EQ(storage_->getDisplaySizeMatrixEventAttachment(a), QSizeF(320, 200));

    await(storage_->cleanEvent(a));
    EXPECT_FALSE(storage_->fileExists(a, true));
    EXPECT_FALSE(storage_->getDisplaySizeMatrixEventAttachment(a).has_value());
    EXPECT_FALSE(QFile::exists(*aPath));
    EXPECT_TRUE(storage_->fileExists(b));

    // Without a size of its own, the check after cleanAll() would pass for $b whatever happened.
    storage_->setDisplaySizeMatrixEventAttachment(b, QSizeF(1, 1));
    // There is nothing to await here, so the checks that follow show what already holds when the
    // call returns.
    storage_->cleanAll();
    EXPECT_FALSE(storage_->getMatrixEventAttachmentFromMemory(b).has_value());
    EXPECT_FALSE(storage_->getMatrixEventAttachmentFromMemory(b, true).has_value());
    EXPECT_FALSE(storage_->getDisplaySizeMatrixEventAttachment(b).has_value());
    EXPECT_FALSE(QFile::exists(*bPath)); // moved away at once, deleted on a worker
    // A download right after lands in a fresh folder.
    EXPECT_TRUE(await(storage_->getMatrixEventAttachment(b)).has_value());
}

} // namespace
