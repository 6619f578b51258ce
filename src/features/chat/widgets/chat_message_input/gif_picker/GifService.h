#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

class QSettings;

namespace quelt::chat {

// Which images the GIF tabs ask for: animated pictures or stickers (the
// transparent formats).
enum class GifCategory { gif, sticker };

// "GifCategory.gif", "GifCategory.sticker".
QString gifCategoryName(GifCategory category);

// The media formats a category asks for (in this order), the one its grid
// tiles show and the one its preview shows and sends.
struct GifFormats {
    QStringList requested;
    QString tile;
    QString preview;
};
GifFormats gifFormats(GifCategory category);

// Where the GIF search service is and the key it wants. Both are settings;
// the key is empty unless the user or the deployment sets one, and without
// a key nothing is asked of the service.
struct GifServiceSettings {
    static inline const QString baseUrlKey = QStringLiteral("gif_service_base_url");
    static inline const QString apiKeyKey = QStringLiteral("gif_service_api_key");
    static inline const QString defaultBaseUrl = QStringLiteral("https://tenor.googleapis.com/v2/");

    QUrl baseUrl = QUrl(defaultBaseUrl);
    QString apiKey;

    // Reads both settings, keeping the default address for a missing or
    // unusable one: the address must be https, or http on the loopback
    // interface (a local test service).
    static GifServiceSettings fromPreferences(const QSettings &preferences);
    static bool isUsableBaseUrl(const QUrl &url);
};

// One media format of a result. Only https addresses without user info are
// kept: the grid loads them without credentials.
struct GifMedia {
    QUrl url;
    int width = 0;
    int height = 0;

    // width / height, or 1 when either is unknown.
    double aspectRatio() const;
    bool operator==(const GifMedia &) const = default;
};

struct GifResult {
    QString id;
    QString title;
    QHash<QString, GifMedia> media;

    const GifMedia *format(const QString &name) const;
    bool operator==(const GifResult &) const = default;
};

// One page of results and the position of the next page ("" when the
// service named none).
struct GifResponse {
    QList<GifResult> results;
    QString next;
};

// The request could not be completed: time-out, connection loss, an answer
// too large to be a page.
struct GifNetworkFailure {
    QString reason;
};

// The service answered with an error member or a status other than 200 and
// 202.
struct GifServiceFailure {
    int status = 0;
    QString message;
};

// A search text that is empty after trimming, or no API key: the service
// was not asked.
struct GifNoResponse {};

using GifOutcome = std::variant<GifNoResponse, GifResponse, GifNetworkFailure, GifServiceFailure>;

// What one service call asks for.
struct GifRequest {
    GifCategory category = GifCategory::gif;
    // Empty for trending images.
    QString query;
    // The page position from the previous response; empty for a first page.
    QString position;
    bool search = false;
};

// The service address of a request: "featured" for trending images,
// "search" for a search, with every query parameter the service expects.
QUrl gifRequestUrl(const GifServiceSettings &settings, const GifRequest &request);

// Reads a service answer. A body that is not a JSON object, or that holds an
// "error" member, or a status other than 200 and 202 is a service failure;
// results and fields of the wrong type are skipped, media addresses that are
// not https are dropped, and at most `kMaxResults` results are kept.
GifOutcome parseGifResponse(int status, const QByteArray &body);

inline constexpr int kGifPageSize = 50;
inline constexpr qsizetype kMaxResults = 200;

} // namespace quelt::chat
