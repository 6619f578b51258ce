#include "GifService.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrlQuery>

namespace quelt::chat {

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isSafeMediaUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty();
}

int positiveInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    return number >= 1 && number <= 100000 ? int(number) : 0;
}

GifMedia readMedia(const QJsonObject &object)
{
    GifMedia media;
    const QJsonValue url = object.value(QLatin1String("url"));
    if (url.isString()) {
        const QUrl parsed(url.toString(), QUrl::StrictMode);
        if (isSafeMediaUrl(parsed))
            media.url = parsed;
    }
    const QJsonValue dims = object.value(QLatin1String("dims"));
    if (dims.isArray() && dims.toArray().size() >= 2) {
        const QJsonArray pair = dims.toArray();
        media.width = positiveInt(pair.at(0));
        media.height = positiveInt(pair.at(1));
    }
    return media;
}

QString serviceMessage(const QJsonValue &error)
{
    if (error.isString())
        return error.toString();
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (message.isString())
            return message.toString();
    }
    return {};
}

} // namespace

QString gifCategoryName(GifCategory category)
{
    return category == GifCategory::sticker ? QStringLiteral("GifCategory.sticker") : QStringLiteral("GifCategory.gif");
}

GifFormats gifFormats(GifCategory category)
{
    if (category == GifCategory::sticker)
        return {{QStringLiteral("tinygif_transparent"), QStringLiteral("gif_transparent")},
                QStringLiteral("tinygif_transparent"),
                QStringLiteral("gif_transparent")};
    return {{QStringLiteral("tinygif"), QStringLiteral("gif")}, QStringLiteral("tinygif"), QStringLiteral("gif")};
}

bool GifServiceSettings::isUsableBaseUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

GifServiceSettings GifServiceSettings::fromPreferences(const QSettings &preferences)
{
    GifServiceSettings settings;
    const QUrl base(preferences.value(baseUrlKey).toString(), QUrl::StrictMode);
    if (isUsableBaseUrl(base))
        settings.baseUrl = base;
    settings.apiKey = preferences.value(apiKeyKey).toString().trimmed();
    return settings;
}

double GifMedia::aspectRatio() const
{
    return width > 0 && height > 0 ? double(width) / double(height) : 1.0;
}

const GifMedia *GifResult::format(const QString &name) const
{
    const auto it = media.constFind(name);
    return it == media.cend() || it->url.isEmpty() ? nullptr : &*it;
}

QUrl gifRequestUrl(const GifServiceSettings &settings, const GifRequest &request)
{
    QUrl url = settings.baseUrl;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + (request.search ? QStringLiteral("search") : QStringLiteral("featured")));

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), settings.apiKey);
    if (request.search)
        query.addQueryItem(QStringLiteral("q"), request.query);
    query.addQueryItem(QStringLiteral("client_key"), QStringLiteral("Quelt"));
    query.addQueryItem(QStringLiteral("country"), QStringLiteral("US"));
    query.addQueryItem(QStringLiteral("locale"), QStringLiteral("en_US"));
    query.addQueryItem(QStringLiteral("limit"), QString::number(kGifPageSize));
    if (request.category == GifCategory::sticker)
        query.addQueryItem(QStringLiteral("searchfilter"), QStringLiteral("sticker"));
    query.addQueryItem(QStringLiteral("contentfilter"), QStringLiteral("off"));
    query.addQueryItem(QStringLiteral("media_filter"), gifFormats(request.category).requested.join(QLatin1Char(',')));
    if (request.search)
        query.addQueryItem(QStringLiteral("ar_range"), QStringLiteral("all"));
    if (!request.position.isEmpty())
        query.addQueryItem(QStringLiteral("pos"), request.position);
    // Every reserved character of a value is percent-encoded, so a search
    // text cannot add or change parameters.
    QString encoded;
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty())
            encoded += QLatin1Char('&');
        encoded += name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    url.setQuery(encoded, QUrl::StrictMode);
    return url;
}

GifOutcome parseGifResponse(int status, const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const QJsonObject root = document.object();
    if (root.contains(QLatin1String("error")))
        return GifServiceFailure{status, serviceMessage(root.value(QLatin1String("error")))};
    if (status != 200 && status != 202)
        return GifServiceFailure{status, {}};
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return GifServiceFailure{status, QStringLiteral("the answer is not a JSON object")};

    GifResponse response;
    const QJsonValue next = root.value(QLatin1String("next"));
    if (next.isString())
        response.next = next.toString();
    const QJsonArray results = root.value(QLatin1String("results")).toArray();
    for (const QJsonValue &item : results) {
        if (response.results.size() >= kMaxResults)
            break;
        if (!item.isObject())
            continue;
        const QJsonObject object = item.toObject();
        GifResult result;
        const QJsonValue id = object.value(QLatin1String("id"));
        if (id.isString())
            result.id = id.toString();
        else if (id.isDouble())
            result.id = QString::number(qint64(id.toDouble()));
        const QJsonValue title = object.value(QLatin1String("title"));
        if (title.isString())
            result.title = title.toString();
        const QJsonObject formats = object.value(QLatin1String("media_formats")).toObject();
        for (auto it = formats.constBegin(); it != formats.constEnd(); ++it) {
            if (!it.value().isObject())
                continue;
            GifMedia media = readMedia(it.value().toObject());
            if (!media.url.isEmpty())
                result.media.insert(it.key(), media);
        }
        response.results << std::move(result);
    }
    return response;
}

} // namespace quelt::chat
