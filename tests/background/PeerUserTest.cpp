// A host socket opened by another user (someone who took the name first) is
// refused, even though that host would answer correctly.

#include "BackgroundHostApi.h"
#include "LocalSocketMessenger.h"
#include "PlatformException.h"

#include <Await.h>
#include <FakeClock.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace quelt;
using namespace quelt::background;
using quelt::test::await;

namespace {

// A host that answers every request with [BooleanValue(true)].
const char *const hostScript = R"(
import os, socket, struct, sys, threading
path = sys.argv[1]
# Ends with the test that started it: runuser stands between us, so a kill
# of the process the test knows would leave this one running.
def watch_parent():
    while os.read(0, 4096):
        pass
    os._exit(0)
threading.Thread(target=watch_parent, daemon=True).start()
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
os.chmod(path, 0o777)
server.listen(4)
print("ready", os.getpid(), flush=True)
while True:
    connection, _ = server.accept()
    try:
        while True:
            header = connection.recv(4, socket.MSG_WAITALL)
            if len(header) < 4:
                break
            body = connection.recv(struct.unpack("<I", header)[0], socket.MSG_WAITALL)
            reply = b"\x02" + body[1:5] + b"\x01" + bytes.fromhex("0c01810c0101")
            connection.sendall(struct.pack("<I", len(reply)) + reply)
    except OSError:
        pass
    connection.close()
)";

class PeerUserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run a host as another user";
        runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        if (runuser.isEmpty())
            GTEST_SKIP() << "runuser is not available";
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        path = QDir(dir.path()).filePath(QStringLiteral("h"));
    }

    void TearDown() override
    {
        if (host.state() == QProcess::NotRunning)
            return;
        // Closing its input ends the host itself; runuser follows it.
        host.closeWriteChannel();
        EXPECT_TRUE(endsWithin(hostPid, 5000)) << "the host outlived its test";
        if (!host.waitForFinished(5000)) {
            host.kill();
            host.waitForFinished(5000);
        }
    }

    // Waits for a process that is not our child, by its descriptor.
    static bool endsWithin(pid_t pid, int milliseconds)
    {
        if (pid <= 0)
            return true;
        const int fd = int(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            return errno == ESRCH;
        pollfd wait{fd, POLLIN, 0};
        const bool ended = poll(&wait, 1, milliseconds) == 1;
        close(fd);
        return ended;
    }

    // Starts the host as `user` and waits until it listens.
    bool startHost(const QString &user)
    {
        host.start(runuser, {QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                             QStringLiteral("-c"), QString::fromUtf8(hostScript), path});
        if (!host.waitForStarted(10000) || !host.waitForReadyRead(10000))
            return false;
        QByteArray output = host.readAllStandardOutput();
        while (!output.contains('\n') && host.waitForReadyRead(10000))
            output += host.readAllStandardOutput();
        const QList<QByteArray> line = output.trimmed().split(' ');
        if (line.size() != 2 || line.at(0) != "ready") {
            ADD_FAILURE() << "the host said: " << output.toStdString() << host.readAllStandardError().toStdString();
            return false;
        }
        hostPid = pid_t(line.at(1).toInt());
        return hostPid > 0;
    }

    QString runuser;
    // Under /tmp, which the other user can always reach.
    QTemporaryDir dir{QStringLiteral("/tmp/quelt-peer-XXXXXX")};
    QString path;
    QProcess host;
    pid_t hostPid = 0;
    FakeClock clock;
};

TEST_F(PeerUserTest, AHostRunningAsAnotherUserIsRefused)
{
    ASSERT_TRUE(startHost(QStringLiteral("nobody")));
    LocalSocketMessenger messenger(path, clock);
    BackgroundHostApi api(messenger);
    try {
        await(api.isOpen());
        ADD_FAILURE() << "a host of another user was trusted";
    } catch (const PlatformException &error) {
        EXPECT_EQ(error.code(), QStringLiteral("channel-error"));
    }
    EXPECT_FALSE(messenger.isConnected());
}

TEST_F(PeerUserTest, TheSameHostRunningAsTheUserIsAnswered)
{
    ASSERT_TRUE(startHost(QStringLiteral("root")));
    LocalSocketMessenger messenger(path, clock);
    BackgroundHostApi api(messenger);
    EXPECT_EQ(await(api.isOpen()), BooleanValue{true});
}

} // namespace
