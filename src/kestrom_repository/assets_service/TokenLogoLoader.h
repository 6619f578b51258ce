#pragma once

// Token logos named by manifests, jetton metadata and the token-info API
// come from anyone who publishes a token: they are loaded over https only
// (or from the application's own images), without cookies or credentials,
// without following redirects, never larger than kMaxLogoBytes, within
// kTimeout for the whole answer and kIdle between its bytes, and at most
// kMaxConcurrent at once (the others wait their turn).

#include <BoundedDownload.h>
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
    static constexpr std::chrono::milliseconds kIdle{10000};
    static constexpr int kMaxConcurrent = 4;

    explicit TokenLogoLoader(matrix::IHttpTransport &http, Clock &clock = Clock::system());

    // The image bytes. Throws std::invalid_argument for an address
    // safeLogoUrl refuses, WalletCoreError for a failed, refused or too
    // large answer (and for a carried image that is missing or too large).
    QCoro::Task<QByteArray> load(QString url);

    // Loads running now and waiting for a slot.
    int running() const { return m_queue.running(); }
    int waiting() const { return m_queue.waiting(); }

private:
    WalletHttpClient m_http;
    matrix::DownloadQueue m_queue{kMaxConcurrent};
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
