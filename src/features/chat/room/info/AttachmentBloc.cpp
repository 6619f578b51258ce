/*
 * Turns attachment events into picker calls and emits the result as a new state. Each successful
 * pick emits a fresh AttachmentFilesPicked that replaces the earlier selection and does not add to
 * it. A pick that returns nothing emits no state, so the earlier selection stays.
 */
#include "AttachmentBloc.h"

#include "IMediaManager.h"

#include <QStringList>

namespace quelt::room {

QString AttachmentFilesPicked::fields() const
{
    QStringList names;
    // Only names go into the description, as in "[a.png, b.pdf]", never file contents.
    for (const auto &file : files)
        names << baseOf(file).name;
    return FieldList().add("files", QStringLiteral("[") + names.join(QStringLiteral(", ")) + QStringLiteral("]"));
}

AttachmentBloc::AttachmentBloc(std::shared_ptr<IMediaManager> media, QObject *parent)
    : Bloc(AttachmentInitial{}, parent), m_media(std::move(media))
{
}

QCoro::Task<> AttachmentBloc::onEvent(AttachmentEvent event)
{
    // The local copy keeps the media manager alive if the bloc is destroyed while a picker is
    // open.
    auto media = m_media;
    if (!media)
        co_return;
    // Must be checked after every co_await before emitState, since the bloc may have been deleted
    // meanwhile.
    QPointer<BlocBase> alive(this);
    if (std::holds_alternative<AttachmentClearSelection>(event)) {
        // Clearing emits an empty picked list, not AttachmentInitial; nothing has been awaited
        // yet, so no alive check is needed.
        emitState(AttachmentFilesPicked{});
        co_return;
    }
    if (std::holds_alternative<AttachmentPickPhoto>(event) || std::holds_alternative<AttachmentTakePhoto>(event)) {
        // A picture from the gallery is only described: the crop editor
        // checks its size and pixels before it unpacks it scaled, so a huge
        // file is never read whole here.
        std::optional<Photo> photo;
        if (std::holds_alternative<AttachmentPickPhoto>(event))
            photo = co_await media->pickImageUnread();
        else
            photo = co_await media->pickImage(PhotoPickingOptions::fromCamera);
        if (alive && photo) {
            AttachmentFilesPicked picked;
            picked.files.append(AttachmentFile(*photo));
            emitState(std::move(picked));
        }
        co_return;
    }
    if (std::holds_alternative<AttachmentPickFile>(event)) {
        const std::optional<AttachmentFile> file = co_await media->pickFile();
        if (alive && file) {
            AttachmentFilesPicked picked;
            picked.files.append(*file);
            emitState(std::move(picked));
        }
        co_return;
    }
    if (std::holds_alternative<AttachmentPickFiles>(event)) {
        QList<AttachmentFile> files = co_await media->pickFiles();
        // An empty list means nothing was picked; emitting it would look the same as a cleared
        // selection.
        if (alive && !files.isEmpty()) {
            AttachmentFilesPicked picked;
            picked.files = std::move(files);
            emitState(std::move(picked));
        }
    }
    // pickPhotos and removeFile have no effect.
}

} // namespace quelt::room
