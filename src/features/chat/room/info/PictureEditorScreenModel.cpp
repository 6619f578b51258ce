/*
 * Runs the picture screen from the photo it opens with to the result it closes with. start sets
 * the photo and builds the attachment component; changePhoto asks that component for a photo,
 * which goes out through photoPicked and becomes current only when photoCropped brings it back.
 * Results travel as variant maps, written by toVariant and read back by fromVariant.
 */
#include "PictureEditorScreenModel.h"

#include "AttachmentBloc.h"
#include "IMediaManager.h"
#include "PhotoValue.h"
#include "ResolverScope.h"

namespace quelt::room {

PictureEditorScreenModel::PictureEditorScreenModel(QObject *parent) : QObject(parent) {}

PictureEditorScreenModel::~PictureEditorScreenModel() = default;

void PictureEditorScreenModel::start(const QVariant &photo)
{
    m_photo = PhotoValue::unwrap(photo);
    emit photoChanged();
    // A second start replaces the photo but keeps the existing component, so a manager given
    // earlier through setMediaManager stays in use.
    if (!m_attachments) {
        Resolver *resolver = ResolverScope::find(this);
        setMediaManager(resolver ? resolver->resolveOrNull<IMediaManager>() : nullptr);
    }
}

void PictureEditorScreenModel::setMediaManager(std::shared_ptr<IMediaManager> media)
{
    // Deletion waits for the event loop, so the old component is not destroyed inside one of its
    // own signals.
    if (m_attachments)
        m_attachments->deleteLater();
    m_attachments = new AttachmentBloc(std::move(media), this);
    connect(m_attachments, &BlocBase::stateChanged, this, &PictureEditorScreenModel::onAttachments);
}

QUrl PictureEditorScreenModel::photoUrl() const
{
    return m_photo ? PhotoValue(*m_photo).dataUrl() : QUrl();
}

void PictureEditorScreenModel::changePhoto()
{
    if (m_attachments)
        m_attachments->add(AttachmentPickPhoto{});
}

void PictureEditorScreenModel::onAttachments()
{
    const auto *picked = std::get_if<AttachmentFilesPicked>(&m_attachments->state());
    if (!picked)
        return;
    // An empty list means the selection was cleared. The signal is sent only if a photo was really
    // dropped.
    if (picked->files.isEmpty()) {
        if (m_photo) {
            m_photo.reset();
            emit photoChanged();
        }
        return;
    }
    if (const auto *photo = std::get_if<Photo>(&picked->files.first()))
        emit photoPicked(PhotoValue::wrap(*photo));
}

void PictureEditorScreenModel::photoCropped(const QVariant &photo)
{
    auto cropped = PhotoValue::unwrap(photo);
    if (!cropped)
        return;
    m_photo = std::move(cropped);
    emit photoChanged();
    emit closeRequested(result());
}

void PictureEditorScreenModel::deleteConfirmed()
{
    // Test m_photo before the reset below, or the clearing event would not be added.
    if (m_photo && m_attachments)
        m_attachments->add(AttachmentClearSelection{});
    m_photo.reset();
    emit photoChanged();
    emit closeRequested(toVariant(PictureEditModel::deletion()));
}

QVariantMap PictureEditorScreenModel::result() const { return toVariant(PictureEditModel{m_photo, false}); }

QVariantMap PictureEditorScreenModel::toVariant(const PictureEditModel &model)
{
    return {{QStringLiteral("photo"), model.photo ? PhotoValue::wrap(*model.photo) : QVariant()},
            {QStringLiteral("isDelete"), model.isDelete}};
}

std::optional<PictureEditModel> PictureEditorScreenModel::fromVariant(const QVariant &value)
{
    const QVariantMap map = value.toMap();
    // A screen closed without a result gives a value with no such key; an invalid variant turns
    // into an empty map.
    if (!map.contains(QStringLiteral("isDelete")))
        return std::nullopt;
    if (map.value(QStringLiteral("isDelete")).toBool())
        return PictureEditModel::deletion();
    return PictureEditModel{PhotoValue::unwrap(map.value(QStringLiteral("photo"))), false};
}

} // namespace quelt::room
