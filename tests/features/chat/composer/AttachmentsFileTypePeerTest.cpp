// The MIME types the composer sends files with, checked against an
// independent reader of file contents: file(1). Ours come from the name's
// extension; for files whose content matches their name both must agree
// (ours may be the more specific type, as text/csv is of text/plain).
#include <AttachmentFileBuilder.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt {
namespace {

// The picture is encoded in memory, so the sample list needs no fixture files. When Qt has no
// writer for the format the result is an empty array, which is why WebP is added only after a look
// at the supported formats.
QByteArray imageBytes(const char *format)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor(20, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// With --brief the answer is the type alone, without the path in front, and trimming drops the
// line end. An empty string means no answer came, and the caller then stops at its check that the
// type is valid.
QString fileSays(const QString &program, const QString &path)
{
    QProcess process;
    process.start(program, {QStringLiteral("--brief"), QStringLiteral("--mime-type"), path});
    // This is also false when the program could not be started at all, not only after the ten
    // seconds.
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(AttachmentFileTypes, FileAgreesWithOurMimeTypes)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("file"));
    if (program.isEmpty())
        GTEST_SKIP() << "file(1) is not installed (Debian package \"file\")";
    const QString python = QStringLiteral("/usr/bin/python3");
    QTemporaryDir dir;
    struct Sample {
        QString name;
        QByteArray bytes;
    };
    // Each sample's content has to fit its extension, because our side looks at the name and
    // file(1) at the bytes. A mismatch here would fail the comparison without any fault in the
    // builder.
    QList<Sample> samples{
        {QStringLiteral("photo.png"), imageBytes("PNG")},
        {QStringLiteral("photo.jpg"), imageBytes("JPEG")},
        {QStringLiteral("photo.jpeg"), imageBytes("JPEG")},
        {QStringLiteral("scan.bmp"), imageBytes("BMP")},
        // The smallest GIF: one white pixel.
        {QStringLiteral("dot.gif"), QByteArray::fromHex("47494638396101000100800000ffffff00000021f90401000000002c00000000"
                                                       "010001000002024401003b")},
        {QStringLiteral("report.pdf"), QByteArray("%PDF-1.4\n% report\n")},
        {QStringLiteral("notes.txt"), QByteArray("plain notes\n")},
        {QStringLiteral("page.html"), QByteArray("<!DOCTYPE html><html><body>hi</body></html>\n")},
        {QStringLiteral("logo.svg"),
         QByteArray("<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>\n")},
        {QStringLiteral("data.json"), QByteArray("{\"a\": [1, 2]}\n")},
        {QStringLiteral("table.csv"), QByteArray("a,b\n1,2\n")},
    };
    if (QImageWriter::supportedImageFormats().contains("webp"))
        samples << Sample{QStringLiteral("photo.webp"), imageBytes("WEBP")};
    // Each QFile is closed at the end of its round, so the bytes are on disk before another
    // process reads them.
    for (const Sample &sample : samples) {
        QFile file(dir.filePath(sample.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sample.bytes);
    }
    // Archives and sound written by Python's standard library.
    QStringList names;
    for (const Sample &sample : samples)
        names << sample.name;
    // Without Python the three names below are not added and the comparison covers the samples
    // alone.
    if (QFile::exists(python)) {
        QProcess process;
        // The script opens its files by relative name, so the working directory is what puts them
        // next to the samples.
        process.setWorkingDirectory(dir.path());
        process.start(python, {QStringLiteral("-c"), QStringLiteral(
            "import zipfile, gzip, wave\n"
            "with zipfile.ZipFile('bundle.zip', 'w') as z: z.writestr('x.txt', 'hello')\n"
            "open('notes.txt.gz', 'wb').write(gzip.compress(b'hello'))\n"
            "w = wave.open('beep.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)\n"
            "w.writeframes(b'\\0\\0' * 800); w.close()\n")});
        // This waits for the script's end, not its success. An archive it did not write shows up
        // below, where the missing path fails to build.
        ASSERT_TRUE(process.waitForFinished(10000));
        names << QStringLiteral("bundle.zip") << QStringLiteral("notes.txt.gz") << QStringLiteral("beep.wav");
    }

    const QMimeDatabase db;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        const auto built = buildLocalAttachment(path, std::nullopt);
        ASSERT_TRUE(built.has_value()) << name.toStdString();
        // Both names go through the same database, which resolves aliases, so two spellings of one
        // type compare equal.
        const QMimeType ours = db.mimeTypeForName(baseOf(*built).mimeType);
        const QString theirs = fileSays(program, path);
        const QMimeType theirType = db.mimeTypeForName(theirs);
        ASSERT_TRUE(ours.isValid()) << name.toStdString();
        ASSERT_TRUE(theirType.isValid()) << name.toStdString() << ": file(1) said " << theirs.toStdString();
        // The allowance goes one way. Ours may be text/csv where file(1) says text/plain, since
        // csv inherits from plain; ours as text/plain against text/csv would fail.
        EXPECT_TRUE(ours == theirType || ours.inherits(theirType.name()))
            << name.toStdString() << ": ours " << ours.name().toStdString() << ", file(1) " << theirs.toStdString();
    }
}

} // namespace
} // namespace quelt
