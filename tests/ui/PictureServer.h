#pragma once

#include <QBuffer>
#include <QColor>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QImage>
#include <QList>
#include <QUrl>

namespace quelt::test {

inline QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// A loopback HTTP server that serves a picture and remembers the
// authorization header of every request.
class PictureServer {
public:
    explicit PictureServer(QColor color)
    {
        m_server.route(QStringLiteral("/picture"), [this, color](const QHttpServerRequest &request) {
            m_authorizations.append(request.value("authorization"));
            return QHttpServerResponse("image/png", pngOf(QSize(64, 32), color));
        });
        // A server's prepared thumbnail, far larger than an avatar.
        m_server.route(QStringLiteral("/large"), [this, color](const QHttpServerRequest &request) {
            m_authorizations.append(request.value("authorization"));
            return QHttpServerResponse("image/png", pngOf(QSize(800, 600), color));
        });
        m_server.route(QStringLiteral("/missing"), [this](const QHttpServerRequest &request) {
            m_authorizations.append(request.value("authorization"));
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        m_server.route(QStringLiteral("/moved"), [this](const QHttpServerRequest &request) {
            m_authorizations.append(request.value("authorization"));
            QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
            response.setHeader("Location", m_redirectTarget.toEncoded());
            return response;
        });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    void redirectTo(const QUrl &target) { m_redirectTarget = target; }
    const QList<QByteArray> &authorizations() const { return m_authorizations; }
    quint16 port() const { return m_port; }

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    QUrl m_redirectTarget;
    QList<QByteArray> m_authorizations;
};

} // namespace quelt::test
