#pragma once

// The "picture_edit_screen" page's state: the photo it shows (one chosen
// earlier, or one picked and cropped on the screen), its own attachment
// component over the media manager, and the result it closes with.

#include "PictureEditor.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {
class IMediaManager;
}

namespace quelt::room {

class AttachmentBloc;

class PictureEditorScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY photoChanged FINAL)
    // The current photo as a "data:" address; empty without one.
    Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY photoChanged FINAL)
public:
    explicit PictureEditorScreenModel(QObject *parent = nullptr);
    ~PictureEditorScreenModel() override;

    // Takes the photo chosen earlier (a photo value, or nothing) and the
    // media manager of the scope above the screen.
    Q_INVOKABLE void start(const QVariant &photo);
    // For tests and callers without a scope.
    void setMediaManager(std::shared_ptr<IMediaManager> media);

    bool hasPhoto() const { return m_photo.has_value(); }
    QUrl photoUrl() const;
    // Names over 25 characters are cut to 25 and followed by "...".
    Q_INVOKABLE static QString shownName(const QString &name) { return pictureEditorName(name); }

    // Change photo: the gallery, then the crop editor (photoPicked).
    Q_INVOKABLE void changePhoto();
    // The crop editor's Done: the photo becomes current and the screen
    // closes with it (closeRequested).
    Q_INVOKABLE void photoCropped(const QVariant &photo);
    // Delete confirmed: a held photo is dropped, then the screen closes with
    // the deletion.
    Q_INVOKABLE void deleteConfirmed();

    // What back closes with: {photo: photo value or null, isDelete: false}.
    Q_INVOKABLE QVariantMap result() const;
    static QVariantMap toVariant(const PictureEditModel &model);
    // The result a closed screen gave; nothing when it closed without one.
    static std::optional<PictureEditModel> fromVariant(const QVariant &value);

signals:
    void photoChanged();
    void photoPicked(const QVariant &photo);
    void closeRequested(const QVariantMap &result);

private:
    void onAttachments();

    std::optional<Photo> m_photo;
    AttachmentBloc *m_attachments = nullptr;
};

} // namespace quelt::room
