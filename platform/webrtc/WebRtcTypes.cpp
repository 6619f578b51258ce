/*
 * Turns a loosely typed settings map into a checked RtcConfiguration and renders its servers as
 * the URIs webrtcbin takes. fromMap refuses the whole map at the first entry it cannot use, so no
 * partly filled configuration is returned. It stores the URLs as they were written; stunServerUri
 * and turnServerUris parse them again through the same parseServerUrl, which keeps the check and
 * the output in agreement about host, port and scheme.
 */
#include "WebRtcTypes.h"

#include <QUrl>

namespace quelt::webrtc {

namespace {

[[noreturn]] void refuse(const QString &why)
{
    throw WebRtcError(WebRtcErrorKind::Configuration, why);
}

// "stun:host:port", "turn:host:port?transport=udp" → scheme, host:port and
// the query; the port defaults as RFC 7064 and RFC 7065 say.
struct ServerUrl {
    QString scheme;
    QString hostPort;
    QString query;
};

// Splits a URL without judging its scheme; callers compare that themselves. For example,
// "TURN:host?transport=tcp" gives "turn", "host:3478" and "transport=tcp".
std::optional<ServerUrl> parseServerUrl(const QString &url)
{
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0 || url.size() > 1024)
        return std::nullopt;
    ServerUrl out;
    out.scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//")))
        rest = rest.mid(2);
    // The query is cut off before the host checks and the port search, so its characters cannot
    // affect either.
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        out.query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    // turnServerUris puts "user:password@" before this text, so an '@' or '/' here would move the
    // host boundary in the finished URI.
    if (rest.isEmpty() || rest.contains(u'@') || rest.contains(u'/') || rest.contains(u' '))
        return std::nullopt;
    const bool bracketed = rest.startsWith(u'[');
    const qsizetype portColon = rest.lastIndexOf(u':');
    // Inside brackets a colon belongs to the IPv6 address. In "[::1]" the last colon is at 2,
    // before the ']' at 4, so a port is added; in "[::1]:5000" it is at 5 and counts.
    const bool hasPort = portColon > 0 && (!bracketed || portColon > rest.indexOf(u']'));
    if (!hasPort)
        rest += out.scheme == QLatin1String("turns") || out.scheme == QLatin1String("stuns") ? QStringLiteral(":5349")
                                                                                              : QStringLiteral(":3478");
    out.hostPort = rest;
    return out;
}

// Escapes reserved characters so that a ':' or '@' in a password cannot end its URI field: "a:b"
// becomes "a%3Ab".
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

RtcConfiguration RtcConfiguration::fromMap(const QVariantMap &map)
{
    RtcConfiguration config;
    if (map.contains(QStringLiteral("sdpSemantics"))) {
        config.sdpSemantics = map.value(QStringLiteral("sdpSemantics")).toString();
        if (config.sdpSemantics != QLatin1String("unified-plan"))
            refuse(QStringLiteral("only the unified-plan SDP semantics are supported"));
    }
    const QVariant servers = map.value(QStringLiteral("iceServers"));
    // A missing list is accepted and yields no servers; only a present value of the wrong type is
    // refused.
    if (servers.isValid() && !servers.canConvert<QVariantList>())
        refuse(QStringLiteral("iceServers is not a list"));
    const QVariantList list = servers.toList();
    if (list.size() > 32)
        refuse(QStringLiteral("too many ICE servers"));
    for (const QVariant &entry : list) {
        const QVariantMap server = entry.toMap();
        IceServer ice;
        // "urls" wins whenever the key exists, even when its value is empty.
        const QVariant urls = server.contains(QStringLiteral("urls")) ? server.value(QStringLiteral("urls"))
                                                                       : server.value(QStringLiteral("url"));
        if (urls.typeId() == QMetaType::QString)
            ice.urls = QStringList{urls.toString()};
        else
            ice.urls = urls.toStringList();
        if (ice.urls.isEmpty())
            refuse(QStringLiteral("an ICE server has no URL"));
        for (const QString &url : ice.urls) {
            const auto parsed = parseServerUrl(url);
            if (!parsed || !QStringList{QStringLiteral("stun"), QStringLiteral("stuns"), QStringLiteral("turn"),
                                        QStringLiteral("turns")}
                                .contains(parsed->scheme))
                refuse(QStringLiteral("an ICE server URL is not a STUN or TURN URL"));
        }
        ice.username = server.value(QStringLiteral("username")).toString();
        ice.credential = server.value(QStringLiteral("credential")).toString();
        config.iceServers.append(ice);
    }
    return config;
}

QString RtcConfiguration::stunServerUri() const
{
    // List order decides; "stuns" entries are passed over, and an empty string means no match.
    for (const IceServer &server : iceServers)
        for (const QString &url : server.urls)
            if (const auto parsed = parseServerUrl(url); parsed && parsed->scheme == QLatin1String("stun"))
                return QStringLiteral("stun://") + parsed->hostPort;
    return {};
}

QStringList RtcConfiguration::turnServerUris() const
{
    QStringList out;
    for (const IceServer &server : iceServers) {
        for (const QString &url : server.urls) {
            const auto parsed = parseServerUrl(url);
            if (!parsed || (parsed->scheme != QLatin1String("turn") && parsed->scheme != QLatin1String("turns")))
                continue;
            QString uri = parsed->scheme + QStringLiteral("://") + encoded(server.username) + u':' +
                          encoded(server.credential) + u'@' + parsed->hostPort;
            // Only TCP is carried over; any other query text is dropped.
            if (parsed->query.contains(QLatin1String("transport=tcp")))
                uri += QStringLiteral("?transport=tcp");
            out.append(uri);
        }
    }
    return out;
}

} // namespace quelt::webrtc
