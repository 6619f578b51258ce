#include "DonateIconImageProvider.h"

#include "BoundedDownload.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QSvgRenderer>

#include <atomic>

namespace quelt {
namespace detail {

namespace {

struct Target {
    bool media = false;
    bool vector = false;
    QString address;
};

std::optional<Target> parseId(const QString &id)
{
    if (id.size() < 4 || id.at(2) != QLatin1Char('/'))
        return std::nullopt;
    Target target;
    const QChar kind = id.at(0);
    const QChar shape = id.at(1);
    if ((kind != QLatin1Char('w') && kind != QLatin1Char('m')) || (shape != QLatin1Char('v') && shape != QLatin1Char('r')))
        return std::nullopt;
    target.media = kind == QLatin1Char('m');
    target.vector = shape == QLatin1Char('v');
    target.address = QUrl::fromPercentEncoding(id.mid(3).toUtf8());
    return target;
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QImage bounded(QImage image)
{
    const int side = DonateIconImageProvider::kMaxSide;
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage decode(const QByteArray &data, bool vector)
{
    if (vector) {
        // A picture from a room member may not pull other files into view:
        // the renderer would read local files named by an embedded image.
        // Compressed drawings are refused too: the check reads plain text.
        const QByteArray lower = data.toLower();
        if (data.startsWith("\x1f\x8b") || lower.contains("<image") || lower.contains(":image"))
            return {};
        QSvgRenderer renderer(data);
        if (!renderer.isValid())
            return {};
        const int side = DonateIconImageProvider::kMaxSide;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A raster picture is a raster: a drawing read this way would skip the
    // checks above.
    const QByteArray format = reader.format().toLower();
    if (format.startsWith("svg"))
        return {};
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const int side = DonateIconImageProvider::kMaxSide;
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    return bounded(reader.read());
}

} // namespace

// Lives on the provider's thread: downloads, decodes and keeps the pictures.
class DonateIconLoader : public QObject {
    Q_OBJECT
public:
    DonateIconLoader(std::shared_ptr<const DonateMediaSource> media, std::chrono::milliseconds timeout)
        : m_media(std::move(media)), m_timeout(timeout)
    {
        m_clock.start();
    }

    std::atomic<int> downloads{0};

    void request(const QString &id)
    {
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        if (const auto kept = m_kept.constFind(id); kept != m_kept.constEnd()) {
            // A failure is tried again after a while; a picture stays.
            if (!kept->image.isNull() || m_clock.elapsed() - kept->at < kRetryFailuresAfterMs) {
                emit finished(id, kept->image);
                return;
            }
        }
        if (m_pending.contains(id))
            return;
        const std::optional<Target> target = parseId(id);
        if (!target) {
            settle(id, {});
            return;
        }
        std::optional<matrix::SessionAuthorizer> authorizer;
        QUrl url;
        if (target->media) {
            auto [sessionAuthorizer, endpoints] = m_media ? m_media->get() : decltype(m_media->get()){};
            url = endpoints.download(target->address);
            authorizer = std::move(sessionAuthorizer);
        } else {
            url = QUrl(target->address, QUrl::StrictMode);
            if (!isHttps(url))
                url = QUrl();
        }
        if (!url.isValid() || url.isEmpty()) {
            settle(id, {});
            return;
        }
        m_pending.insert(id);
        ++downloads;
        get(id, *target, url, authorizer, 0);
    }

signals:
    void finished(const QString &id, const QImage &image);

private:
    void settle(const QString &id, const QImage &image)
    {
        m_pending.remove(id);
        if (m_kept.size() >= DonateIconImageProvider::kMaxKept)
            m_kept.clear();
        m_kept.insert(id, Kept{image, m_clock.elapsed()});
        emit finished(id, image);
    }

    // Each hop waits for a free slot, so a slow host holds a few
    // connections, never all of them; its redirects are followed here, so
    // that every hop is checked.
    void get(const QString &id, const Target &target, const QUrl &url,
             const std::optional<matrix::SessionAuthorizer> &authorizer, int redirects)
    {
        QPointer<DonateIconLoader> self(this);
        m_queue.run([self, id, target, url, authorizer, redirects](std::function<void()> release) {
            if (!self) {
                release();
                return;
            }
            self->fetch(id, target, url, authorizer, redirects, std::move(release));
        });
    }

    void fetch(const QString &id, const Target &target, const QUrl &url,
               const std::optional<matrix::SessionAuthorizer> &authorizer, int redirects, std::function<void()> release)
    {
        QNetworkRequest request(url);
        // Only homeserver media carry the session; the authorizer signs only
        // the homeserver's own origin, and web pictures never get it.
        if (target.media && authorizer)
            authorizer->authorize(request);
        matrix::DownloadLimits limits;
        limits.maxBytes = DonateIconImageProvider::kMaxBytes;
        limits.deadline = m_timeout;
        limits.idle = std::min(m_timeout, kIdle);
        auto *download = new matrix::BoundedDownload(m_network, request, limits, nullptr, this);
        connect(download, &matrix::BoundedDownload::finished, this,
                [this, download, id, target, url, authorizer, redirects, release] {
                    download->deleteLater();
                    release();
                    const int status = download->status();
                    if (download->outcome() != matrix::BoundedDownload::Outcome::Done) {
                        settle(id, {});
                        return;
                    }
                    if (status >= 300 && status < 400) {
                        const QUrl next = download->redirectTarget();
                        const bool allowed = target.media ? matrix::isAcceptableRedirect(url, next) : isHttps(next);
                        if (redirects >= DonateIconImageProvider::kMaxRedirects || !allowed) {
                            settle(id, {});
                            return;
                        }
                        get(id, target, next, authorizer, redirects + 1);
                        return;
                    }
                    if (status < 200 || status >= 300) {
                        settle(id, {});
                        return;
                    }
                    settle(id, decode(download->body(), target.vector));
                });
        download->start();
    }

    static constexpr std::chrono::milliseconds kIdle{10'000};
    matrix::DownloadQueue m_queue{DonateIconImageProvider::kMaxConcurrent};
    std::shared_ptr<const DonateMediaSource> m_media;
    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager *m_network = nullptr;
    struct Kept {
        QImage image; // null for a failure
        qint64 at = 0;
    };
    static constexpr qint64 kRetryFailuresAfterMs = 5 * 60 * 1000;
    QHash<QString, Kept> m_kept;
    QElapsedTimer m_clock;
    QSet<QString> m_pending;
};

class DonateIconResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    DonateIconResponse(DonateIconLoader *loader, QString id) : m_id(std::move(id))
    {
        connect(loader, &DonateIconLoader::finished, this, &DonateIconResponse::complete, Qt::QueuedConnection);
        QMetaObject::invokeMethod(loader, [loader, id = m_id] { loader->request(id); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    void complete(const QString &id, const QImage &image)
    {
        if (id != m_id || m_done)
            return;
        m_done = true;
        m_image = image;
        if (image.isNull())
            m_error = QStringLiteral("no picture");
        emit finished();
    }

    QString m_id;
    QImage m_image;
    QString m_error;
    bool m_done = false;
};

} // namespace detail

DonateIconImageProvider::DonateIconImageProvider(std::shared_ptr<const DonateMediaSource> media,
                                                 std::chrono::milliseconds timeout)
{
    m_thread.setObjectName(QStringLiteral("quelt-donate-icons"));
    m_thread.start();
    m_loader = new detail::DonateIconLoader(std::move(media), timeout);
    m_loader->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_loader, &QObject::deleteLater);
}

DonateIconImageProvider::~DonateIconImageProvider()
{
    m_thread.quit();
    m_thread.wait();
}

void DonateIconImageProvider::install(QQmlEngine &engine, std::shared_ptr<const DonateMediaSource> media)
{
    engine.addImageProvider(QString::fromLatin1(kProviderId), new DonateIconImageProvider(std::move(media)));
}

QString DonateIconImageProvider::requestId(Origin origin, bool vector, const QString &address)
{
    const QChar kind = origin == Origin::Media ? QLatin1Char('m') : QLatin1Char('w');
    const QChar shape = vector ? QLatin1Char('v') : QLatin1Char('r');
    return QString(kind) + shape + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(address));
}

QString DonateIconImageProvider::imageSource(Origin origin, bool vector, const QString &address)
{
    return QStringLiteral("image://") + QLatin1String(kProviderId) + QLatin1Char('/')
        + requestId(origin, vector, address);
}

QQuickImageResponse *DonateIconImageProvider::requestImageResponse(const QString &id, const QSize &)
{
    return new detail::DonateIconResponse(m_loader, id);
}

int DonateIconImageProvider::downloadsStarted() const { return m_loader->downloads.load(); }

} // namespace quelt

#include "DonateIconImageProvider.moc"
