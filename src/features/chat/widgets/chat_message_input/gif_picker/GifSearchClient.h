#pragma once

#include "GifService.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace quelt::chat {

// The GIF search service over HTTP: trending images ("featured") and
// searches, one page per call. Each call has a 5-second limit, sends no
// cookies or credentials, follows no redirect to another origin and reads at
// most `kMaxBodyBytes`. The API key travels only in the request; it is never
// written to the log. UI thread only.
class GifSearchClient {
public:
    static constexpr std::chrono::milliseconds kTimeout{5000};
    static constexpr qint64 kMaxBodyBytes = 4ll * 1024 * 1024;

    GifSearchClient(std::shared_ptr<QNetworkAccessManager> network, GifServiceSettings settings);

    const GifServiceSettings &settings() const { return m_settings; }

    // Trending images of the category, from `position` when given.
    QCoro::Task<GifOutcome> featured(GifCategory category, QString position);
    // A search; a text that is empty after trimming asks nothing and gives
    // GifNoResponse.
    QCoro::Task<GifOutcome> search(QString query, GifCategory category, QString position);

private:
    // The network manager is passed in so that a running call keeps it.
    static QCoro::Task<GifOutcome> get(std::shared_ptr<QNetworkAccessManager> network, GifServiceSettings settings,
                                       GifRequest request);

    std::shared_ptr<QNetworkAccessManager> m_network;
    GifServiceSettings m_settings;
};

} // namespace quelt::chat
