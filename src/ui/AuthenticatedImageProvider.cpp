#include "AuthenticatedImageProvider.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>

namespace quelt {
namespace detail {

// One download, living on the provider's network thread. It follows
// redirects itself so that it decides for every hop whether the token may
// go along.
class MediaFetch : public QObject {
    Q_OBJECT
public:
    MediaFetch(QNetworkAccessManager *network, QUrl url, std::optional<matrix::SessionAuthorizer> authorizer,
               QSize requestedSize, std::chrono::milliseconds timeout)
        : m_network(network)
        , m_url(std::move(url))
        , m_authorizer(std::move(authorizer))
        , m_requestedSize(requestedSize)
        , m_timeout(timeout)
    {
    }

    void start() { get(m_url, 0); }

    void abort()
    {
        m_aborted = true;
        if (m_reply)
            m_reply->abort();
    }

signals:
    void done(const QImage &image, const QString &error);

private:
    void finish(const QImage &image, const QString &error)
    {
        emit done(image, error);
        deleteLater();
    }

    void get(const QUrl &url, int redirects)
    {
        if (m_aborted) {
            finish({}, QStringLiteral("cancelled"));
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(int(m_timeout.count()));
        if (m_authorizer)
            m_authorizer->authorize(request);
        QNetworkReply *reply = m_network->get(request);
        m_reply = reply;
        connect(reply, &QNetworkReply::finished, this, [this, reply, url, redirects] {
            reply->deleteLater();
            m_reply = nullptr;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (reply->error() == QNetworkReply::NoError && status >= 300 && status < 400 && target.isValid()) {
                followRedirect(url, url.resolved(target), redirects);
                return;
            }
            if (reply->error() != QNetworkReply::NoError) {
                finish({}, reply->errorString());
                return;
            }
            decode(reply->readAll());
        });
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
    QUrl m_url;
    std::optional<matrix::SessionAuthorizer> m_authorizer;
    QSize m_requestedSize;
    std::chrono::milliseconds m_timeout;
    QPointer<QNetworkReply> m_reply;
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
                                                       std::chrono::milliseconds timeout)
    : m_source(std::move(source))
    , m_timeout(timeout)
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
    auto *fetch = new detail::MediaFetch(m_network, url, m_source ? m_source->mediaAuthorizer() : std::nullopt,
                                         requestedSize, m_timeout);
    fetch->moveToThread(&m_thread);
    return new detail::AuthenticatedImageResponse(fetch);
}

} // namespace quelt

#include "AuthenticatedImageProvider.moc"
