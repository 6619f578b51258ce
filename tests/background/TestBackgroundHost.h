#pragma once

#include "BackgroundHostApiCodec.h"
#include "BackgroundHostServer.h"

#include <QHash>
#include <QTemporaryDir>

#include <functional>

namespace quelt::background::test {

// A background notification host for tests: answers the host API on a
// socket in a private temporary folder, records what it was asked, and can
// be told to fail, answer null, hold an answer or drop an operation.
class TestBackgroundHost {
public:
    enum class Mode { Normal, Failure, NullResult, Hold, NoHandler };

    explicit TestBackgroundHost(Clock &clock);
    ~TestBackgroundHost();

    bool start();
    void stop();
    QString serverName() const { return m_name; }
    BackgroundHostServer &server() { return *m_server; }

    void setMode(const QString &operation, Mode mode);
    void setFailure(const QString &operation, QString code, ChannelValue message, ChannelValue details);
    // Answers every held request of an operation, in the order they came.
    void releaseHeld(const QString &operation);
    int heldCount(const QString &operation) const;

    int requestCount(const QString &operation) const { return m_requests.value(operation); }
    // Decoded arguments of every request, in order.
    std::vector<ChannelValue> arguments(const QString &operation) const;

    // What the host's operations answer in normal mode.
    std::optional<bool> open = true;
    std::optional<bool> pollEnabled = false;
    Auth auth;
    std::vector<NotifyMessage> notified;

    static const QStringList &operations();

private:
    void install(const QString &operation);
    ChannelValue answer(const QString &operation, const ChannelValue &request);

    Clock &m_clock;
    QTemporaryDir m_dir;
    QString m_name;
    std::unique_ptr<BackgroundHostServer> m_server;
    QHash<QString, Mode> m_modes;
    QHash<QString, ChannelValue::List> m_failures;
    QHash<QString, int> m_requests;
    QHash<QString, std::vector<ChannelValue>> m_arguments;
    QHash<QString, std::vector<std::pair<ChannelValue, MessageReply>>> m_held;
};

} // namespace quelt::background::test
