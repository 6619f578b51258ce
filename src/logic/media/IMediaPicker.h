#pragma once

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace quelt {

// The platform's pickers: each answers with the paths the user chose, empty
// (or nothing) when cancelled. May throw on a platform failure.
class IMediaPicker {
public:
    virtual ~IMediaPicker() = default;
    virtual QCoro::Task<QStringList> pickImages(bool multiple) = 0;
    virtual QCoro::Task<QStringList> pickFiles(bool multiple) = 0;
    // Images and videos, for the attachments' "Gallery" (the desktop has no
    // photo library: the file dialog opens in the Pictures folder). Pickers
    // without a separate gallery offer their image picker.
    virtual QCoro::Task<QStringList> pickGalleryMedia(bool multiple) { return pickImages(multiple); }
    // A photo taken with the camera, as a file the picker wrote; nothing
    // without a camera or when the user cancels.
    virtual QCoro::Task<std::optional<QString>> capturePhoto() = 0;
    // Where to save a file: the path the user chose in the save dialog
    // titled `title`, which suggests `suggestedName`; nothing when
    // cancelled. Pickers without a save dialog answer nothing.
    virtual QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggestedName)
    {
        Q_UNUSED(title);
        Q_UNUSED(suggestedName);
        co_return std::nullopt;
    }
};

} // namespace quelt
