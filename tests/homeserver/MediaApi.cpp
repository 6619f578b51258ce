/*
 * Serves uploads, downloads, thumbnails and the upload size limit from the media map in
 * ServerState, so a stored item lives in memory and not on disk. An upload puts a MediaItem under
 * a random id and returns an mxc URI; its server name and id are the two path parameters by which
 * findMedia later finds the item for download and thumbnail. Thumbnails are computed anew on a
 * request, in one of a fixed set of sizes. install registers these handlers under both the older
 * media paths and the client paths, which differ in versions and in whether a token is required.
 */
#include "ApiSupport.h"
#include "HomeserverApis.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include <optional>

namespace quelt::tesths {

using namespace api;

namespace {

const QStringList kLegacyVersions{QStringLiteral("r0"), QStringLiteral("v3")};
const QStringList kClientV1{QStringLiteral("v1")};

// Gives null both for another server's name and for an unknown id, so callers answer the same 404
// for either. The pointer leads into the media hash and must not be kept across an insertion.
const MediaItem *findMedia(HsContext &ctx)
{
    if (ctx.request.param(s("serverName")) != ctx.state.serverName)
        return nullptr;
    const auto it = ctx.state.media.constFind(ctx.request.param(s("mediaId")));
    return it == ctx.state.media.cend() ? nullptr : &*it;
}

HsResponse upload(HsContext &ctx)
{
    ServerState &st = ctx.state;
    // A body of exactly maxUploadBytes is accepted; one byte more is refused before anything is
    // stored.
    if (ctx.request.rawBody.size() > st.maxUploadBytes)
        return HsResponse::error(413, s("M_TOO_LARGE"), s("Cannot upload files larger than %1 bytes").arg(st.maxUploadBytes));
    MediaItem item;
    item.data = ctx.request.rawBody;
    item.contentType = ctx.request.contentType.isEmpty() ? QByteArray("application/octet-stream") : ctx.request.contentType;
    item.fileName = ctx.request.queryValue(s("filename"));
    item.uploader = ctx.userId;
    const QString id = st.randomString(24);
    st.media.insert(id, item);
    // The two-argument form of arg fills both places in one pass, so a percent sign in the server
    // name is not taken for a placeholder.
    return HsResponse::json(QJsonObject{{s("content_uri"), s("mxc://%1/%2").arg(st.serverName, id)}});
}

HsResponse download(HsContext &ctx)
{
    const MediaItem *item = findMedia(ctx);
    if (!item)
        return HsResponse::notFound(s("Not found"));
    HsResponse r;
    r.body = item->data;
    r.contentType = item->contentType;
    // A file name in the path wins over the one stored at upload, which serves only as the
    // fallback.
    const QString name = ctx.request.params.value(s("fileName"), item->fileName);
    // Uploaded bytes are never run as a page of this origin.
    r.headers.append(qMakePair(QByteArray("Content-Security-Policy"),
                               QByteArray("sandbox; default-src 'none'; script-src 'none'; object-src 'none';")));
    // Prefixes are compared, so "text/plain; charset=utf-8" counts as text/plain. A type outside
    // the list, such as text/html, is sent as an attachment.
    const bool inlineSafe = item->contentType.startsWith("image/") || item->contentType.startsWith("video/")
                            || item->contentType.startsWith("audio/") || item->contentType.startsWith("text/plain");
    QByteArray disposition = inlineSafe ? "inline" : "attachment";
    if (!name.isEmpty()) {
        // A plain name goes as is; anything else in the encoded form.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
        // "cat.png" becomes filename=cat.png, while "my photo.png" becomes
        // filename*=utf-8''my%20photo.png. The plain pattern admits ASCII alone, so toLatin1 loses
        // nothing.
        disposition += plain.match(name).hasMatch() ? "; filename=" + name.toLatin1()
                                                    : "; filename*=utf-8''" + QUrl::toPercentEncoding(name);
    }
    r.headers.append(qMakePair(QByteArray("Content-Disposition"), disposition));
    return r;
}

// The sizes a server prepares for every uploaded picture (the usual
// defaults of real servers). A request is answered with one of them, never
// with the size asked for.
struct PreparedSize
{
    int width;
    int height;
    bool crop;
};
// Keep at least one entry for each value of crop: pickPrepared dereferences the largest match
// without a check. The order of entries does not matter, since areas are compared.
const PreparedSize kPreparedSizes[] = {
    {32, 32, true}, {96, 96, true}, {320, 240, false}, {640, 480, false}, {800, 600, false},
};

// The smallest prepared size of the method that covers the request, else the
// largest one of that method.
PreparedSize pickPrepared(int width, int height, bool crop)
{
    // A scale request for 100x100 is covered by all three scale sizes and gets the smallest,
    // 320x240. A crop request for 200x200 is covered by none and gets the largest crop size,
    // 96x96.
    std::optional<PreparedSize> covering;
    std::optional<PreparedSize> largest;
    for (const PreparedSize &p : kPreparedSizes) {
        if (p.crop != crop)
            continue;
        const qint64 area = qint64(p.width) * p.height;
        if (p.width >= width && p.height >= height && (!covering || area < qint64(covering->width) * covering->height))
            covering = p;
        if (!largest || area > qint64(largest->width) * largest->height)
            largest = p;
    }
    return covering ? *covering : *largest;
}

HsResponse thumbnail(HsContext &ctx)
{
    const MediaItem *item = findMedia(ctx);
    if (!item)
        return HsResponse::notFound(s("Not found"));
    // Absent parameters are told apart from malformed ones, because the two cases carry different
    // errors.
    if (!ctx.request.hasQuery(s("width")) || !ctx.request.hasQuery(s("height")))
        return HsResponse::missingParam(s("Missing width or height"));
    const auto width = queryInt(ctx.request, s("width"), 0);
    const auto height = queryInt(ctx.request, s("height"), 0);
    if (!width || !height || *width <= 0 || *height <= 0)
        return HsResponse::badParam(s("Invalid width or height"));
    const QString method = ctx.request.hasQuery(s("method")) ? ctx.request.queryValue(s("method")) : s("scale");
    if (method != QLatin1String("scale") && method != QLatin1String("crop"))
        return HsResponse::badParam(s("Invalid method"));
    QImage image;
    // The declared type is tested first, so other content is refused without a decoding attempt; a
    // broken image ends in the same 400.
    if (!item->contentType.startsWith("image/") || !image.loadFromData(item->data))
        return HsResponse::error(400, s("M_UNKNOWN"), s("Cannot generate thumbnails for this content"));
    const bool crop = method == QLatin1String("crop");
    // The cap of 1048576 keeps the narrowing to int within range. It is far above every prepared
    // size, so it cannot change which one is picked.
    const PreparedSize prepared = pickPrepared(static_cast<int>(std::min<qint64>(*width, 1 << 20)),
                                               static_cast<int>(std::min<qint64>(*height, 1 << 20)), crop);
    const QSize box(prepared.width, prepared.height);
    QImage thumb;
    if (crop) {
        // Expanding makes the picture cover the box on both sides, then the middle is cut out. A
        // 200x100 original for a 96x96 box is scaled to 192x96 and cut from x = 48, y = 0. Small
        // originals are enlarged here, unlike in the scale branch.
        thumb = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        thumb = thumb.copy((thumb.width() - box.width()) / 2, (thumb.height() - box.height()) / 2, box.width(), box.height());
    } else {
        // Never larger than the original.
        thumb = image.size().boundedTo(box) == image.size() ? image
                                                            : image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    HsResponse r;
    QBuffer buffer(&r.body);
    buffer.open(QIODevice::WriteOnly);
    // The same flag picks the encoder and the content type, which must agree. A source that is not
    // JPEG comes out as PNG.
    const bool jpeg = item->contentType == "image/jpeg";
    thumb.save(&buffer, jpeg ? "JPEG" : "PNG");
    r.contentType = jpeg ? "image/jpeg" : "image/png";
    return r;
}

HsResponse config(HsContext &ctx)
{
    return HsResponse::json(QJsonObject{{s("m.upload.size"), ctx.state.maxUploadBytes}});
}

} // namespace

void MediaApi::install(Router &r)
{
    r.addRaw(s("POST"), s("/_matrix/media/{v}/upload"), AuthMode::Required, upload, kLegacyVersions);
    r.add(s("GET"), s("/_matrix/media/{v}/config"), AuthMode::Required, config, kLegacyVersions);
    r.add(s("GET"), s("/_matrix/client/{v}/media/config"), AuthMode::Required, config, kClientV1);

    // The prefix alone settles the token requirement and the version list, so the two path
    // families share one set of handlers.
    for (const QString &prefix : {s("/_matrix/media/{v}"), s("/_matrix/client/{v}/media")}) {
        const bool authenticated = prefix.startsWith(QLatin1String("/_matrix/client"));
        const AuthMode auth = authenticated ? AuthMode::Required : AuthMode::Optional;
        const QStringList versions = authenticated ? kClientV1 : kLegacyVersions;
        r.add(s("GET"), prefix + s("/download/{serverName}/{mediaId}"), auth, download, versions);
        r.add(s("GET"), prefix + s("/download/{serverName}/{mediaId}/{fileName}"), auth, download, versions);
        r.add(s("GET"), prefix + s("/thumbnail/{serverName}/{mediaId}"), auth, thumbnail, versions);
    }
}

} // namespace quelt::tesths
