#include "RecentServersManager.h"

#include <QLoggingCategory>
#include <QJsonDocument>
#include <QStringList>

#include <stdexcept>

namespace quelt {

namespace {
Q_LOGGING_CATEGORY(lcRecentServers, "quelt.servers", QtWarningMsg)
}

RecentServersManager::RecentServersManager(std::shared_ptr<QSettings> preferences, QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences))
{
    if (!m_preferences)
        throw std::invalid_argument("RecentServersManager needs a preferences store");
    const QStringList stored = m_preferences->value(storageKey).toStringList();
    int skipped = 0;
    for (const QString &text : stored) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        std::optional<ServerModel> server;
        if (error.error == QJsonParseError::NoError && document.isObject())
            server = ServerModel::fromJson(document.object());
        if (server)
            m_servers.push_back(std::move(*server));
        else
            ++skipped;
    }
    if (skipped > 0)
        qCWarning(lcRecentServers) << "Skipped unreadable recent servers:" << skipped;
    emit changed();
}

QCoro::Task<> RecentServersManager::addServer(ServerModel server)
{
    std::vector<ServerModel> next;
    next.reserve(m_servers.size() + 1);
    next.push_back(server);
    bool dropped = false;
    for (ServerModel &old : m_servers) {
        if (!dropped && old.url == server.url) {
            dropped = true;
            continue;
        }
        next.push_back(std::move(old));
    }
    m_servers = std::move(next);
    emit changed();

    QStringList stored;
    stored.reserve(qsizetype(m_servers.size()));
    for (const ServerModel &entry : m_servers)
        stored << QString::fromUtf8(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact));
    m_preferences->setValue(storageKey, stored);
    m_preferences->sync();
    if (m_preferences->status() != QSettings::NoError)
        throw std::runtime_error("the recent servers could not be stored");
    co_return;
}

} // namespace quelt
