/*
 * Gives tests a real TLS endpoint whose replies they choose. start() has the openssl tool create a
 * key and certificate, loads them into the server, adds the certificate to the process's default
 * CA list and begins to listen. After that the event loop drives it: a finished handshake raises
 * the connection count, and incoming data leads to one reply and a close.
 */
#pragma once

// A small https server on loopback with a certificate made for the test
// and trusted by this process only: answers by path, counts connections.

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

namespace quelt::test {

class TestTlsServer {
public:
    struct Answer {
        QByteArray status = "200 OK";
        QByteArray body;
        // Complete header lines, each ending in "\r\n", because the blank line that ends the
        // headers is written right after them.
        QByteArray extraHeaders;
    };
    // Keyed by the request target as sent, query included; anything not listed gets a 404.
    QHash<QByteArray, Answer> answers;
    int connections = 0;

    // Listens on a loopback port the system picks (see port()).
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString key = m_dir.filePath("key.pem");
        const QString cert = m_dir.filePath("cert.pem");
        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        // "-nodes" leaves the key without a passphrase, so it can be loaded directly. The
        // alternative name carries the IP address that clients compare with the host they connect
        // to.
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                                  "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0)
            return false;
        QFile keyFile(key), certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return false;
        const QSslCertificate certificate(&certFile, QSsl::Pem);
        QSslConfiguration server = QSslConfiguration::defaultConfiguration();
        server.setLocalCertificate(certificate);
        server.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        m_server.setSslConfiguration(server);
        auto client = QSslConfiguration::defaultConfiguration();
        client.addCaCertificate(certificate);
        // Affects configurations taken from the default from now on, so start() belongs before the
        // client under test is set up.
        QSslConfiguration::setDefaultConfiguration(client);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection())) {
                ++connections;
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QSslSocket *socket)
    {
        const QByteArray request = socket->readAll();
        // "GET /a?b=1 HTTP/1.1" gives "/a?b=1"; a request without a space gives an empty path and
        // so normally the 404.
        const QByteArray path = request.split(' ').value(1);
        const Answer answer = answers.value(path, Answer{"404 Not Found", "missing", {}});
        socket->write("HTTP/1.1 " + answer.status + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                      "\r\nConnection: close\r\n" + answer.extraHeaders + "\r\n" + answer.body);
        // Closes only after the written reply has been sent.
        socket->disconnectFromHost();
    }

    QTemporaryDir m_dir;
    QSslServer m_server;
};

} // namespace quelt::test
