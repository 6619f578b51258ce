// A file sent from disk to a homeserver that takes it slowly, or stops
// taking it: a transfer that keeps moving outlasts any one request's time
// limit, one that stalls ends with a time-out, and at either pace the
// program holds no more than a small part of the file in memory.

#include "FakeTransport.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "PeakMemory.h"
#include "TaskRunner.h"

#include <Clock.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quelt::matrix;
using namespace std::chrono_literals;
using quelt::matrix::test::FakeReply;
using quelt::matrix::test::runTask;

namespace {

// Takes one upload at a time, reading `perTick` bytes of its body every
// 20 ms (nothing at all when zero), and answers once the whole body came.
class PacedUploadServer : public QObject {
public:
    explicit PacedUploadServer(qint64 perTick) : m_perTick(perTick)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                take(socket);
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    qint64 received() const { return m_received; }

private:
    void take(QTcpSocket *socket)
    {
        // Unread bytes stay in the kernel: the sender is held back.
        socket->setReadBufferSize(64 * 1024);
        auto *tick = new QTimer(socket);
        auto header = std::make_shared<QByteArray>();
        auto left = std::make_shared<qint64>(-1);
        QObject::connect(tick, &QTimer::timeout, socket, [this, socket, header, left] {
            if (*left < 0) {
                *header += socket->read(64 * 1024);
                const qsizetype end = header->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                for (const QByteArray &line : header->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        *left = line.mid(15).trimmed().toLongLong();
                const qint64 already = header->size() - (end + 4);
                m_received += already;
                *left -= already;
            }
            if (m_perTick > 0 && *left > 0) {
                const QByteArray piece = socket->read(std::min(*left, m_perTick));
                m_received += piece.size();
                *left -= piece.size();
            }
            if (*left == 0) {
                *left = -2;
                const QByteArray body = R"({"content_uri":"mxc://example.org/up"})";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            }
        });
        tick->start(20);
    }

    QTcpServer m_server;
    qint64 m_perTick;
    qint64 m_received = 0;
};

// Sign-in, versions and media configuration answered here; the upload goes
// over Qt Network.
class SplitTransport final : public IHttpTransport {
public:
    std::unique_ptr<HttpReply> send(const HttpRequest &request) override
    {
        const QString path = request.url.path();
        auto canned = [](const QJsonObject &body) {
            auto reply = std::make_unique<FakeReply>();
            reply->finish(200, QJsonDocument(body).toJson());
            return reply;
        };
        if (path.endsWith(QLatin1String("/login")))
            return canned({{"user_id", "@me:example.org"}, {"access_token", "tok"}, {"device_id", "D"}});
        if (path == QLatin1String("/_matrix/client/versions"))
            return canned({{"versions", QJsonArray{"v1.11"}}});
        if (path.endsWith(QLatin1String("/media/config")))
            return canned({{"m.upload.size", 1024 * 1024 * 1024}});
        return m_network.send(request);
    }

private:
    QtHttpTransport m_network;
};

TEST(MediaUploadPace, ASlowUploadOutlastsTheRequestTimeLimitAndAStalledOneTimesOut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    constexpr qint64 kSize = 24ll * 1024 * 1024;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kSize));
    }
    struct Case {
        const char *what;
        qint64 perTick;
        bool sent;
    };
    // 24 MiB at 256 KiB each 20 ms: about two seconds, twice the request
    // time limit; nothing read: the kernel's buffers fill and nothing moves.
    const Case cases[] = {{"slow", 256 * 1024, true}, {"stalled", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PacedUploadServer server(c.perTick);
        SplitTransport transport;
        MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        config.requestTimeout = 1s;
        config.mediaUploadDeadline = 30s;
        config.mediaUploadIdle = 1500ms;
        MatrixClient client(config, transport, quelt::Clock::system());
        client.setHomeserver(server.url());
        runTask(client.loginWithPassword("me", "pw", "Quelt: test"));
        ASSERT_TRUE(quelt::test::PeakMemory::reset());
        const qint64 baseline = quelt::test::PeakMemory::currentBytes();
        const auto started = std::chrono::steady_clock::now();
        if (c.sent) {
            EXPECT_EQ(runTask(client.uploadFile(path, "large.bin", "application/octet-stream")),
                      "mxc://example.org/up");
            EXPECT_EQ(server.received(), kSize);
            EXPECT_GT(std::chrono::steady_clock::now() - started, 1s) << "not slow enough to show anything";
        } else {
            try {
                runTask(client.uploadFile(path, "large.bin", "application/octet-stream"));
                ADD_FAILURE() << "a stalled upload was taken";
            } catch (const MatrixException &error) {
                EXPECT_EQ(error.kind(), MatrixException::Kind::Timeout) << error.what();
            }
            EXPECT_LT(server.received(), kSize);
            EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "held to the deadline, not to idleness";
        }
        // What the server has not taken yet waits in the file, not in
        // memory (read ahead whole it would be the file's size). Under
        // AddressSanitizer freed buffers stay resident in its quarantine, so
        // the resident size tells what passed, not what is held.
        const qint64 growth = quelt::test::PeakMemory::peakBytes() - baseline;
#ifndef __SANITIZE_ADDRESS__
        EXPECT_LT(growth, kSize / 3) << growth / (1024 * 1024) << " MiB held for a file of " << kSize / (1024 * 1024)
                                     << " MiB";
#else
        Q_UNUSED(growth);
#endif
    }
}

} // namespace
