#pragma once

#include "MatrixEvent.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace quelt {

// A downloaded (and, for encrypted rooms, decrypted) file of an event.
struct DownloadedFile {
    QByteArray bytes;
    QString fileName; // as the sender named it: never used as a path
};

// Where a downloaded file is to be written, given the name its sender gave
// it (only for its extension: the name never becomes part of the path).
using AttachmentPathFor = std::function<QString(const QString &fileName)>;

// Fetches the media of message events. Throws for an event without media.
class IAttachmentSource {
public:
    virtual ~IAttachmentSource() = default;
    // The event's thumbnail, or the attachment itself when it has none.
    virtual QCoro::Task<DownloadedFile> thumbnail(matrix::MatrixEvent event) = 0;
    virtual QCoro::Task<DownloadedFile> attachment(matrix::MatrixEvent event) = 0;
    // The same file written to the path `pathFor` names, which exists only
    // once the file is whole (and verified); returns the path. Nothing is
    // left there on failure. A source that can stream overrides this so
    // that no file is ever held whole in memory; by default the file is
    // fetched with thumbnail() / attachment() and written.
    virtual QCoro::Task<QString> save(matrix::MatrixEvent event, bool thumbnail, AttachmentPathFor pathFor);
};

} // namespace quelt
