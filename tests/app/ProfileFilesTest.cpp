// The program's own files at start: the preferences file and the folders of
// its configuration, data and cache are the owner's only.
#include "ProfileFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther;

TEST(ProfileFilesTest, PreferencesAndTheProgramsFoldersAreTheOwnersOnly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The test's paths (QStandardPaths' test mode) lie under the home folder.
    qputenv("HOME", home.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Quelt"));
    QCoreApplication::setApplicationName(QStringLiteral("Quelt"));
    const QString preferences = QSettings().fileName();
    ASSERT_TRUE(preferences.startsWith(home.path())) << preferences.toStdString();
    // As an older build left them: made with the usual modes.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    for (const QString &folder : {data, cache, QFileInfo(preferences).absolutePath()}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
    }
    {
        QSettings settings;
        settings.setValue("some/key", 1);
    }
    QFile::setPermissions(preferences, QFileDevice::Permissions(0x6644));
    ASSERT_NE(QFileInfo(preferences).permissions() & kOthers, 0);

    quelt::keepProfilePrivate();
    for (const QString &path : {preferences, QFileInfo(preferences).absolutePath(), data, QFileInfo(data).absolutePath(),
                                cache, QFileInfo(cache).absolutePath()})
        EXPECT_EQ(QFileInfo(path).permissions() & kOthers, 0) << path.toStdString();
    // Written again, the preferences keep their mode.
    {
        QSettings settings;
        settings.setValue("some/key", 2);
    }
    EXPECT_EQ(QFileInfo(preferences).permissions() & kOthers, 0);
    EXPECT_EQ(QSettings().value("some/key").toInt(), 2);
}

} // namespace
