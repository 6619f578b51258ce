#include "AppLinks.h"

#include <QMultiHash>

namespace quelt::kestrom::tonconnect {

namespace {

QString decodeComponent(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

// Every key with all its values, in the order given.
QMultiHash<QString, QString> splitQuery(const QString &query)
{
    QMultiHash<QString, QString> out;
    for (QStringView pair : QStringView(query).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            out.insert(decodeComponent(pair), QString());
        else
            out.insert(decodeComponent(pair.first(equals)), decodeComponent(pair.sliced(equals + 1)));
    }
    return out;
}

// The one value of `key`; none when it is missing or given twice: a link
// whose request reads one way to us and another way to the dApp's page is
// no request to act on.
std::optional<QString> single(const QMultiHash<QString, QString> &parameters, const QString &key)
{
    if (parameters.count(key) != 1)
        return std::nullopt;
    return parameters.value(key);
}

} // namespace

std::optional<ConnectQuery> ConnectQuery::fromQuery(const QString &query)
{
    const QMultiHash<QString, QString> parameters = splitQuery(query);
    const auto v = single(parameters, QStringLiteral("v"));
    const auto r = single(parameters, QStringLiteral("r"));
    const auto id = single(parameters, QStringLiteral("id"));
    if (!v || !r || !id || parameters.count(QStringLiteral("ret")) > 1)
        return std::nullopt;
    // The protocol's own SDK leaves the return strategy out; its default is
    // "back".
    const QString ret = parameters.value(QStringLiteral("ret"), QStringLiteral("back"));
    return ConnectQuery{*v, *r, *id, ret};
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
    const QMultiHash<QString, QString> parameters = splitQuery(query);
    const auto link = single(parameters, QStringLiteral("link"));
    if (link && !link->isEmpty()) {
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
