#include "MatrixUriExt.h"

#include <cmath>

namespace quelt {

namespace {

QString mxcText(const QUrl &mxc)
{
    if (mxc.scheme() != QLatin1String("mxc"))
        return {};
    return mxc.toString(QUrl::FullyEncoded);
}

} // namespace

QUrl MatrixUriExt::getThumbnailUriV1(const QUrl &mxc, const matrix::MediaEndpoints &media, double width, double height)
{
    const auto side = [](double value) { return int(std::lround(value)); };
    return media.thumbnail(mxcText(mxc), side(width), side(height), QStringLiteral("crop"), false);
}

QUrl MatrixUriExt::getDownloadUriV1(const QUrl &mxc, const matrix::MediaEndpoints &media)
{
    return media.download(mxcText(mxc));
}

} // namespace quelt
