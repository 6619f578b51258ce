#include <FileUtils.h>
#include <S.h>

#include "QtPrinters.h"
#include "FileSizes.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

TEST(FileUtilsTest, SizeTexts)
{
    S::load(QStringLiteral("en"));
    const std::pair<qint64, const char *> cases[] = {
        {-5, "0 bytes"},
        {0, "0 bytes"},
        {1, "1 byte"},
        {36, "36 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {10188, "9.9 KB"},
        {10189, "10 KB"},
        {300'000, "293 KB"},
        // Rounding up to 1024 of a unit reads as one of the next.
        {1'048'063, "1023 KB"},
        {1'048'064, "1 MB"},
        {1'468'006, "1.4 MB"},
        {10'485'760, "10 MB"},
        {1'073'741'823, "1 GB"},
        {5LL * 1'073'741'824, "5 GB"},
        {3000LL * 1'073'741'824, "3000 GB"},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(texts::FileSizes::sizeInHumanReadableString(bytes), QString::fromUtf8(expected)) << bytes;
}

TEST(FileUtilsTest, SizeTextsTakeTheLanguagesUnitsSeparatorAndPlurals)
{
    struct Restore {
        ~Restore() { S::load(QStringLiteral("en")); }
    } restore;
    const struct {
        const char *locale;
        qint64 bytes;
        const char *expected;
    } cases[] = {
        {"de", 1536, "1,5 KB"},
        {"de", 1, "1 Byte"},
        {"fr", 1'468'006, "1,4 Mo"},
        {"fr", 36, "36 octets"},
        {"ru", 1, "1 байт"},
        {"ru", 3, "3 байта"},
        {"ru", 5, "5 байт"},
        {"ru", 300'000, "293 КБ"},
        {"sr", 22, "22 бајта"},
        {"sr", 25, "25 бајтова"},
        {"id", 1, "1 byte"},
        {"pt", 5LL * 1'073'741'824, "5 GB"},
    };
    for (const auto &c : cases) {
        S::load(QString::fromLatin1(c.locale));
        EXPECT_EQ(texts::FileSizes::sizeInHumanReadableString(c.bytes), QString::fromUtf8(c.expected))
            << c.locale << " " << c.bytes;
    }
}

TEST(FileUtilsTest, Extensions)
{
    const std::pair<const char *, std::optional<const char *>> cases[] = {
        {"photo.JPG", "JPG"},
        {"archive.tar.gz", "gz"},
        {"/home/u/docs/report.pdf", "pdf"},
        {"C:\\Users\\u\\clip.mp4", "mp4"},
        {"name.", std::nullopt},
        {"README", std::nullopt},
        {".bashrc", std::nullopt},
        {"dir.with.dots/file", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[path, expected] : cases) {
        const auto got = FileUtils::getExtension(QString::fromUtf8(path));
        if (expected)
            EXPECT_EQ(got, std::optional<QString>(QString::fromUtf8(*expected))) << path;
        else
            EXPECT_EQ(got, std::nullopt) << path;
    }
}

TEST(FileUtilsTest, RemovesDangerousCharacters)
{
    const std::pair<const char *, const char *> cases[] = {
        {"report (final) [v2].pdf", "report (final) [v2].pdf"},
        {"a/b\\c\"d=e@f.txt", "abcdef.txt"},
        {"Отчёт_2024 ✓.docx", "Отчёт_2024 .docx"},
        {"fun 😀 pic.png", "fun  pic.png"},
        {"keep{}|+%#:;^'`~<>$&.,!?*_-", "keep{}|+%#:;^'`~<>$&.,!?*_-"},
        {"tab\there", "tab\there"},
        {"ctrl\x01\x7f.txt", "ctrl.txt"},
        {"日本語ファイル.txt", "日本語ファイル.txt"},
        {"١٢٣.txt", ".txt"},
    };
    for (const auto &[in, expected] : cases)
        EXPECT_EQ(FileUtils::removeDangerousCharacters(QString::fromUtf8(in)), QString::fromUtf8(expected)) << in;
}

} // namespace
} // namespace quelt
