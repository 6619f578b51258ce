#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quelt::matrix {

// Which family of media endpoints a homeserver serves.
enum class MediaApi {
    // "/_matrix/client/v1/media/*", loaded with the access token.
    Authenticated,
    // "/_matrix/media/v3/*", for servers that predate authenticated media.
    Legacy,
};

// Every media address of one homeserver is built here: downloads,
// thumbnails, the upload limits and uploads.
class MediaEndpoints {
public:
    MediaEndpoints() = default;
    MediaEndpoints(QUrl homeserver, MediaApi api);

    // Authenticated media from Matrix version v1.11 on, or when the server
    // announces the stable authenticated-media feature; otherwise legacy.
    static MediaApi apiFor(const QJsonObject &versions);

    MediaApi api() const { return m_api; }
    QUrl homeserver() const { return m_homeserver; }

    // Empty for anything that is not a valid mxc address, or without a
    // homeserver. The homeserver's own path (a server behind a path prefix)
    // is kept in front of the media path.
    QUrl download(const QString &mxcUri, const QString &fileName = {}) const;
    // `animated`: sent only when given. Empty also for a size below 1.
    QUrl thumbnail(const QString &mxcUri, int width, int height, const QString &method,
                   std::optional<bool> animated = std::nullopt) const;
    QUrl config() const;
    // Uploads have one path on every server.
    QUrl upload(const QString &fileName = {}) const;

private:
    QUrl build(const QString &path) const;
    QString prefix() const;

    QUrl m_homeserver;
    MediaApi m_api = MediaApi::Authenticated;
};

} // namespace quelt::matrix
