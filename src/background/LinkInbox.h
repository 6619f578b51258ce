#pragma once

#include "BackgroundHostServer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace quelt::background {

// The one local socket the running program listens on, for as long as it
// runs: a later start of the program (the desktop opening a link with it,
// the browser coming back from sign-in) hands over what it was started with
// on a channel of its own, and ends. Only the current user can reach it.
//
// A start that finds a running instance on the socket leaves it to that
// instance and does not listen; a socket left by an instance that died is
// taken over. UI thread only.
class LinkInbox final : public QObject {
    Q_OBJECT
public:
    // Links the operating system opened with the program.
    static inline const QString linkChannel = QStringLiteral("app.link");
    // The longest message taken on any channel.
    static constexpr qsizetype maxMessageBytes = 8 * 1024;

    LinkInbox(Clock &clock, QString serverName, QObject *parent = nullptr);
    ~LinkInbox() override;

    // Listens unless an instance already does; true while this one listens.
    bool listen();
    bool isListening() const { return m_server.isListening(); }
    void close() { m_server.close(); }
    const QString &serverName() const { return m_serverName; }

    // Handles what arrives on `channel`; an empty handler stops taking it, and
    // the sender is told nothing was taken. Messages over maxMessageBytes are
    // refused before a handler sees them.
    void setMessageHandler(const QString &channel, MessageHandler handler);

    // A name in the user's private runtime folder when there is one.
    static QString defaultServerName();
    // From a second start: the running instance's answer; none when no
    // instance listens or it took nothing on that channel.
    static QCoro::Task<std::optional<QByteArray>> handOver(QString serverName, QString channel, QByteArray message,
                                                           Clock &clock);

private:
    QString m_serverName;
    BackgroundHostServer m_server;
};

} // namespace quelt::background
