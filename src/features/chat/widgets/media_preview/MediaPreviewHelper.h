#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QMimeData;

namespace quelt {

// What the media preview does with a cached file: the name it suggests
// when saving, the file's real type when its cached name does not tell,
// and what goes on the clipboard.
namespace MediaPreviewHelper {

// The extensions written to the clipboard as image data.
const QStringList &imageExtensions();

// A sender's or room's text made safe inside one file name: path
// separators and control or format characters are removed.
QString cleanNamePart(const QString &text);

// "<room>_<sender>_<dd_MM_yyyy_hh_mm_ss><.ext>": the sender part is left out
// when the sender has no display name; the hour is of the 12-hour clock
// (01 to 12) without a marker. The extension is the cached file's, unless
// that is empty, ".file" or ".message": then the one its leading bytes
// tell, else the cached one as it was.
QString fileName(const QString &roomName, const QString &senderDisplayName, const QDateTime &localTime,
                 const QString &cachedPath, const QByteArray &bytes);

// The subtype of the MIME type that the path and the first 12 bytes tell
// ("png", "jpeg", "pdf"), or empty when nothing specific is found.
QString extensionByFile(const QString &path, const QByteArray &bytes);

// The extension, lower-cased, under which a cached file goes to the
// clipboard as an image, or empty when it goes as a file reference.
QString clipboardImageExtension(const QString &path, const QByteArray &bytes);

// The clipboard item for a file: image data for images (decoded under
// `allocationLimitMb`), else a reference to the file. The caller owns it.
QMimeData *clipboardData(const QString &path, const QByteArray &bytes, int allocationLimitMb = 256);

} // namespace MediaPreviewHelper

} // namespace quelt
