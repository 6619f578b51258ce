// The name the preview suggests when saving, the type found from a file's
// leading bytes (checked against file(1)), and what goes on the clipboard.

#include "MediaPreviewHelper.h"
#include "ImageFileBytes.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace quelt;
namespace helper = quelt::MediaPreviewHelper;

namespace {

// These tests give the helper a cached path together with the file's bytes and check the three
// things it derives from them: a suggested save name, an extension and clipboard contents. The
// paths under /c/ are plain names that no test creates; the content comes from the bytes passed
// beside them. Only the comparison with file(1) writes real files, since another process has to
// read them. The cases are mostly tables, with a label in the trace to tell which row failed.
QByteArray pngBytes()
{
    return quelt::test::imageBytes(QSize(4, 3), Qt::red);
}

QByteArray jpegBytes()
{
    return quelt::test::imageBytes(QSize(4, 3), Qt::blue, "JPEG");
}

// Bytes above 127 in the second line are the usual PDF mark for binary content. There is no zero
// byte inside, so the literal needs no length.
const QByteArray kPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<<>>\nendobj\n";

// Takes the day before the month, the order in which the file name prints them. No zone is given,
// so this is local time and the expected names repeat the same wall clock.
QDateTime at(int day, int month, int year, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

TEST(MediaPreviewFileName, JoinsRoomSenderAndTwelveHourTimeWithTheRealExtension)
{
    struct Case {
        const char *what;
        QString room;
        QString sender;
        QDateTime time;
        // An ordinary extension here wins over the bytes: abc.jpg stays .jpg with PNG bytes
        // inside. The endings .file and .message say nothing about the type, so there the bytes
        // decide.
        QString cached;
        QByteArray bytes;
        QString expected;
    };
    // Hours run from 12 through 11: 14:07:09 becomes 02_07_09, 00:30 becomes 12_30_00 and noon
    // stays 12. An empty sender loses its underscore too, while an empty room leaves a leading
    // one. Cleaning comes before the test for emptiness, so the sender "//" ends up the same as no
    // sender. U+202E, which reverses the direction of displayed text, is removed like the control
    // characters.
    const Case cases[] = {
        {"cached as .file, PNG inside", "Team", "Ann", at(5, 3, 2025, 14, 7, 9), "/c/abc.file", pngBytes(),
         "Team_Ann_05_03_2025_02_07_09.png"},
        {"JPEG bytes", "Team", "Ann", at(5, 3, 2025, 14, 7, 9), "/c/abc.file", jpegBytes(),
         "Team_Ann_05_03_2025_02_07_09.jpeg"},
        {"own extension kept", "Team", "Ann", at(5, 3, 2025, 14, 7, 9), "/c/abc.jpg", pngBytes(),
         "Team_Ann_05_03_2025_02_07_09.jpg"},
        {"no display name: no double underscore", "Room", "", at(5, 3, 2025, 14, 7, 9), "/c/abc.png", pngBytes(),
         "Room_05_03_2025_02_07_09.png"},
        {"no room name", "", "Ann", at(5, 3, 2025, 14, 7, 9), "/c/abc.png", pngBytes(),
         "_Ann_05_03_2025_02_07_09.png"},
        {"half past midnight", "Team", "Ann", at(1, 1, 2024, 0, 30, 0), "/c/abc.png", pngBytes(),
         "Team_Ann_01_01_2024_12_30_00.png"},
        {"noon", "Team", "Ann", at(1, 1, 2024, 12, 0, 5), "/c/abc.png", pngBytes(),
         "Team_Ann_01_01_2024_12_00_05.png"},
        {"one in the morning", "Team", "Ann", at(1, 1, 2024, 1, 0, 0), "/c/abc.png", pngBytes(),
         "Team_Ann_01_01_2024_01_00_00.png"},
        {"unknown bytes keep .file", "Team", "Ann", at(5, 3, 2025, 14, 7, 9), "/c/abc.file",
         QByteArray("\x01\x02\x03\x04\x05", 5), "Team_Ann_05_03_2025_02_07_09.file"},
        {"short file examined whole", "Team", "Ann", at(5, 3, 2025, 14, 7, 9), "/c/abc.message", kPdf.left(5),
         "Team_Ann_05_03_2025_02_07_09.pdf"},
        {"separators and controls removed", "Te/am\\", "A/nn\n\t\u202E", at(5, 3, 2025, 14, 7, 9), "/c/abc.png",
         pngBytes(), "Team_Ann_05_03_2025_02_07_09.png"},
        {"a name that is only separators counts as none", "Room", "//", at(5, 3, 2025, 14, 7, 9), "/c/abc.png",
         pngBytes(), "Room_05_03_2025_02_07_09.png"},
        {"dot-dot stays inside one name", "..", "..", at(5, 3, 2025, 14, 7, 9), "/c/abc.png", pngBytes(),
         ".._.._05_03_2025_02_07_09.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = helper::fileName(c.room, c.sender, c.time, c.cached, c.bytes);
        EXPECT_EQ(name, c.expected);
        // Checked on every row: the result has to stay a single path component, so that a room or
        // sender name cannot choose a folder.
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_FALSE(name.contains(QLatin1Char('\\')));
    }
}

// Our guess from the leading bytes agrees with file(1) on the same bytes.
TEST(MediaPreviewFileName, TheTypeFromLeadingBytesAgreesWithFile)
{
    const QString file = QStandardPaths::findExecutable(QStringLiteral("file"));
    if (file.isEmpty())
        GTEST_SKIP() << "file(1) is not installed";
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The length is passed because the data holds zero bytes; built from the literal alone, the
    // array would end at the first of them, after seven bytes.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                   "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                   43);
    for (const Case &c : {Case{"png", pngBytes()}, Case{"jpeg", jpegBytes()}, Case{"pdf", kPdf}, Case{"gif", gif}}) {
        SCOPED_TRACE(c.name);
        // All four kinds are written under one name whose ending tells nothing, so the helper has
        // to go by the bytes.
        const QString path = dir.filePath(QStringLiteral("x.file"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.bytes);
        // Closing flushes the buffer; otherwise the other process could read an empty file.
        out.close();
        QProcess process;
        process.start(file, {QStringLiteral("--brief"), QStringLiteral("--mime-type"), path});
        ASSERT_TRUE(process.waitForFinished(10000));
        const QString mime = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        // The extension doubles as the MIME subtype, so "png" is compared as image/png and "pdf"
        // as application/pdf. This needs "jpeg" from the helper, as "jpg" would match neither
        // form.
        EXPECT_EQ(QStringLiteral("image/") + helper::extensionByFile(path, c.bytes) == mime
                      || QStringLiteral("application/") + helper::extensionByFile(path, c.bytes) == mime,
                  true)
            << mime.toStdString() << " vs " << helper::extensionByFile(path, c.bytes).toStdString();
    }
}

TEST(MediaPreviewClipboard, ImagesGoAsImageDataEverythingElseAsAFileReference)
{
    struct Case {
        const char *what;
        QString path;
        QByteArray bytes;
        QString format; // empty: a file reference
    };
    // The name is matched without regard to case, so a.JPG is image/jpeg. With the ending .file
    // the bytes decide, and unknown bytes fall back to a file reference.
    const Case cases[] = {
        {"png by name", "/c/a.png", pngBytes(), "image/png"},
        {"jpg by name", "/c/a.JPG", jpegBytes(), "image/jpeg"},
        {"cached as .file, JPEG inside", "/c/a.file", jpegBytes(), "image/jpeg"},
        {"a PDF", "/c/a.pdf", kPdf, ""},
        {"a PDF cached as .file", "/c/a.file", kPdf, ""},
        {"unknown", "/c/a.file", QByteArray("\x01\x02", 2), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The data never reaches the clipboard, which would take ownership, so the test has to
        // delete it.
        std::unique_ptr<QMimeData> data(helper::clipboardData(c.path, c.bytes));
        if (c.format.isEmpty()) {
            // This has to stop the test on a mismatch, because first() on an empty list is not
            // allowed.
            ASSERT_EQ(data->urls().size(), 1);
            EXPECT_EQ(data->urls().first().toLocalFile(), c.path);
            EXPECT_FALSE(data->hasImage());
        } else {
            EXPECT_TRUE(data->hasFormat(c.format));
            // The original bytes are offered as they are, not encoded a second time.
            EXPECT_EQ(data->data(c.format), c.bytes);
            EXPECT_TRUE(data->hasImage());
            EXPECT_FALSE(data->hasUrls());
        }
    }
}

// An image whose header claims more pixels than the limit allows is not
// decoded: its bytes still go as they are, with no decoded pixels.
TEST(MediaPreviewClipboard, AHugeImageIsNotDecodedBeyondTheLimit)
{
    QImage image(3000, 3000, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The limit concerns decoded pixels, not the file: 3000 * 3000 * 4 is 36,000,000 bytes, over 8
    // MB and under 64 MB, while a one-colour PNG is far smaller.
    std::unique_ptr<QMimeData> data(helper::clipboardData("/c/big.png", bytes, 8));
    EXPECT_TRUE(data->hasFormat("image/png"));
    EXPECT_FALSE(data->hasImage());
    std::unique_ptr<QMimeData> allowed(helper::clipboardData("/c/big.png", bytes, 64));
    EXPECT_TRUE(allowed->hasImage());
}

} // namespace
