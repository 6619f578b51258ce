/*
 * Keeps what a picture field shows in step with what the user chose. PictureEditorField starts
 * from an address; screenClosed and photoCropped lay a photo or a deletion over it and tell the
 * owner through callbacks, which may be empty.
 */
#include "PictureEditor.h"

namespace quelt::room {

QString PictureEditModel::toString() const
{
    return QStringLiteral("PictureEditModel(photo: %1, isDelete: %2)")
        .arg(photo ? photo->name : QStringLiteral("null"), isDelete ? QStringLiteral("true") : QStringLiteral("false"));
}

QString pictureEditorName(const QString &name)
{
    constexpr int kLimit = 25;
    if (name.size() <= kLimit)
        return name;
    // Do not split a surrogate pair at the cut.
    int cut = kLimit;
    // Sizes count UTF-16 units: a high surrogate at index 24 moves the cut from 25 to 24, so the
    // whole pair is dropped.
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    return name.left(cut) + QStringLiteral("...");
}

PictureEditorField::PictureEditorField(std::optional<QString> avatarUrl, QString roomName,
                                       std::function<void(Photo)> onPhoto, std::function<void()> onDelete)
    : m_avatarUrl(std::move(avatarUrl))
    , m_roomName(std::move(roomName))
    , m_onPhoto(std::move(onPhoto))
    , m_onDelete(std::move(onDelete))
{
}

bool PictureEditorField::isNoPhoto() const
{
    // A deletion is tested first and outweighs any address.
    if (m_avatar && m_avatar->isDelete)
        return true;
    const bool noAddress = !m_avatarUrl || m_avatarUrl->isEmpty();
    return noAddress && !(m_avatar && m_avatar->photo);
}

void PictureEditorField::screenClosed(const std::optional<PictureEditModel> &result)
{
    if (!result)
        return;
    if (result->isDelete) {
        // Without the address the field stays empty even if a later close without a photo replaces
        // the deletion in m_avatar.
        m_avatarUrl.reset();
        if (m_onDelete)
            m_onDelete();
        m_avatar = PictureEditModel::deletion();
        return;
    }
    m_avatar = *result;
    // Closing without a new photo leaves the group's picture as it is.
    if (result->photo && m_onPhoto)
        m_onPhoto(*result->photo);
}

void PictureEditorField::photoCropped(Photo photo)
{
    // Copied here, because the callback below takes the photo by move.
    m_avatar = PictureEditModel{photo, false};
    if (m_onPhoto)
        m_onPhoto(std::move(photo));
}

} // namespace quelt::room
