#include "DiskCacheLimit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt {
namespace {

// A file of `size` bytes last used `minutesAgo` minutes ago.
QString makeFile(const QString &path, int size, int minutesAgo)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    file.flush();
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime);
    return QFileInfo(path).absoluteFilePath();
}

// Files used longest ago go first, across subfolders, until the folder fits;
// kept files stay however old; a touch makes a file the newest.
TEST(DiskCacheLimitTest, DropsTheLeastRecentlyUsedUntilTheFolderFits)
{
    QTemporaryDir dir;
    const QString oldest = makeFile(dir.filePath("a/oldest"), 100, 50);
    const QString older = makeFile(dir.filePath("b/older"), 100, 40);
    const QString kept = makeFile(dir.filePath("a/kept"), 100, 60);
    const QString touched = makeFile(dir.filePath("touched"), 100, 70);
    const QString newest = makeFile(dir.filePath("b/newest"), 100, 1);
    DiskCacheLimit::touch(touched);

    EXPECT_EQ(DiskCacheLimit::trim(dir.path(), 500), 0) << "a folder within its limit stays whole";
    EXPECT_EQ(DiskCacheLimit::trim(dir.path(), -1), 0) << "no limit";
    EXPECT_EQ(DiskCacheLimit::trim(dir.path(), 300, {kept}), 200);
    EXPECT_FALSE(QFile::exists(oldest));
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(touched));
    EXPECT_TRUE(QFile::exists(newest));

    EXPECT_EQ(DiskCacheLimit::trim(dir.path(), 0), 300) << "a limit of nothing empties the folder";
}

} // namespace
} // namespace quelt
