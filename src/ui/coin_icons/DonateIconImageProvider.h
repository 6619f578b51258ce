#pragma once

#include "MediaEndpoints.h"
#include "SessionAuthorizer.h"

#include <QQuickAsyncImageProvider>
#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class QQmlEngine;

namespace quelt {

namespace detail {
class DonateIconLoader;
}

// What the icon loader needs of the active account to read homeserver media:
// its media addresses and its request signer. The application sets both
// whenever the active account or its server's media version changes; read on
// the loader's thread.
class DonateMediaSource {
public:
    void set(std::optional<matrix::SessionAuthorizer> authorizer, matrix::MediaEndpoints endpoints)
    {
        std::lock_guard lock(m_mutex);
        m_authorizer = std::move(authorizer);
        m_endpoints = std::move(endpoints);
    }
    std::pair<std::optional<matrix::SessionAuthorizer>, matrix::MediaEndpoints> get() const
    {
        std::lock_guard lock(m_mutex);
        return {m_authorizer, m_endpoints};
    }

private:
    mutable std::mutex m_mutex;
    std::optional<matrix::SessionAuthorizer> m_authorizer;
    matrix::MediaEndpoints m_endpoints;
};

// Loads coin pictures (of donations and of the wallet's coins), once per
// address however many views show one: a finished picture is kept for the
// life of the provider and a failure for five minutes, both handed to every
// later request, and requests for an address already on its way wait for
// that one download.
//
// Web pictures go out without any token and only over https (redirects
// too); homeserver media are signed by the session's authorizer, which signs
// only the homeserver's own origin. A download stops at kMaxBytes, at the
// time-out given (the whole transfer) or after ten seconds without a byte,
// and at most kMaxConcurrent run at once. Pictures
// are kept at most kMaxSide pixels wide and high.
class DonateIconImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr auto kProviderId = "quelt-donate-icon";
    static constexpr qint64 kMaxBytes = 1024 * 1024;
    static constexpr int kMaxSide = 128;
    static constexpr int kMaxRedirects = 5;
    static constexpr int kMaxKept = 512;
    // Downloads at once; the others wait their turn.
    static constexpr int kMaxConcurrent = 4;

    explicit DonateIconImageProvider(std::shared_ptr<const DonateMediaSource> media,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~DonateIconImageProvider() override;

    // Where a picture comes from: an https address, or an mxc address of
    // the active account's homeserver.
    enum class Origin { Web, Media };

    // Registers a provider under kProviderId; the engine takes ownership.
    static void install(QQmlEngine &engine, std::shared_ptr<const DonateMediaSource> media);
    // The part of the "image://" address after the provider id; `vector`
    // for a drawing.
    static QString requestId(Origin origin, bool vector, const QString &address);
    // What an image element loads to show that picture through the loader.
    static QString imageSource(Origin origin, bool vector, const QString &address);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // Downloads started so far (for tests and diagnostics).
    int downloadsStarted() const;

private:
    QThread m_thread;
    detail::DonateIconLoader *m_loader = nullptr;
};

} // namespace quelt
