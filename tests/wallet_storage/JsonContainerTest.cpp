// JSON-file containers: what survives a restart, how damaged files are
// recovered, that a write interrupted at any step leaves a whole file, and
// that a failed write loses nothing.
#include "JsonContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quelt::json {
namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Runs the event loop until the container's changes are on disk (or a
// write failed).
bool settle(JsonContainer &container)
{
    QEventLoop loop;
    bool failed = false;
    QObject::connect(&container, &JsonContainer::written, &loop, [&](bool ok) {
        failed = !ok;
        if (!ok || !container.writePending())
            loop.quit();
    });
    // Guards against a hang only; the loop normally ends on the signal.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QCoreApplication::processEvents();
    if (container.writePending())
        loop.exec();
    return !failed && !container.writePending();
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Python's own JSON reader accepts the file and finds the expected object.
bool pythonReads(const QString &path, const QString &expectedKey)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                                 "sys.exit(0 if isinstance(d, dict) and sys.argv[2] in d else 1)"),
                  path, expectedKey});
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

TEST(JsonContainerTest, ContentSurvivesARestartInAPrivateFolderAndPythonReadsIt)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/wallet");
    const QJsonObject record{{QStringLiteral("name"), QStringLiteral("Ünïcode ✓ \"quoted\"")},
                             {QStringLiteral("amount"), 12.5}};
    {
        JsonContainerStore store(folder);
        JsonContainer &container = store.open(QStringLiteral("preferences_key"));
        EXPECT_EQ(&container, &store.open(QStringLiteral("preferences_key")));
        container.write(QStringLiteral("flag"), true);
        container.write(QStringLiteral("list"), QJsonArray{QStringLiteral("a"), 2, QJsonValue::Null});
        container.write(QStringLiteral("record"), record);
        container.write(QStringLiteral("gone"), 1);
        container.remove(QStringLiteral("gone"));
        // Visible at once, before any file write.
        EXPECT_EQ(container.read(QStringLiteral("record")).toObject(), record);
        EXPECT_TRUE(container.read(QStringLiteral("absent")).isNull());
        int writes = 0;
        QObject::connect(&container, &JsonContainer::written, [&](bool ok) { writes += ok ? 1 : 100; });
        EXPECT_TRUE(settle(container));
        EXPECT_EQ(writes, 1) << "all changes of one turn make one file write";
    }
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/preferences_key.gs")), 0600u);
    EXPECT_TRUE(pythonReads(folder + QStringLiteral("/preferences_key.gs"), QStringLiteral("record")));

    JsonContainerStore again(folder);
    JsonContainer &container = again.open(QStringLiteral("preferences_key"));
    EXPECT_EQ(container.read(QStringLiteral("flag")), QJsonValue(true));
    EXPECT_EQ(container.read(QStringLiteral("list")).toArray(), (QJsonArray{QStringLiteral("a"), 2, QJsonValue::Null}));
    EXPECT_EQ(container.read(QStringLiteral("record")).toObject(), record);
    EXPECT_TRUE(container.read(QStringLiteral("gone")).isNull());
    // Keys come back in the order they were first written.
    EXPECT_EQ(container.keys(), (QStringList{QStringLiteral("flag"), QStringLiteral("list"), QStringLiteral("record")}));
    EXPECT_EQ(container.values().at(2).toObject(), record);
}

// Changes made while a write runs on the worker are written after it, in
// order; the last content wins on disk.
TEST(JsonContainerTest, ChangesDuringABackgroundWriteFollowIt)
{
    QTemporaryDir folder;
    JsonContainerStore store(folder.path());
    JsonContainer &container = store.open(QStringLiteral("c"));
    container.write(QStringLiteral("big"), QString(500000, u'x'));
    container.write(QStringLiteral("v"), 1);
    QCoreApplication::processEvents(); // the first write starts
    container.write(QStringLiteral("v"), 2);
    QCoreApplication::processEvents();
    container.write(QStringLiteral("v"), 3);
    EXPECT_TRUE(settle(container));
    JsonContainerStore reopened(folder.path());
    EXPECT_EQ(reopened.open(QStringLiteral("c")).read(QStringLiteral("v")), QJsonValue(3));
}

TEST(JsonContainerTest, AHandEditedFileKeepsItsKeyOrder)
{
    QTemporaryDir folder;
    writeFile(folder.path() + QStringLiteral("/c.gs"),
              QByteArray(R"( { "z" : {"a":"x\"}","k":[1]}, "b":[1,{"c":2},"}"], "a\"q" : 3, "b" : 4 } )"));
    JsonContainerStore store(folder.path());
    JsonContainer &container = store.open(QStringLiteral("c"));
    EXPECT_EQ(container.keys(), (QStringList{QStringLiteral("z"), QStringLiteral("b"), QStringLiteral("a\"q")}));
    EXPECT_EQ(container.read(QStringLiteral("b")), QJsonValue(4));
    EXPECT_EQ(container.values().size(), 3);
}

