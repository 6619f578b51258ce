#include "GifDownloader.h"

#include <QCoroNetworkReply>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quelt::chat {

namespace {
Q_LOGGING_CATEGORY(lcGif, "quelt.composer.gif")
}

GifDownloader::GifDownloader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

bool GifDownloader::isAllowedAddress(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty() && url.userInfo().isEmpty();
}

QCoro::Task<std::optional<QByteArray>> GifDownloader::fetch(QUrl url)
{
    if (!m_network || !isAllowedAddress(url)) {
        qCWarning(lcGif) << "GIF address refused";
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(int(kTimeout.count()));
    QNetworkReply *reply = m_network->get(request);
    QPointer<QNetworkReply> guard(reply);
    // Abort as soon as the announced or received size passes the limit.
    auto tooLarge = [reply] {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        return announced > kMaxBytes || reply->bytesAvailable() > kMaxBytes;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    co_await qCoro(reply).waitForFinished(kTimeout);
    if (!guard)
        co_return std::nullopt;
    reply->deleteLater();
    if (reply->isRunning()) {
        reply->abort();
        qCWarning(lcGif) << "GIF download timed out";
        co_return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError || reply->url().scheme() != QLatin1String("https")) {
        qCWarning(lcGif) << "GIF download failed:" << reply->error();
        co_return std::nullopt;
    }
    QByteArray bytes = reply->read(kMaxBytes + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        co_return std::nullopt;
    co_return bytes;
}

} // namespace quelt::chat
