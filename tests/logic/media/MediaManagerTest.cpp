// Picking files and photos into attachment records: the size limit, where
// camera photos go, how a pick is typed, and the thumbnail sent with a photo.

#include "Await.h"
#include "FifoWithoutWriter.h"
#include "Logger.h"
#include "MediaManager.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace quelt;
using quelt::test::await;

namespace {

// Turns paths handed over by a picker into attachment records and checks the records, the files on
// disk and the number of log records. FakePicker stands in for the system dialogs: it returns the
// paths a test has set, or throws when fail is set. The fixture and the manager share one picker,
// so a test can change its answers between calls. The fixture also owns the temporary folder in
// which write() and writeImage() create the files to be picked, and under which the photos folder
// lies.
class FakePicker : public IMediaPicker {
public:
    QStringList images;
    QStringList files;
    // No value stands for a capture the user gave up.
    std::optional<QString> captured;
    bool fail = false;
    // Gets one entry per pickImages or pickFiles call, noted before fail is looked at, so calls
    // that throw are recorded too. capturePhoto has no such choice and adds nothing.
    QList<bool> multipleAsked;

    QCoro::Task<QStringList> pickImages(bool multiple) override
    {
        multipleAsked << multiple;
        if (fail)
            throw std::runtime_error("picker crashed");
        co_return images;
    }
    QCoro::Task<QStringList> pickFiles(bool multiple) override
    {
        multipleAsked << multiple;
        if (fail)
            throw std::runtime_error("picker crashed");
        co_return files;
    }
    QCoro::Task<std::optional<QString>> capturePhoto() override
    {
        if (fail)
            throw std::runtime_error("no camera");
        co_return captured;
    }
};

class MediaManagerTest : public ::testing::Test {
protected:
    QString write(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // resize() extends the file without content being written through it, so even one of
        // maxBytes + 1 is made quickly. The result is no decodable picture, whatever its name
        // says.
        file.resize(size);
        return path;
    }
    QString writeImage(const QString &name, int w, int h, const char *format)
    {
        QImage image(w, h, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels; filling it makes the content defined.
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // Only names the folder and does not create it. The path is built from dir, so dir must stay
    // declared before manager, whose initialiser calls this.
    QString photosDir() const { return dir.filePath("support/photos"); }

    QTemporaryDir dir;
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    MediaManager manager{picker, photosDir()};
};

TEST_F(MediaManagerTest, FilesUpToTheLimitAreReadLargerOnesOnlyDescribed)
{
    struct Case {
        const char *name;
        qint64 size;
        bool read;
    };
    // The limit is inclusive: maxBytes itself is still read and one byte more is not. The empty
    // file shows that empty bytes alone do not mean too large.
    for (const Case &c : {Case{"exact.bin", BaseFile::maxBytes, true}, Case{"over.bin", BaseFile::maxBytes + 1, false},
                          Case{"empty.bin", 0, true}}) {
        SCOPED_TRACE(c.name);
        picker->files = {write(c.name, c.size)};
        const auto picked = await(manager.pickFile());
        ASSERT_TRUE(picked.has_value());
        const BaseFile &file = baseOf(*picked);
        EXPECT_EQ(file.size, c.size);
        // A file over the limit keeps its true size, name and path in the record, and only its
        // bytes are left out.
        EXPECT_EQ(file.bytes.size(), c.read ? c.size : 0);
        EXPECT_EQ(file.isTooLarge(), !c.read);
        EXPECT_EQ(file.name, c.name);
        EXPECT_EQ(file.path, dir.filePath(c.name));
    }
    // One entry for each of the three pickFile calls, each asking for a single file.
    EXPECT_EQ(picker->multipleAsked, (QList<bool>{false, false, false}));
}

TEST_F(MediaManagerTest, PickedFilesAreTypedByTheirExtension)
{
    // Only the PNG becomes a Photo. README has no extension to go by and falls back to
    // application/octet-stream.
    picker->files = {writeImage("shot.png", 4, 4, "PNG"), write("README", 10), write("doc.pdf", 20)};
    const auto files = await(manager.pickFiles());
    ASSERT_EQ(files.size(), 3);
    ASSERT_TRUE(std::holds_alternative<Photo>(files[0]));
    EXPECT_EQ(baseOf(files[0]).mimeType, "image/png");
    ASSERT_TRUE(std::holds_alternative<MediaFile>(files[1]));
    EXPECT_EQ(baseOf(files[1]).mimeType, "application/octet-stream");
    EXPECT_EQ(baseOf(files[2]).mimeType, "application/pdf");
    EXPECT_NE(baseOf(files[0]).id, baseOf(files[1]).id);
    // Three files came from one call to the picker, made with multiple set to true.
    EXPECT_EQ(picker->multipleAsked, QList<bool>{true});
}

TEST_F(MediaManagerTest, CancelledOrFailingPickersGiveNothing)
{
    // A fresh FakePicker holds empty lists and no capture, which is how a cancelled dialog looks
    // to the manager.
    EXPECT_FALSE(await(manager.pickFile()).has_value());
    EXPECT_TRUE(await(manager.pickFiles()).isEmpty());
    EXPECT_FALSE(await(manager.pickImage(PhotoPickingOptions::fromCamera)).has_value());

    int logged = 0;
    const int listener = Logger::addListener([&](const LogRecord &) { ++logged; });
    picker->fail = true;
    // There is a file to return, so an empty result below comes from the exception and not from an
    // empty list.
    picker->files = {write("a.txt", 1)};
    EXPECT_TRUE(await(manager.pickFiles()).isEmpty());
    EXPECT_TRUE(await(manager.pickImages()).isEmpty());
    EXPECT_FALSE(await(manager.pickImage(PhotoPickingOptions::fromGallery)).has_value());
    EXPECT_FALSE(await(manager.pickImage(PhotoPickingOptions::fromCamera)).has_value());
    // The listener refers to the local logged, so it has to be gone before this test returns.
    Logger::removeListener(listener);
    // Four failing calls give one record each. The cancelled picks above ran before the listener
    // was added and are not part of the count.
    EXPECT_EQ(logged, 4);
}

TEST_F(MediaManagerTest, CameraPhotosMoveIntoThePhotosFolderUnlessTooLarge)
{
    const QString small = writeImage("capture.jpg", 8, 8, "JPEG");
    // Read before the pick, because afterwards the file is no longer at this path.
    const QByteArray content = [&] {
        QFile f(small);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    picker->captured = small;
    const auto photo = await(manager.pickImage(PhotoPickingOptions::fromCamera));
    ASSERT_TRUE(photo.has_value());
    // The moved photo gets a new name with the "file_" prefix, as newFileName() makes them, and
    // keeps its extension.
    EXPECT_TRUE(photo->path.startsWith(photosDir() + "/file_"));
    EXPECT_TRUE(photo->path.endsWith(".jpg"));
    EXPECT_EQ(photo->bytes, content);
    EXPECT_TRUE(QFile::exists(photo->path));
    EXPECT_FALSE(QFile::exists(small));

    const QString large = write("big.jpg", BaseFile::maxBytes + 1);
    picker->captured = large;
    const auto big = await(manager.pickImage(PhotoPickingOptions::fromCamera));
    ASSERT_TRUE(big.has_value());
    // A photo one byte over the limit is described where the camera left it: same path, no bytes,
    // not moved.
    EXPECT_EQ(big->path, large);
    EXPECT_TRUE(big->bytes.isEmpty());
    EXPECT_TRUE(QFile::exists(large));
    // The single file is the small photo from the first half.
    EXPECT_EQ(QDir(photosDir()).entryList(QDir::Files).size(), 1);
}

// A path that names no regular file is never read: a named pipe nobody
// writes to would hold the reader for ever (the window, for a picture), a
// device could fill memory. Every picker gives nothing for it, at once, and
// logs why.
TEST_F(MediaManagerTest, APathThatIsNoRegularFileGivesNothingAtOnce)
{
    // Opening a pipe for reading blocks until somebody opens it for writing. The two names send
    // the pipes down both ways: photo.png is typed as a picture, notes.bin as a plain file.
    test::FifoWithoutWriter fifo(dir.filePath("photo.png"));
    ASSERT_TRUE(fifo.made());
    test::FifoWithoutWriter plainFifo(dir.filePath("notes.bin"));
    ASSERT_TRUE(plainFifo.made());
    struct Case {
        const char *what;
        // Sets what the picker returns, runs one kind of pick and tells whether anything came of
        // it. The lambdas hold the fixture and the pipes by reference, so they must run inside
        // this test.
        std::function<bool()> gaveSomething;
    };
    const std::vector<Case> cases{
        {"a picture from the gallery",
         [&] {
             picker->images = {fifo.path()};
             return await(manager.pickImage(PhotoPickingOptions::fromGallery)).has_value();
         }},
        {"pictures from the gallery",
         [&] {
             picker->images = {fifo.path()};
             return !await(manager.pickImages()).isEmpty();
         }},
        {"a camera capture",
         [&] {
             picker->captured = fifo.path();
             return await(manager.pickImage(PhotoPickingOptions::fromCamera)).has_value();
         }},
        {"a picture among files",
         [&] {
             picker->files = {fifo.path()};
             return await(manager.pickFile()).has_value();
         }},
        {"a file",
         [&] {
             picker->files = {plainFifo.path()};
             return !await(manager.pickFiles()).isEmpty();
         }},
        {"a folder",
         [&] {
             // Opening a folder does not block as a pipe does, but it is no regular file either
             // and is refused in the same way.
             picker->images = {dir.path()};
             return await(manager.pickImage(PhotoPickingOptions::fromGallery)).has_value();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Counted afresh for each case, so a case that logs twice cannot make up for one that logs
        // nothing.
        int logged = 0;
        const int listener = Logger::addListener([&](const LogRecord &) { ++logged; });
        QElapsedTimer taken;
        taken.start();
        EXPECT_FALSE(c.gaveSomething());
        Logger::removeListener(listener);
        EXPECT_LT(taken.elapsed(), 10'000) << "the picker waited on the pipe";
        EXPECT_EQ(logged, 1);
    }
    EXPECT_TRUE(QDir(photosDir()).entryList(QDir::Files).isEmpty()) << "nothing was moved into the photos folder";
}

TEST_F(MediaManagerTest, FileNamesAreVersionOneAndIdsVersionFourUuids)
{
    const QString a = manager.newFileName();
    const QString b = manager.newFileName();
    EXPECT_NE(a, b);
    ASSERT_TRUE(a.startsWith("file_"));
    // Skips the five characters of "file_". Text that is no UUID would give a null QUuid, which
    // fails the version check below.
    const QUuid uuid(a.mid(5));
    EXPECT_EQ(uuid.version(), QUuid::Time);
    EXPECT_EQ(uuid.variant(), QUuid::DCE);

    const UuidGenerator uuids;
    const QUuid id(uuids.v4());
    EXPECT_EQ(id.version(), QUuid::Random);
    EXPECT_EQ(id.variant(), QUuid::DCE);
    EXPECT_NE(uuids.v4(), uuids.v4());
    // Ticks of the same millisecond still give different names.
    QSet<QString> names;
    for (int i = 0; i < 1000; ++i)
        names.insert(uuids.v1());
    // The set drops duplicates, so 1000 entries from 1000 calls mean that no name was repeated.
    EXPECT_EQ(names.size(), 1000);
}

TEST_F(MediaManagerTest, ThumbnailsFitTheBoundAndOnlyImagesGetOne)
{
    // The picture is twice as wide as the bound of 800, so both sides are halved: 1600 x 400
    // becomes 800 x 200.
    picker->images = {writeImage("wide.jpg", 1600, 400, "JPEG")};
    const auto wide = await(manager.pickImage(PhotoPickingOptions::fromGallery));
    ASSERT_TRUE(wide.has_value());
    const auto thumb = await(manager.generateThumbnail(*wide));
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->width, 800);
    EXPECT_EQ(thumb->height, 200);
    EXPECT_EQ(thumb->mimeType, "image/jpeg");
    EXPECT_FALSE(QImage::fromData(thumb->bytes).isNull());
    const Photo withThumb = wide->copyWithThumbnail(*thumb);
    EXPECT_EQ(withThumb.thumbnail, thumb);
    EXPECT_EQ(withThumb.bytes, wide->bytes);
    // The thumbnail counts in the comparison of photos: the copy has the same bytes as the
    // original and still differs from it.
    EXPECT_FALSE(withThumb == *wide);

    Photo pdf;
    pdf.name = "doc.pdf";
    pdf.mimeType = "application/pdf";
    pdf.bytes = "%PDF-1.4";
    EXPECT_FALSE(await(manager.generateThumbnail(pdf)).has_value());

    // Keeps the name and MIME type of a real JPEG, so it is the failed decoding that leaves it
    // without a thumbnail. That is an empty result, not an exception.
    Photo broken = *wide;
    broken.bytes = "not an image";
    EXPECT_FALSE(await(manager.generateThumbnail(broken)).has_value());
}

} // namespace
