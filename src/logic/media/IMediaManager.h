#pragma once

#include "BaseFile.h"

#include <QCoroTask>
#include <QList>

#include <memory>

#include <optional>

namespace quelt {

class IMediaPicker;

enum class PhotoPickingOptions { fromCamera, fromGallery };

// Picking photos and files as attachment records, and the thumbnail sent
// with a photo. Pickers never throw: failures are logged and give nothing.
class IMediaManager {
public:
    virtual ~IMediaManager() = default;
    virtual QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions options) = 0;
    // A picture from the gallery described (path, name, type, length) but
    // not read, for callers that decode it within their own bounds. Managers
    // without that answer as pickImage does.
    virtual QCoro::Task<std::optional<Photo>> pickImageUnread() { return pickImage(PhotoPickingOptions::fromGallery); }
    virtual QCoro::Task<QList<Photo>> pickImages() = 0;
    virtual QCoro::Task<QList<AttachmentFile>> pickFiles() = 0;
    virtual QCoro::Task<std::optional<AttachmentFile>> pickFile() = 0;
    virtual QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo photo) = 0;
    // The dialogs behind the pickers, for callers that build records
    // themselves (the composer's attachments); none when there are none.
    virtual std::shared_ptr<IMediaPicker> picker() const { return nullptr; }
};

} // namespace quelt
