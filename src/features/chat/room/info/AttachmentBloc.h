/*
 * Defines the events, states and interface of a bloc for picking attachments. Requests go in as
 * one alternative of the AttachmentEvent variant and are handled by the coroutine onEvent; the
 * outcome is held as one alternative of AttachmentState, either the initial one or a list of
 * files. PictureEditorScreenModel drives it this way: it adds an event, then reads the state again
 * when stateChanged fires.
 */
#pragma once

#include "BaseFile.h"
#include "Bloc.h"

#include <QList>

#include <memory>
#include <optional>
#include <variant>

namespace quelt {
// A forward declaration is enough here, since a shared_ptr can hold and release an incomplete
// type; code that calls the manager needs its header.
class IMediaManager;
}

namespace quelt::room {

struct AttachmentPickPhoto {
    static constexpr const char *unionName = "AttachmentEvent";
    static constexpr const char *memberName = "pickPhoto";
    std::optional<QString> thumbnail; // never set
    // The thumbnail is listed here but left out of the comparison below, so two requests that
    // print differently can still compare equal.
    QString fields() const { return FieldList().add("thumbnail", thumbnail); }
    // Every photo request is the same request.
    friend bool operator==(const AttachmentPickPhoto &, const AttachmentPickPhoto &) { return true; }
};
// PictureEditorScreenModel adds this when a deletion is confirmed while it holds a photo.
struct AttachmentClearSelection {
    static constexpr const char *unionName = "AttachmentEvent";
    static constexpr const char *memberName = "clearSelection";
    friend bool operator==(const AttachmentClearSelection &, const AttachmentClearSelection &) = default;
};
struct AttachmentTakePhoto {
    static constexpr const char *unionName = "AttachmentEvent";
    static constexpr const char *memberName = "takePhoto";
    friend bool operator==(const AttachmentTakePhoto &, const AttachmentTakePhoto &) = default;
};
struct AttachmentPickFile {
    static constexpr const char *unionName = "AttachmentEvent";
    static constexpr const char *memberName = "pickFile";
    friend bool operator==(const AttachmentPickFile &, const AttachmentPickFile &) = default;
};
struct AttachmentPickFiles {
    static constexpr const char *unionName = "AttachmentEvent";
    static constexpr const char *memberName = "pickFiles";
    friend bool operator==(const AttachmentPickFiles &, const AttachmentPickFiles &) = default;
};
struct AttachmentPickPhotos {
    static constexpr const char *unionName = "AttachmentEvent";
    static constexpr const char *memberName = "pickPhotos";
    friend bool operator==(const AttachmentPickPhotos &, const AttachmentPickPhotos &) = default;
};
struct AttachmentRemoveFile {
    static constexpr const char *unionName = "AttachmentEvent";
    static constexpr const char *memberName = "removeFile";
    friend bool operator==(const AttachmentRemoveFile &, const AttachmentRemoveFile &) = default;
};

using AttachmentEvent = std::variant<AttachmentPickPhoto, AttachmentClearSelection, AttachmentTakePhoto,
                                     AttachmentPickFile, AttachmentPickFiles, AttachmentPickPhotos,
                                     AttachmentRemoveFile>;

// First alternative of AttachmentState, so a default-constructed state is this one.
struct AttachmentInitial {
    static constexpr const char *unionName = "AttachmentState";
    static constexpr const char *memberName = "initial";
    friend bool operator==(const AttachmentInitial &, const AttachmentInitial &) = default;
};
struct AttachmentFilesPicked {
    static constexpr const char *unionName = "AttachmentState";
    static constexpr const char *memberName = "filesPicked";
    // May be empty, which PictureEditorScreenModel takes as "no photo any more". Elements are
    // variants, so a reader has to test for the kind it wants, as with std::get_if<Photo>.
    QList<AttachmentFile> files;
    QString fields() const;
    // Compares the lists element by element: the same files in another order make a different
    // state.
    friend bool operator==(const AttachmentFilesPicked &, const AttachmentFilesPicked &) = default;
};

using AttachmentState = std::variant<AttachmentInitial, AttachmentFilesPicked>;

// Picks photos and files through the media manager: a picked item comes out
// as a state listing it; a cancelled or failed pick changes nothing. A photo
// from the gallery is described but not read: the crop editor decodes it
// within its bounds.
class AttachmentBloc final : public Bloc<AttachmentEvent, AttachmentState> {
public:
    // `media` can be null: PictureEditorScreenModel::start passes null when it finds no resolver.
    explicit AttachmentBloc(std::shared_ptr<IMediaManager> media, QObject *parent = nullptr);

protected:
    // The event is taken by value so that the coroutine owns a copy; a reference could dangle once
    // it suspends.
    QCoro::Task<> onEvent(AttachmentEvent event) override;

private:
    std::shared_ptr<IMediaManager> m_media;
};

} // namespace quelt::room
