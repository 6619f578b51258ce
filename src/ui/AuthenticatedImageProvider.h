#pragma once

#include "IMediaAuthSource.h"

#include <QQuickAsyncImageProvider>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QQmlEngine;

namespace quelt {

// Loads pictures that may need the active account's session, such as the
// homeserver's authenticated media. Views ask for
// "image://<providerId>/<percent-encoded address>"; every hop (the address
// and each redirect it follows) is signed by the session's authorizer, which
// signs only requests to the homeserver's own origin. Downloads and decoding
// run on a thread of the provider's own.
class AuthenticatedImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr auto kProviderId = "quelt-media";
    static constexpr int kMaxRedirects = 5;

    explicit AuthenticatedImageProvider(std::shared_ptr<const IMediaAuthSource> source,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~AuthenticatedImageProvider() override;

    // Registers a provider under kProviderId; the engine takes ownership.
    static void install(QQmlEngine &engine, std::shared_ptr<const IMediaAuthSource> source);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    std::shared_ptr<const IMediaAuthSource> m_source;
    std::chrono::milliseconds m_timeout;
    QThread m_thread;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace quelt
