#pragma once

// Token logos named by manifests, jetton metadata and the token-info API
// come from anyone who publishes a token: they are loaded over https only
// (or from the application's own images), without cookies or credentials,
// without following redirects, and never larger than kMaxLogoBytes.

#include <HttpTransport.h>
#include <WalletHttpClients.h>

#include <Clock.h>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>

#include <chrono>
#include <memory>

namespace quelt::kestrom {

class TokenLogoLoader {
public:
    static constexpr std::chrono::milliseconds kTimeout{20000};

    explicit TokenLogoLoader(matrix::IHttpTransport &http, Clock &clock = Clock::system());

    // The image bytes. Throws std::invalid_argument for an address
    // safeLogoUrl refuses, WalletCoreError for a failed, refused or too
    // large answer (and for a carried image that is missing or too large).
    QCoro::Task<QByteArray> load(QString url);

private:
    WalletHttpClient m_http;
};

// An HTTP transport for logos: its own access manager, with no cookie jar
// to read from or write to and redirects left unfollowed.
class CredentialFreeTransport final : public matrix::IHttpTransport {
public:
    CredentialFreeTransport();
    ~CredentialFreeTransport() override;
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override;

private:
    QNetworkAccessManager m_manager;
    std::unique_ptr<matrix::QtHttpTransport> m_transport;
};

} // namespace quelt::kestrom
