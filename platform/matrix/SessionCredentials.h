#pragma once

#include <QString>
#include <QUrl>

#include <mutex>
#include <utility>

namespace quelt::matrix {

// The homeserver and access token of one session, read from any thread.
struct SessionCredentials {
    void set(QUrl homeserver, QString token)
    {
        std::lock_guard lock(mutex);
        m_homeserver = std::move(homeserver);
        m_token = std::move(token);
    }
    void setHomeserver(QUrl homeserver)
    {
        std::lock_guard lock(mutex);
        m_homeserver = std::move(homeserver);
    }
    void setToken(QString token)
    {
        std::lock_guard lock(mutex);
        m_token = std::move(token);
    }
    std::pair<QUrl, QString> get() const
    {
        std::lock_guard lock(mutex);
        return {m_homeserver, m_token};
    }

private:
    mutable std::mutex mutex;
    QUrl m_homeserver;
    QString m_token;
};

} // namespace quelt::matrix
