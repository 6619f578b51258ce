#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace quelt::matrix {

// What one download may take. A server that answers without end, slowly or
// with a false length is cut off by these, not by the memory it fills.
struct DownloadLimits {
    // Bytes of a successful answer's body.
    qint64 maxBytes = 16ll * 1024 * 1024;
    // Bytes of an error answer's body: only its first lines are of use.
    qint64 maxErrorBytes = 64 * 1024;
    // The whole transfer, from the request to the last byte.
    std::chrono::milliseconds deadline{60'000};
    // The longest wait for the next byte.
    std::chrono::milliseconds idle{15'000};
};

// One GET whose body is bounded while it is read: a length announced above
// the cap ends it before the body, and every chunk is counted as it arrives
// and handed on at once (into `sink`, or into memory when there is none),
// so the network layer never holds more than a small buffer. Redirects are
// not followed; the answer reports them. Lives on the thread of its access
// manager; finished() is emitted exactly once.
class BoundedDownload : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Done,       // a status arrived and its body was read whole
        TooLarge,   // the body (announced or read) passed its cap
        TimedOut,   // the deadline passed, or no byte came for the idle time
        Failed,     // the connection failed, or the sink refused a write
        Cancelled,  // abort() was called
    };

    BoundedDownload(QNetworkAccessManager *network, QNetworkRequest request, DownloadLimits limits,
                    QIODevice *sink = nullptr, QObject *parent = nullptr);
    ~BoundedDownload() override;

    void start();
    void abort();

    Outcome outcome() const { return m_outcome; }
    int status() const { return m_status; }
    // The redirect target of a 3xx answer, resolved against the request.
    QUrl redirectTarget() const { return m_redirect; }
    // The body read into memory (without a sink), or the error body.
    const QByteArray &body() const { return m_body; }
    qint64 bytesRead() const { return m_read; }
    QString errorString() const { return m_error; }

signals:
    void finished();

private:
    void onMetaData();
    void onReadyRead();
    void finish(Outcome outcome, const QString &error = {});
    qint64 cap() const;

    QNetworkAccessManager *m_network;
    QNetworkRequest m_request;
    DownloadLimits m_limits;
    QPointer<QIODevice> m_sink;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_deadline = nullptr;
    QTimer *m_idle = nullptr;
    Outcome m_outcome = Outcome::Failed;
    bool m_done = false;
    int m_status = 0;
    QUrl m_redirect;
    QByteArray m_body;
    qint64 m_read = 0;
    QString m_error;
};

// At most `limit` jobs at once; the others wait in order. A slow server then
// holds a few connections, never all of them. Used on one thread.
class DownloadQueue {
public:
    explicit DownloadQueue(int limit) : m_limit(limit) {}
    ~DownloadQueue() { *m_alive = false; }
    DownloadQueue(const DownloadQueue &) = delete;
    DownloadQueue &operator=(const DownloadQueue &) = delete;

    // `job` runs now or once a slot frees; it is given the function that
    // frees its slot, which must be called exactly once (calling it again
    // does nothing).
    void run(std::function<void(std::function<void()> release)> job);
    int running() const { return m_running; }
    int waiting() const { return int(m_waiting.size()); }

private:
    void startNext();

    int m_limit;
    int m_running = 0;
    std::deque<std::function<void(std::function<void()>)>> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix
