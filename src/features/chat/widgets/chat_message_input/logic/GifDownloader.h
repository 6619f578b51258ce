#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace quelt::chat {

// Fetches a chosen GIF's bytes from the GIF service's address. Only https
// addresses with a host are fetched, redirects may not leave https, no
// cookies or credentials are sent or kept, the answer may not exceed the
// attachment limit (a larger one is cut off as soon as it is known to be
// larger) and the whole fetch has a time limit.
class GifDownloader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 10ll * 1024 * 1024;
    static constexpr std::chrono::milliseconds kTimeout{30000};

    explicit GifDownloader(QNetworkAccessManager *network, QObject *parent = nullptr);

    static bool isAllowedAddress(const QUrl &url);

    // The bytes, or nothing on any failure.
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl url);

private:
    QPointer<QNetworkAccessManager> m_network;
};

} // namespace quelt::chat
