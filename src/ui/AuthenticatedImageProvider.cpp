#include "AuthenticatedImageProvider.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

namespace quelt {
namespace detail {

// One picture, living on the provider's network thread. It follows
// redirects itself so that it decides for every hop whether the token may
// go along, and waits for a free download slot before each hop.
class MediaFetch : public QObject {
    Q_OBJECT
public:
    MediaFetch(QNetworkAccessManager *network, std::shared_ptr<matrix::DownloadQueue> queue, QUrl url,
               std::optional<matrix::SessionAuthorizer> authorizer, QSize requestedSize, PictureLimits limits)
        : m_network(network)
        , m_queue(std::move(queue))
        , m_url(std::move(url))
        , m_authorizer(std::move(authorizer))
        , m_requestedSize(requestedSize)
        , m_limits(limits)
    {
    }
    ~MediaFetch() override { releaseSlot(); }

    void start() { get(m_url, 0); }

    void abort()
    {
        m_aborted = true;
        if (m_download)
            m_download->abort();
    }

signals:
    void done(const QImage &image, const QString &error);

private:
    void finish(const QImage &image, const QString &error)
    {
        releaseSlot();
        emit done(image, error);
        deleteLater();
    }

    void releaseSlot()
    {
        if (m_release) {
            auto release = std::move(m_release);
            m_release = nullptr;
            release();
        }
    }

    void get(const QUrl &url, int redirects)
    {
        QPointer<MediaFetch> self(this);
        m_queue->run([self, url, redirects](std::function<void()> release) {
            if (!self) {
                release();
                return;
            }
            self->m_release = std::move(release);
            self->send(url, redirects);
        });
    }

    void send(const QUrl &url, int redirects)
    {
        if (m_aborted) {
            finish({}, QStringLiteral("cancelled"));
            return;
        }
        QNetworkRequest request(url);
        if (m_authorizer)
            m_authorizer->authorize(request);
        matrix::DownloadLimits limits;
        limits.maxBytes = m_limits.maxBytes;
        limits.deadline = m_limits.deadline;
        limits.idle = m_limits.idle;
        m_download = new matrix::BoundedDownload(m_network, request, limits, nullptr, this);
        connect(m_download, &matrix::BoundedDownload::finished, this, [this, url, redirects] {
            matrix::BoundedDownload *download = m_download;
            m_download = nullptr;
            download->deleteLater();
            releaseSlot();
            if (download->outcome() != matrix::BoundedDownload::Outcome::Done) {
                finish({}, download->errorString());
                return;
            }
            const int status = download->status();
            if (status >= 300 && status < 400 && download->redirectTarget().isValid()) {
                followRedirect(url, download->redirectTarget(), redirects);
                return;
            }
            if (status < 200 || status >= 300) {
                finish({}, QStringLiteral("the server answered %1").arg(status));
                return;
            }
            decode(download->body());
        });
        m_download->start();
    }

    void followRedirect(const QUrl &from, const QUrl &to, int redirects)
    {
        if (redirects >= AuthenticatedImageProvider::kMaxRedirects) {
            finish({}, QStringLiteral("too many redirects"));
            return;
        }
        if (!matrix::isAcceptableRedirect(from, to)) {
            finish({}, QStringLiteral("refused redirect"));
            return;
        }
        get(to, redirects + 1);
    }

    void decode(QByteArray data)
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // A few kilobytes can announce a picture of gigapixels.
        reader.setAllocationLimit(m_limits.allocationLimitMb);
        const QSize size = reader.size();
        if (m_requestedSize.isValid() && !m_requestedSize.isEmpty() && size.isValid()
            && (size.width() > m_requestedSize.width() || size.height() > m_requestedSize.height())) {
            // Cover the requested box, as the avatar is cropped to it.
            reader.setScaledSize(size.scaled(m_requestedSize, Qt::KeepAspectRatioByExpanding));
        }
        const QImage image = reader.read();
        if (image.isNull())
            finish({}, reader.errorString());
        else
            finish(image, {});
    }

    QNetworkAccessManager *m_network;
    std::shared_ptr<matrix::DownloadQueue> m_queue;
    QUrl m_url;
    std::optional<matrix::SessionAuthorizer> m_authorizer;
    QSize m_requestedSize;
    PictureLimits m_limits;
    QPointer<matrix::BoundedDownload> m_download;
    std::function<void()> m_release;
    bool m_aborted = false;
};

class AuthenticatedImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    explicit AuthenticatedImageResponse(MediaFetch *fetch)
    {
        connect(fetch, &MediaFetch::done, this, &AuthenticatedImageResponse::complete, Qt::QueuedConnection);
        connect(this, &AuthenticatedImageResponse::cancelRequested, fetch, &MediaFetch::abort,
                Qt::QueuedConnection);
        QMetaObject::invokeMethod(fetch, &MediaFetch::start, Qt::QueuedConnection);
    }

    explicit AuthenticatedImageResponse(const QString &error)
    {
        QMetaObject::invokeMethod(this, [this, error] { complete({}, error); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    void cancel() override { emit cancelRequested(); }

signals:
    void cancelRequested();

private:
    void complete(const QImage &image, const QString &error)
    {
        m_image = image;
        m_error = error;
        emit finished();
    }

    QImage m_image;
    QString m_error;
};

} // namespace detail

AuthenticatedImageProvider::AuthenticatedImageProvider(std::shared_ptr<const IMediaAuthSource> source,
                                                       PictureLimits limits)
    : m_source(std::move(source))
    , m_limits(limits)
    , m_queue(std::make_shared<matrix::DownloadQueue>(std::max(1, limits.maxConcurrent)))
{
    m_thread.setObjectName(QStringLiteral("quelt-media-images"));
    m_thread.start();
    m_network = new QNetworkAccessManager;
    m_network->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_network, &QObject::deleteLater);
}

AuthenticatedImageProvider::~AuthenticatedImageProvider()
{
    m_thread.quit();
    m_thread.wait();
}

void AuthenticatedImageProvider::install(QQmlEngine &engine, std::shared_ptr<const IMediaAuthSource> source)
{
    engine.addImageProvider(QString::fromLatin1(kProviderId), new AuthenticatedImageProvider(std::move(source)));
}

QQuickImageResponse *AuthenticatedImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    const QUrl url(QUrl::fromPercentEncoding(id.toUtf8()), QUrl::StrictMode);
    // Only web addresses: a picture address comes from other users' events
    // and must not make the program read local files.
    const bool web = url.isValid() && !url.host().isEmpty()
        && (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
            || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0);
    if (!web)
        return new detail::AuthenticatedImageResponse(QStringLiteral("not a web address"));
    std::optional<matrix::SessionAuthorizer> authorizer = m_source ? m_source->mediaAuthorizer() : std::nullopt;
    if (!authorizer || !matrix::isSameOrigin(url, authorizer->homeserver()))
        return new detail::AuthenticatedImageResponse(QStringLiteral("not an address of the homeserver"));
    auto *fetch = new detail::MediaFetch(m_network, m_queue, url, std::move(authorizer), requestedSize, m_limits);
    fetch->moveToThread(&m_thread);
    return new detail::AuthenticatedImageResponse(fetch);
}

} // namespace quelt

#include "AuthenticatedImageProvider.moc"
