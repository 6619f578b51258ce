// Memory and time of streaming a large attachment to disk: plain and
// encrypted files of 64 and 256 MiB, served by a separate process (Python's
// http.server, so its buffers are not counted here) and fetched through the
// client into the cache folder. Prints the peak resident memory above the
// start of each download, the throughput, and the longest time the client's
// thread (the interface thread in the program) went without running its
// event loop.
//
//   quelt-media-download-bench [port (31750)]

#include "Aes.h"
#include "FakeTransport.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "TaskRunner.h"
#include "e2ee/EncryptedFile.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Sign-in, versions and media configuration answered here; media goes over
// Qt Network to the file server.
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
            return canned({{"m.upload.size", 1024.0 * 1024 * 1024}});
        return m_network.send(request);
    }

private:
    QtHttpTransport m_network;
};

// Writes `size` bytes of a repeated random block into `plainPath` and their
// encryption into `sealedPath`, never holding either whole.
EncryptedFile writeFiles(const QString &plainPath, const QString &sealedPath, qint64 size)
{
    EncryptedFile file = EncryptedFile::encrypt(QByteArray("x")).file;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
    QFile plain(plainPath), sealed(sealedPath);
    plain.open(QIODevice::WriteOnly);
    sealed.open(QIODevice::WriteOnly);
    quelt::crypto::AesCtrStream cipher(file.key, file.iv);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 at = 0; at < size; at += block.size()) {
        plain.write(block);
        const QByteArray out = cipher.update(block);
        hash.addData(out);
        sealed.write(out);
    }
    file.sha256 = hash.result();
    return file;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int port = argc > 1 ? QByteArray(argv[1]).toInt() : 31750;
    QTemporaryDir root;
    const QString media = root.filePath("files/_matrix/client/v1/media/download/example.org");
    QDir().mkpath(media);
    QDir().mkpath(root.filePath("cache"));

    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("/usr/bin/python3", {"-u", "-m", "http.server", QString::number(port), "--bind", "127.0.0.1",
                                      "--directory", root.filePath("files")});
    if (!server.waitForStarted(10'000) || !server.waitForReadyRead(10'000)) {
        std::fprintf(stderr, "the file server did not start\n");
        return 1;
    }
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    SplitTransport transport;
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    MatrixClient client(config, transport, quelt::Clock::system());
    client.setHomeserver(base);
    runTask(client.loginWithPassword("me", "pw", "Quelt: bench"));

    // The longest gap between ticks of a 5 ms timer: what a window would
    // have frozen for.
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceTick.restart());
    });
    ticker.start(5);

    std::printf("%-10s %9s %14s %12s %14s\n", "kind", "MiB", "peak +MiB", "MiB/s", "longest stall ms");
    for (const qint64 mib : {64, 256}) {
        const QString plainName = QStringLiteral("plain%1").arg(mib);
        const QString sealedName = QStringLiteral("sealed%1").arg(mib);
        const EncryptedFile sealed =
            writeFiles(QDir(media).filePath(plainName), QDir(media).filePath(sealedName), mib * 1024 * 1024);
        for (const bool encrypted : {false, true}) {
            QJsonObject content{{"msgtype", "m.file"}, {"body", "f.bin"}};
            if (encrypted) {
                EncryptedFile file = sealed;
                file.url = "mxc://example.org/" + sealedName;
                content.insert("file", file.toJson());
            } else {
                content.insert("url", "mxc://example.org/" + plainName);
            }
            const QString target = root.filePath("cache/" + (encrypted ? sealedName : plainName) + ".bin");
            resetPeak();
            const qint64 before = statusField("VmRSS:");
            QElapsedTimer clock;
            clock.start();
            sinceTick.start();
            longestGapMs = 0;
            const qint64 written = runTask(client.downloadEventMediaToFile(content, false, target));
            const double seconds = clock.nsecsElapsed() / 1e9;
            const qint64 peak = statusField("VmHWM:") - before;
            std::printf("%-10s %9lld %14.1f %12.0f %14lld%s\n", encrypted ? "encrypted" : "plain", (long long)mib,
                        peak / 1048576.0, written / 1048576.0 / seconds, (long long)longestGapMs,
                        written == mib * 1024 * 1024 ? "" : "  (wrong size)");
            QFile::remove(target);
        }
    }
    server.terminate();
    server.waitForFinished(5'000);
    return 0;
}
