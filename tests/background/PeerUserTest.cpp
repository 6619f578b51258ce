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

#include <unistd.h>

using namespace quelt;
using namespace quelt::background;
using quelt::test::await;

namespace {

// A host that answers every request with [BooleanValue(true)].
const char *const hostScript = R"(
import os, socket, struct, sys
path = sys.argv[1]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
os.chmod(path, 0o777)
server.listen(4)
print("ready", flush=True)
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
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
    }

    // Starts the host as `user` and waits until it listens.
    bool startHost(const QString &user)
    {
        host.start(runuser, {QStringLiteral("-u"), user, QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                             QStringLiteral("-c"), QString::fromUtf8(hostScript), path});
        return host.waitForStarted(10000) && host.waitForReadyRead(10000) &&
               host.readAllStandardOutput().startsWith("ready");
    }

    QString runuser;
    // Under /tmp, which the other user can always reach.
    QTemporaryDir dir{QStringLiteral("/tmp/quelt-peer-XXXXXX")};
    QString path;
    QProcess host;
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
