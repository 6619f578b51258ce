/*
 * Builds the URLs of a homeserver's media requests without sending any. The server's versions
 * answer is first turned into an API choice, which then sets the path prefix for downloads,
 * thumbnails and config, while uploads use one fixed path. An unusable homeserver or mxc address
 * yields an empty URL, so callers have to check for that.
 */
#include "MediaEndpoints.h"

#include "MediaCache.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>

namespace quelt::matrix {

namespace {

// "server[:port]" as it goes into a path; the port's colon and the brackets
// of an IPv6 literal stay as they are.
QString serverSegment(const QString &serverName)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(serverName, QByteArrayLiteral(":[]")));
}

// A slash is encoded too, so "a/b.png" becomes "a%2Fb.png" and stays a single path segment.
QString segment(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

void addItem(QUrlQuery &query, const QString &key, const QString &value)
{
    // QUrlQuery takes already encoded text, so without this step a value such as "a&b" would split
    // into two items.
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

} // namespace

MediaEndpoints::MediaEndpoints(QUrl homeserver, MediaApi api) : m_homeserver(std::move(homeserver)), m_api(api) {}

MediaApi MediaEndpoints::apiFor(const QJsonObject &versions)
{
    static const QRegularExpression versionPattern(QStringLiteral(R"(^v(\d+)\.(\d+)$)"));
    for (const auto &value : versions.value(QLatin1String("versions")).toArray()) {
        const auto match = versionPattern.match(value.toString());
        if (!match.hasMatch())
            continue;
        const int major = match.captured(1).toInt();
        const int minor = match.captured(2).toInt();
        // Compared as numbers, not text: "v1.9" is below "v1.11". Entries of another form, such as
        // "r0.6.1", were skipped above.
        if (major > 1 || (major == 1 && minor >= 11))
            return MediaApi::Authenticated;
    }
    // A server that lists only older versions can still announce support by this flag; a missing
    // or non-boolean value reads as false.
    const QJsonObject features = versions.value(QLatin1String("unstable_features")).toObject();
    if (features.value(QLatin1String("org.matrix.msc3916.stable")).toBool())
        return MediaApi::Authenticated;
    return MediaApi::Legacy;
}

QString MediaEndpoints::prefix() const
{
    return m_api == MediaApi::Authenticated ? QStringLiteral("/_matrix/client/v1/media")
                                            : QStringLiteral("/_matrix/media/v3");
}

QUrl MediaEndpoints::build(const QString &path) const
{
    if (!m_homeserver.isValid() || m_homeserver.host().isEmpty())
        return {};
    QString base = m_homeserver.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Starting from an empty URL leaves behind any user info, query or fragment of the homeserver
    // address. An unset port is -1, which setPort() takes as unset again.
    QUrl url;
    url.setScheme(m_homeserver.scheme());
    url.setHost(m_homeserver.host());
    url.setPort(m_homeserver.port());
    // The path is already percent-encoded; decoded mode would encode each percent sign a second
    // time.
    url.setPath(base + path, QUrl::StrictMode);
    return url;
}

QUrl MediaEndpoints::download(const QString &mxcUri, const QString &fileName) const
{
    const auto mxc = MxcUri::parse(mxcUri);
    if (!mxc)
        return {};
    QString path = prefix() + QStringLiteral("/download/") + serverSegment(mxc->serverName) + QLatin1Char('/') +
                   segment(mxc->mediaId);
    if (!fileName.isEmpty())
        path += QLatin1Char('/') + segment(fileName);
    return build(path);
}

QUrl MediaEndpoints::thumbnail(const QString &mxcUri, int width, int height, const QString &method,
                               std::optional<bool> animated) const
{
    const auto mxc = MxcUri::parse(mxcUri);
    if (!mxc || width <= 0 || height <= 0)
        return {};
    QUrl url = build(prefix() + QStringLiteral("/thumbnail/") + serverSegment(mxc->serverName) + QLatin1Char('/') +
                     segment(mxc->mediaId));
    // Setting a query on an empty URL would make it non-empty and hide the failure from the
    // caller.
    if (url.isEmpty())
        return {};
    QUrlQuery query;
    addItem(query, QStringLiteral("width"), QString::number(width));
    addItem(query, QStringLiteral("height"), QString::number(height));
    addItem(query, QStringLiteral("method"), method);
    // Without a value the parameter is left out altogether, which is not the same as sending
    // "false".
    if (animated)
        addItem(query, QStringLiteral("animated"), *animated ? QStringLiteral("true") : QStringLiteral("false"));
    url.setQuery(query);
    return url;
}

QUrl MediaEndpoints::config() const { return build(prefix() + QStringLiteral("/config")); }

QUrl MediaEndpoints::upload(const QString &fileName) const
{
    QUrl url = build(QStringLiteral("/_matrix/media/v3/upload"));
    if (!url.isEmpty() && !fileName.isEmpty()) {
        QUrlQuery query;
        addItem(query, QStringLiteral("filename"), fileName);
        url.setQuery(query);
    }
    return url;
}

} // namespace quelt::matrix
