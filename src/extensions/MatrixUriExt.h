#pragma once

#include "MediaEndpoints.h"

#include <QUrl>

namespace quelt {

// Turns "mxc://server[:port]/media-id" addresses into the homeserver's media
// addresses: the authenticated ones, or the older ones on a server without
// authenticated media (the client's MediaEndpoints know which). Callers load
// them signed by the account's session authorizer.
class MatrixUriExt {
public:
    // A cropped, still thumbnail of the wanted size (rounded to whole
    // pixels, halves away from zero); an empty URI when the address is not
    // an mxc address or the homeserver is unknown.
    static QUrl getThumbnailUriV1(const QUrl &mxc, const matrix::MediaEndpoints &media, double width, double height);
    // The whole file.
    static QUrl getDownloadUriV1(const QUrl &mxc, const matrix::MediaEndpoints &media);
};

} // namespace quelt
