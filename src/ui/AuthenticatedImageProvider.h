#pragma once

#include "IMediaAuthSource.h"

#include <BoundedDownload.h>

#include <QQuickAsyncImageProvider>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QQmlEngine;

namespace quelt {

// What the picture loader allows itself. A picture address comes from other
// users' events, so the server behind it may be hostile: it may answer
// without end, one byte a second, or announce gigabytes.
struct PictureLimits {
    // Bytes of one picture as sent (avatars and thumbnails are far smaller).
    qint64 maxBytes = 16ll * 1024 * 1024;
    std::chrono::milliseconds deadline{30'000};
    std::chrono::milliseconds idle{10'000};
    // Downloads at once; the others wait for a free one.
    int maxConcurrent = 4;
    // Memory the decoder may take for one picture, in megabytes.
    int allocationLimitMb = 64;
};

// Loads pictures that may need the active account's session, such as the
// homeserver's authenticated media. Views ask for
// "image://<providerId>/<percent-encoded address>". Only addresses on the
// homeserver's origin are loaded (the source's session names it, signed in
// or not): an address in someone's event must not make the program contact
// any other host and show it the viewer's network address. Every hop (the
// address and each redirect the homeserver answers with) is signed by the
// session's authorizer, which signs only requests to the homeserver's own
// origin. Every download is bounded by PictureLimits. Downloads and
// decoding run on a thread of the provider's own.
class AuthenticatedImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr auto kProviderId = "quelt-media";
    static constexpr int kMaxRedirects = 5;

    explicit AuthenticatedImageProvider(std::shared_ptr<const IMediaAuthSource> source, PictureLimits limits = {});
    ~AuthenticatedImageProvider() override;

    // Registers a provider under kProviderId; the engine takes ownership.
    static void install(QQmlEngine &engine, std::shared_ptr<const IMediaAuthSource> source);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    std::shared_ptr<const IMediaAuthSource> m_source;
    PictureLimits m_limits;
    QThread m_thread;
    QNetworkAccessManager *m_network = nullptr;
    // Used on m_thread only.
    std::shared_ptr<matrix::DownloadQueue> m_queue;
};

} // namespace quelt
