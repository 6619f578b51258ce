#pragma once

#include "ISearchServersService.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

class QNetworkReply;

namespace quelt {

namespace matrix {
class MatrixClient;
}

// ISearchServersService over its own HTTP client.
class SearchServersService final : public ISearchServersService {
public:
    // Uses the given client when there is one, else makes its own.
    explicit SearchServersService(QNetworkAccessManager *network = nullptr);
    ~SearchServersService() override;

    // The discovery document of the server at base; when the server has none
    // (it answers 404), base itself when it answers as a Matrix homeserver.
    QCoro::Task<std::optional<WellKnownInformation>> getWellknown(QUrl base) override;
    QCoro::Task<ServerLookup> lookup(QUrl base) override;
    void dispose() override;

    // The discovery address for a base: ".well-known/matrix/client" resolved
    // against it as a relative reference.
    static QUrl wellKnownUrl(const QUrl &base);
    // The reason a reply without an HTTP answer gives (a QNetworkReply error).
    static ServerLookupFailure failureOf(int networkError);
    // "HTTP 404", "HTTP 200 (text/html)".
    static QString answerText(int status, const QString &contentType);

private:
    QCoro::Task<ServerLookup> homeserverAt(QUrl base);

    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QPointer<QNetworkAccessManager> m_network;
    QList<QPointer<QNetworkReply>> m_inFlight;
    QList<QPointer<matrix::MatrixClient>> m_probes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_disposed = false;
};

} // namespace quelt
