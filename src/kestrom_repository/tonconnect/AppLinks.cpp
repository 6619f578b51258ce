#include "AppLinks.h"

#include <QHash>

namespace quelt::kestrom::tonconnect {

namespace {

QString decodeComponent(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

QHash<QString, QString> splitQuery(const QString &query)
{
    QHash<QString, QString> out;
    for (QStringView pair : QStringView(query).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            out.insert(decodeComponent(pair), QString());
        else
            out.insert(decodeComponent(pair.first(equals)), decodeComponent(pair.sliced(equals + 1)));
    }
    return out;
}

} // namespace

std::optional<ConnectQuery> ConnectQuery::fromQuery(const QString &query)
{
    const QHash<QString, QString> parameters = splitQuery(query);
    const auto v = parameters.constFind(QStringLiteral("v"));
    const auto r = parameters.constFind(QStringLiteral("r"));
    const auto id = parameters.constFind(QStringLiteral("id"));
    const auto ret = parameters.constFind(QStringLiteral("ret"));
    if (v == parameters.cend() || r == parameters.cend() || id == parameters.cend() || ret == parameters.cend())
        return std::nullopt;
    return ConnectQuery{*v, *r, *id, *ret};
}

QJsonObject ConnectQuery::toJson() const
{
    return QJsonObject{{QStringLiteral("v"), v}, {QStringLiteral("r"), r}, {QStringLiteral("id"), id},
                       {QStringLiteral("ret"), ret}};
}

std::vector<AppLinksData> readAppLink(const QUrl &uri, const AppLinksSettings &settings)
{
    std::vector<AppLinksData> out;
    if (!uri.isValid() || uri.toEncoded().size() > kMaxAppLinkLength)
        return out;
    const QString query = uri.query(QUrl::FullyEncoded);
    const QHash<QString, QString> parameters = splitQuery(query);
    const auto link = parameters.constFind(QStringLiteral("link"));
    if (link != parameters.cend() && !link->isEmpty()) {
        const QUrl page(*link, QUrl::StrictMode);
        const QString scheme = page.scheme().toLower();
        if (page.isValid() && !page.host().isEmpty()
            && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            out.emplace_back(std::in_place_type<BrowserAppLinksData>, BrowserAppLinksData{page});
    }
    const bool tonConnect = uri.scheme().compare(QLatin1String("tc"), Qt::CaseInsensitive) == 0
                            || (!settings.universalLinkHost.isEmpty()
                                && uri.host().compare(settings.universalLinkHost, Qt::CaseInsensitive) == 0);
    if (!tonConnect)
        return out;
    if (const auto connect = ConnectQuery::fromQuery(query))
        out.emplace_back(std::in_place_type<TonConnectAppLinksData>, TonConnectAppLinksData{*connect});
    return out;
}

} // namespace quelt::kestrom::tonconnect
