#include "DeepLinksManager.h"

#include <HexDigits.h>

#include <QLoggingCategory>
#include <QStringDecoder>

#include <stdexcept>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcDeepLinks, "quelt.deeplinks")

// "https://<host>/#/" at the very start of the link, then the route text up
// to the first "?". Case-sensitive: an upper-case host is not ours.
QRegularExpression linkExpression(const QString &host)
{
    return QRegularExpression(QStringLiteral("^https://") + QRegularExpression::escape(host) +
                              QStringLiteral("/#/([^?]+)"));
}

// Fire-and-forget: the caller does not wait, and nothing can escape.
QCoro::Task<> runUnawaited(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qCWarning(lcDeepLinks) << "Navigation failed:" << e.what();
    } catch (...) {
        qCWarning(lcDeepLinks) << "Navigation failed";
    }
}

} // namespace

DeepLinksManager::DeepLinksManager(const IChatListRows &chats, IChatsNavigation &chatsNavigation,
                                   ILinkNavigator &navigator, DeepLinkHosts hosts, WalletLinks walletLinks)
    : m_chats(chats), m_chatsNavigation(chatsNavigation), m_navigator(navigator),
      m_walletLinks(std::move(walletLinks)),
      m_appLink(linkExpression(hosts.webHost)),
      m_matrixRegexps{linkExpression(hosts.webHost), linkExpression(hosts.permalinkHost),
                      linkExpression(hosts.webAppHost)}
{
}

const QHash<QString, QString> &DeepLinksManager::appLinkRoutes()
{
    static const QHash<QString, QString> routes{
        {QStringLiteral("orvane"), QStringLiteral("orvane_welcome_screen")},
        {QStringLiteral("orvane_welcome"), QStringLiteral("orvane_welcome_screen")},
        {QStringLiteral("quelt_matrix_dev_logs"), QStringLiteral("quelt_matrix_logs")},
        {QStringLiteral("test_custom_html_message"), QStringLiteral("test_custom_html_message")},
    };
    return routes;
}

QString DeepLinksManager::percentDecode(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= utf8.size())
            throw std::invalid_argument("incomplete percent escape");
        const int high = hexDigitValue(utf8[i + 1]);
        const int low = hexDigitValue(utf8[i + 2]);
        if (high < 0 || low < 0)
            throw std::invalid_argument("malformed percent escape");
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::invalid_argument("percent escape is not UTF-8");
    return decoded;
}

std::optional<QString> DeepLinksManager::capture(const QRegularExpression &expression, const QString &link)
{
    const auto match = expression.match(link);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QCoro::Task<bool> DeepLinksManager::handleLink(QString link, bool replace)
{
    if (link.isEmpty())
        co_return false;
    if (m_walletLinks && m_walletLinks(link))
        co_return true;

    if (const auto path = capture(m_appLink, link)) {
        const auto route = appLinkRoutes().constFind(*path);
        if (route != appLinkRoutes().cend()) {
            if (replace)
                m_navigator.pushNamedAboveFirst(route.value());
            else
                m_navigator.pushNamed(route.value());
            co_return true;
        }
    }

    std::optional<QString> found;
    for (const auto &expression : m_matrixRegexps) {
        found = capture(expression, link);
        if (found)
            break;
    }
    if (!found)
        co_return false;
    const QString target = percentDecode(*found);
    if (target.isEmpty())
        co_return false;

    switch (target.front().unicode()) {
    case u'!':
        co_return co_await openRoom(target, false);
    case u'#':
        co_return co_await openRoom(target, true);
    case u'@':
        co_return openUser(target, replace);
    default:
        co_return false;
    }
}

QCoro::Task<bool> DeepLinksManager::openRoom(QString roomIdOrAlias, bool byAlias)
{
    const auto rows = m_chats.chatRows();
    for (const auto &row : rows) {
        if ((byAlias ? row.canonicalAlias : row.roomId) == roomIdOrAlias) {
            qCDebug(lcDeepLinks) << "Navigate to local chat";
            co_await m_chatsNavigation.navigateToLocalChat(row);
            co_return true;
        }
    }
    qCDebug(lcDeepLinks) << "Navigate to remote room";
    // An unknown room always replaces the current route, whatever the caller asked.
    co_await m_chatsNavigation.navigateToRemoteGroup(roomIdOrAlias, true);
    co_return true;
}

bool DeepLinksManager::openUser(const QString &userId, bool replace)
{
    const auto rows = m_chats.chatRows();
    for (const auto &row : rows) {
        if (!row.isDirect || row.directPartnerId != userId)
            continue;
        if (row.isSavedMessages)
            m_navigator.pushNamedAboveFirst(QStringLiteral("settings_screen"));
        else
            m_navigator.pushNamed(QStringLiteral("room_user_screen"),
                                  QVariantMap{{QStringLiteral("userId"), row.directPartnerId}});
        return true;
    }
    runUnawaited(m_chatsNavigation.navigateToRemoteUser(userId, replace));
    return true;
}

} // namespace quelt
