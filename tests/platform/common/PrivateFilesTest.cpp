// Owner-only folders and files: made so, and tightened where an older build
// left them readable by others.
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace quelt;

namespace {

constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr auto kWide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther;

bool ownerOnly(const QString &path) { return !(QFileInfo(path).permissions() & kOthers); }

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(PrivateFilesTest, FoldersAreMadeOrTightenedForTheOwnerAlone)
{
    QTemporaryDir dir;
    const QString nested = dir.filePath("a/b/c");
    ASSERT_TRUE(PrivateFiles::makeDirectory(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(ownerOnly(nested));
    EXPECT_TRUE(QFileInfo(nested).permissions() & QFileDevice::ExeOwner) << "the owner can still enter it";

    const QString wide = dir.filePath("wide");
    ASSERT_TRUE(QDir().mkpath(wide));
    ASSERT_TRUE(QFile::setPermissions(wide, kWide | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    ASSERT_TRUE(PrivateFiles::makeDirectory(wide));
    EXPECT_TRUE(ownerOnly(wide));

    // A file where the folder should be: no folder, and a false answer.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(PrivateFiles::makeDirectory(dir.filePath("blocker/inside")));
    EXPECT_FALSE(PrivateFiles::makeDirectory(QString()));
}

TEST(PrivateFilesTest, FilesAreCreatedOwnerOnlyAndExistingOnesKeepTheirBytes)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        std::optional<QByteArray> existing; // nothing: no file before
    } cases[] = {{"new", std::nullopt}, {"existing", QByteArray("kept bytes")}, {"empty", QByteArray()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.existing) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.existing);
            file.close();
            ASSERT_TRUE(QFile::setPermissions(path, kWide));
            EXPECT_TRUE(PrivateFiles::restrictFile(path));
            ASSERT_TRUE(QFile::setPermissions(path, kWide));
        }
        EXPECT_TRUE(PrivateFiles::ensureFile(path));
        EXPECT_TRUE(ownerOnly(path));
        EXPECT_EQ(contents(path), c.existing.value_or(QByteArray()));
    }
    EXPECT_FALSE(PrivateFiles::restrictFile(dir.filePath("missing")));
    EXPECT_FALSE(PrivateFiles::ensureFile(dir.filePath("no/such/folder/file")));
}

} // namespace
