#pragma once

#include "BaseFile.h"

#include <QString>

#include <functional>
#include <optional>

namespace quelt::room {

// What the picture screen closes with: the photo chosen (or none), or a
// deletion.
struct PictureEditModel {
    std::optional<Photo> photo;
    bool isDelete = false;

    static PictureEditModel deletion() { return {std::nullopt, true}; }
    friend bool operator==(const PictureEditModel &, const PictureEditModel &) = default;
    QString toString() const;
};

// The room name under the picture: names over 25 characters are cut to 25
// and followed by "...".
QString pictureEditorName(const QString &name);

// The state of the picture field of the group editor: the group's current
// picture, what the user chose since the field was built, and where a tap
// goes. The field is rebuilt (a new one) when the picture address changes.
class PictureEditorField {
public:
    PictureEditorField(std::optional<QString> avatarUrl, QString roomName, std::function<void(Photo)> onPhoto,
                       std::function<void()> onDelete);

    const std::optional<QString> &avatarUrl() const { return m_avatarUrl; }
    const std::optional<PictureEditModel> &avatar() const { return m_avatar; }
    bool isRoom() const { return !m_roomName.isEmpty(); }
    // No picture to show: none at all, or deleted.
    bool isNoPhoto() const;
    // The text key of the delete confirmation's title.
    QString deleteTitleKey() const
    {
        return isRoom() ? QStringLiteral("confirm_delete_room_photo_title") : QStringLiteral("confirm_delete_photo_title");
    }

    enum class Tap { openGallery, openPictureScreen };
    Tap tap() const { return isNoPhoto() ? Tap::openGallery : Tap::openPictureScreen; }

    // The picture screen closed with `result` (none: closed without one).
    void screenClosed(const std::optional<PictureEditModel> &result);
    // The crop editor gave a photo picked from the gallery.
    void photoCropped(Photo photo);

private:
    std::optional<QString> m_avatarUrl;
    QString m_roomName;
    std::function<void(Photo)> m_onPhoto;
    std::function<void()> m_onDelete;
    std::optional<PictureEditModel> m_avatar;
};

} // namespace quelt::room
