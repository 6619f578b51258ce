/*
 * Loads the image bytes of one logo address. An address that passes safeLogoUrl is read from the
 * application's resources if its scheme is qrc; otherwise the load waits for a turn in m_queue and
 * then fetches through m_http. A Slot ties the turn to the coroutine, and CredentialFreeTransport
 * is a transport without cookies or redirects.
 */
#include "TokenLogoLoader.h"

#include "AssetsService.h"

#include <WalletCoreError.h>

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <stdexcept>

namespace quelt::kestrom {

namespace {

// Keeps no cookie and offers none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// A download slot held until it goes out of scope, however the load ends.
struct Slot {
    // Shared with the callback handed to the queue, which fills it in when the turn comes.
    std::shared_ptr<std::function<void()>> release = std::make_shared<std::function<void()>>();
    ~Slot()
    {
        // Still empty if the turn has not come; calling an empty std::function would throw.
        if (*release)
            (*release)();
    }
};

} // namespace

TokenLogoLoader::TokenLogoLoader(matrix::IHttpTransport &http, Clock &clock)
    : m_http(http, clock, WalletHttpOptions{kTimeout, kMaxLogoBytes, kIdle})
{
}

QCoro::Task<QByteArray> TokenLogoLoader::load(QString url)
{
    const std::optional<QString> safe = safeLogoUrl(url);
    if (!safe)
        throw std::invalid_argument("a token logo is loaded over https only");
    const QUrl address(*safe);
    if (address.scheme() == QLatin1String("qrc")) {
        // Qt opens resources by a ":" path: qrc:/a/b.png is read as :/a/b.png. This branch takes
        // no download slot.
        QFile file(QStringLiteral(":") + address.path());
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLogoBytes)
            throw walletcore::WalletCoreError("the carried logo is missing or too large");
        co_return file.readAll();
    }
    // Declared before the wait and the request, so a throw from get() gives the turn back too.
    Slot slot;
    auto granted = std::make_shared<QPromise<void>>();
    granted->start();
    QFuture<void> turn = granted->future();
    m_queue.run([granted, release = slot.release](std::function<void()> free) {
        *release = std::move(free);
        // Comes after the release is stored, so the load never continues without the means to free
        // its slot.
        granted->finish();
    });
    co_await turn;
    const WalletHttpAnswer answer = co_await m_http.get(address);
    co_return answer.body;
}

CredentialFreeTransport::CredentialFreeTransport()
{
    // The manager becomes the jar's owner; without this call it would use a jar that keeps
    // cookies.
    m_manager.setCookieJar(new NoCookies(&m_manager));
    // Qt 6 follows redirects by default.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_transport = std::make_unique<matrix::QtHttpTransport>(&m_manager);
}

CredentialFreeTransport::~CredentialFreeTransport() = default;

std::unique_ptr<matrix::HttpReply> CredentialFreeTransport::send(const matrix::HttpRequest &request)
{
    return m_transport->send(request);
}

} // namespace quelt::kestrom