TEST(JsonContainerTest, DamagedFilesFallBackToTheBackupOrStartEmpty)
{
    struct Case {
        const char *what;
        std::optional<QByteArray> main;
        std::optional<QByteArray> backup;
        QJsonValue expectedA; // value of key "a" after opening
    };
    const Case cases[] = {
        {"good main", QByteArray(R"({"a":1})"), QByteArray(R"({"a":0})"), 1},
        {"main cut short", QByteArray(R"({"a":1,"b":)"), QByteArray(R"({"a":2})"), 2},
        {"main empty", QByteArray(""), QByteArray(R"({"a":3})"), 3},
        {"main missing", std::nullopt, QByteArray(R"({"a":4})"), 4},
        {"main hand-edited to an array", QByteArray("[1,2]"), std::nullopt, QJsonValue::Null},
        {"main and backup not JSON", QByteArray("\xff\xfe garbage"), QByteArray("{{{"), QJsonValue::Null},
        {"main broken, backup blank", QByteArray("{"), QByteArray("  \n"), QJsonValue::Null},
        {"fresh folder", std::nullopt, std::nullopt, QJsonValue::Null},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString main = folder.path() + QStringLiteral("/c.gs");
        const QString backup = folder.path() + QStringLiteral("/c.bak");
        if (c.main)
            writeFile(main, *c.main);
        if (c.backup)
            writeFile(backup, *c.backup);
        JsonContainerStore store(folder.path());
        JsonContainer &container = store.open(QStringLiteral("c"));
        EXPECT_EQ(container.read(QStringLiteral("a")), c.expectedA);
        // Whatever was read is on disk in both files now, as whole JSON.
        const QByteArray expectedText = container.encoded();
        EXPECT_EQ(readFile(main), expectedText);
        if (c.main && readFile(main) == *c.main)
            continue; // a good main file is left as it is
        EXPECT_EQ(readFile(backup), expectedText);
    }
}

// A child process changes the container and is killed at a step of the file
// write; the file read afterwards holds the old or the new content.
TEST(JsonContainerTest, AWriteKilledAtAnyStepLeavesAWholeFile)
{
    struct Case {
        const char *killAt; // nullptr: the write completes
        int expected;       // value of "v" read afterwards
    };
    const Case cases[] = {{"aside", 1}, {"backup", 1}, {nullptr, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.killAt ? c.killAt : "not killed");
        QTemporaryDir folder;
        {
            JsonContainerStore store(folder.path());
            store.open(QStringLiteral("c")).write(QStringLiteral("v"), 1);
            store.flushAll();
        }
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            JsonContainerStore store(folder.path());
            JsonContainer &container = store.open(QStringLiteral("c"));
            // A large value, so that a torn write would show.
            container.write(QStringLiteral("padding"), QString(200000, u'x'));
            container.write(QStringLiteral("v"), 2);
            const QByteArray step = c.killAt ? QByteArray(c.killAt) : QByteArray();
            container.setWriteStepHook([step](const char *at) {
                if (step == at)
                    ::raise(SIGKILL);
            });
            container.flush();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(c.killAt != nullptr, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(pythonReads(folder.path() + QStringLiteral("/c.gs"), QStringLiteral("v")));
        JsonContainerStore store(folder.path());
        EXPECT_EQ(store.open(QStringLiteral("c")).read(QStringLiteral("v")), QJsonValue(c.expected));
    }
}

TEST(JsonContainerTest, AFailedWriteKeepsMemoryAndLandsWithTheNextChange)
{
    QTemporaryDir folder;
    JsonContainerStore store(folder.path());
    JsonContainer &container = store.open(QStringLiteral("c"));
    // A folder in place of the aside file makes the write fail.
    const QString aside = folder.path() + QStringLiteral("/c.gs.tmp");
    ASSERT_TRUE(QDir().mkpath(aside + QStringLiteral("/blocker")));
    container.write(QStringLiteral("first"), 1);
    EXPECT_FALSE(container.flush());
    EXPECT_EQ(container.read(QStringLiteral("first")), QJsonValue(1));
    EXPECT_EQ(readFile(folder.path() + QStringLiteral("/c.gs")), QByteArray("{}"));

    ASSERT_TRUE(QDir(aside).removeRecursively());
    container.write(QStringLiteral("second"), 2);
    EXPECT_TRUE(settle(container));
    JsonContainerStore reopened(folder.path() + QStringLiteral("/"));
    JsonContainer &again = reopened.open(QStringLiteral("c"));
    EXPECT_EQ(again.read(QStringLiteral("first")), QJsonValue(1));
    EXPECT_EQ(again.read(QStringLiteral("second")), QJsonValue(2));
}

} // namespace
} // namespace quelt::json
