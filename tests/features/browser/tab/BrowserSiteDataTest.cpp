// The tabs' engine as the program is built with it, and where each
// account's site data lives.
#include "BrowserEngineLoader.h"
#include "BrowserSiteStorage.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt::browser;

// The library the first tab loads is built with everything that links the
// tab (the program, these tests): without it no page is ever shown.
TEST(BrowserSiteDataTest, TheBuildCarriesTheEngineLibraryTheFirstTabLoads)
{
    EXPECT_TRUE(QFile::exists(QStringLiteral(QUELT_BROWSER_ENGINE_DIR "/libquelt_browser_engine.so")))
        << "not built next to the program: " << QUELT_BROWSER_ENGINE_DIR;
    BrowserEngineLoader loader;
    loader.setAccount(QStringLiteral("@ann:example.org"));
    IBrowserEngine *engine = loader.engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(loader.loaded(), engine);
    EXPECT_FALSE(engine->hasProfile(QStringLiteral("ReruDeridiReroder"))) << "no profile before a tab asks";
}

TEST(BrowserSiteDataTest, EachAccountHasItsOwnFoldersAndASignOutRemovesThem)
{
    const QString ann = QStringLiteral("@ann:example.org");
    const QString bob = QStringLiteral("@bob:example.org");
    for (const QString &agent : knownBrowserUserAgents()) {
        const BrowserProfileFolders a = browserProfileFolders(ann, agent);
        const BrowserProfileFolders b = browserProfileFolders(bob, agent);
        EXPECT_NE(a.storageName, b.storageName) << agent.toStdString();
        EXPECT_NE(a.persistentPath, b.persistentPath);
        EXPECT_NE(a.cachePath, b.cachePath);
        EXPECT_FALSE(a.persistentPath.contains(QStringLiteral("ann"))) << "the folder names no user";
        EXPECT_EQ(a.storageName, browserProfileFolders(ann, agent).storageName) << "the same from one start to the next";
    }
    EXPECT_NE(browserProfileFolders(ann, QStringLiteral("PellarWalletBrowser")).storageName,
              browserProfileFolders(ann, QStringLiteral("ReruDeridiReroder")).storageName);

    const auto fill = [](const BrowserProfileFolders &folders) {
        for (const QString &path : {folders.persistentPath, folders.cachePath}) {
            QDir().mkpath(path + QStringLiteral("/Local Storage"));
            QFile file(path + QStringLiteral("/Local Storage/data"));
            file.open(QIODevice::WriteOnly);
            file.write("site data");
        }
    };
    const auto present = [](const BrowserProfileFolders &folders) {
        return QDir(folders.persistentPath).exists() || QDir(folders.cachePath).exists();
    };
    const QString open = QStringLiteral("ReruDeridiReroder");
    for (const QString &agent : knownBrowserUserAgents()) {
        fill(browserProfileFolders(ann, agent));
        fill(browserProfileFolders(bob, agent));
    }
    // Ann signs out with one of her profiles open in this process: the
    // others go now, the open one before it is opened again.
    forgetBrowserProfiles(ann, [&](const QString &agent) { return agent == open; });
    for (const QString &agent : knownBrowserUserAgents()) {
        EXPECT_EQ(present(browserProfileFolders(ann, agent)), agent == open) << agent.toStdString();
        EXPECT_TRUE(present(browserProfileFolders(bob, agent))) << "another account's data stays";
    }
    removeIfListed(browserProfileFolders(bob, open));
    EXPECT_TRUE(present(browserProfileFolders(bob, open)));
    removeIfListed(browserProfileFolders(ann, open));
    EXPECT_FALSE(present(browserProfileFolders(ann, open)));
    EXPECT_FALSE(QSettings().contains(browserWipeListKey())) << "nothing left to remove";

    // Opened again and filled: nothing removes it any more.
    fill(browserProfileFolders(ann, open));
    removeIfListed(browserProfileFolders(ann, open));
    EXPECT_TRUE(present(browserProfileFolders(ann, open)));
    for (const QString &agent : knownBrowserUserAgents())
        for (const QString &who : {ann, bob})
            removeBrowserProfileFolders(browserProfileFolders(who, agent));
}
