#pragma once

#include "CustomWidgetModel.h"
#include "AttachmentBloc.h"
#include "EntityStateNotifier.h"
#include "PictureEditor.h"
#include "RoomGroupModel.h"
#include "StateNotifier.h"
#include "TextEditingController.h"

#include <QMetaObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt::room {

// The group info screen's state: the group's header, link and topic, the
// first member rows, the settings flags, edit mode and the actions of its
// buttons and menu. Rights are read afresh from the room at each call; the
// view reads them when it rebuilds (opening, entering or leaving edit mode).
class RoomGroupWidgetModel : public CustomWidgetModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its screen")
    Q_PROPERTY(bool infoLoaded READ infoLoaded NOTIFY infoChanged)
    Q_PROPERTY(QString roomName READ roomName NOTIFY infoChanged)
    Q_PROPERTY(QString roomChar READ roomChar NOTIFY infoChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY infoChanged)
    Q_PROPERTY(int membersCount READ membersCount NOTIFY infoChanged)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY infoChanged)
    Q_PROPERTY(bool isNftRoom READ isNftRoom NOTIFY infoChanged)
    Q_PROPERTY(bool isTokenRoom READ isTokenRoom NOTIFY infoChanged)
    Q_PROPERTY(bool hasLinkOrTopic READ hasLinkOrTopic NOTIFY infoChanged)
    Q_PROPERTY(QString inviteLink READ inviteLink NOTIFY infoChanged)
    Q_PROPERTY(QString topic READ topic NOTIFY infoChanged)
    Q_PROPERTY(bool isEncrypted READ isEncrypted NOTIFY infoChanged)
    // The token gate's row: {name, chain, amount, iconUrl}; empty without a gate.
    Q_PROPERTY(QVariantMap tokenGate READ tokenGate NOTIFY infoChanged)
    // The first collection that gates the room: {name, address}; the name is
    // the address when the collection has none. Empty without one.
    Q_PROPERTY(QVariantMap nftCollection READ nftCollection NOTIFY infoChanged)
    Q_PROPERTY(bool membersLoading READ membersLoading NOTIFY membersChanged)
    // Each: {displayName, userId, avatarUrl, status, isOwner}; status is the
    // UserStatus name ("online", "recently", "offline", "invite", ...).
    Q_PROPERTY(QVariantList memberRows READ memberRows NOTIFY membersChanged)
    Q_PROPERTY(QString moreText READ moreText NOTIFY membersChanged)
    Q_PROPERTY(QString membersError READ membersError NOTIFY membersChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY mutedChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY savingChanged)
    Q_PROPERTY(quelt::TextEditingController *nameField READ nameField CONSTANT)
    Q_PROPERTY(quelt::TextEditingController *topicField READ topicField CONSTANT)
public:
    struct Services {
        // Flips the room's mute state and returns the new one.
        std::function<bool(const QString &roomId)> toggleMute;
        std::function<bool(const QString &roomId)> isMuted;
        std::function<void()> maybePopChats;
        std::function<void()> goHome;
        std::function<void(const QString &userId)> openUser;
        std::function<void()> openMembers;
        std::function<void()> openPermissions;
        std::function<void()> openAddMembers;
    };

    static constexpr int kRowLimit = 20;

    RoomGroupWidgetModel(std::shared_ptr<RoomGroupModel> model, Services services, QObject *parent = nullptr);
    ~RoomGroupWidgetModel() override;

    RoomGroupModel &model() { return *m_model; }
    const std::optional<RoomInfoModel> &roomInfo() const { return m_info; }
    const EntityState<QList<UserInfoModel>> &roomMembersListState() const { return m_members->value(); }

    bool infoLoaded() const { return m_info.has_value(); }
    QString roomName() const { return m_info ? m_info->roomName : QString(); }
    QString roomChar() const { return m_info ? m_info->roomChar.toUpper() : QStringLiteral("G"); }
    QString avatarUrl() const { return m_info ? m_info->roomAvatarUrl.value_or(QString()) : QString(); }
    int membersCount() const { return m_info ? int(m_info->participants.size()) : 0; }
    bool isPrivate() const { return isPrivateGroup(m_info); }
    bool isNftRoom() const { return m_model->isNftRoom(); }
    bool isTokenRoom() const { return m_model->isTokenRoom(); }
    bool hasLinkOrTopic() const { return m_info && (m_info->inviteLink || m_info->topic); }
    QString inviteLink() const { return m_info ? m_info->inviteLink.value_or(QString()) : QString(); }
    QString topic() const { return m_info ? m_info->topic.value_or(QString()) : QString(); }
    bool isEncrypted() const { return m_model->isEncrypted(); }
    QVariantMap tokenGate() const;
    QVariantMap nftCollection() const;
    bool membersLoading() const { return m_members->value().isLoading(); }
    QVariantList memberRows() const;
    QString moreText() const;
    QString membersError() const { return m_members->value().error; }
    bool editing() const { return m_editing->value(); }
    bool saving() const { return m_saving->value(); }
    bool isMuted() const { return m_muted->value(); }
    QString saveError() const { return m_saveError; }
    TextEditingController *nameField() const { return m_nameField; }
    TextEditingController *topicField() const { return m_topicField; }

    Q_INVOKABLE bool canEditName() const { return m_model->rights().canEditName; }
    Q_INVOKABLE bool canEditTopic() const { return m_model->rights().canEditTopic; }
    Q_INVOKABLE bool canEditAvatar() const { return m_model->rights().canEditAvatar; }
    Q_INVOKABLE bool canEdit() const { return m_model->rights().canEdit(); }
    Q_INVOKABLE bool canChangePermissions() const { return m_model->rights().canChangePermissions; }
    Q_INVOKABLE bool canInvite() const { return m_model->rights().canInvite; }
    Q_INVOKABLE bool isOwner() const { return m_model->rights().isOwner; }
    Q_INVOKABLE bool isReadonly() const { return m_model->rights().isReadonly; }
    Q_INVOKABLE bool isVenom() const { return m_model->isVenom(); }
    // The room's m.room.name as it is, empty for none.
    Q_INVOKABLE QString ownRoomName() const { return m_model->room() ? m_model->room()->name() : QString(); }

    // Edit mode.
    Q_INVOKABLE void openRoomEditScreen();
    void changeAvatar(Photo photo);
    Q_INVOKABLE void deleteAvatar();
    Q_INVOKABLE void save();
    Q_INVOKABLE void closeEdit();
    bool hasPickedPhoto() const { return m_photo.has_value(); }
    bool deletePicture() const { return m_deletePicture; }

    // The picture field of edit mode. A tap opens the gallery when the group
    // has no picture (the picked photo comes out through photoPicked for the
    // crop editor), else asks the view for the picture screen.
    void setMediaManager(std::shared_ptr<IMediaManager> media);
    Q_INVOKABLE void choosePhoto();
    // "Change photo" on the picture screen: always the gallery.
    Q_INVOKABLE void pickNewPhoto();
    // The crop editor's result (a photo value).
    Q_INVOKABLE void photoCropped(const QVariant &photo);
    // The picture screen closed: with a new photo, without one, or deleted.
    Q_INVOKABLE void pictureScreenClosed(const QVariant &photo);
    Q_INVOKABLE void pictureDeleted();
    // What the "picture_edit_screen" route closed with ({photo, isDelete});
    // anything else is a close without a result.
    Q_INVOKABLE void pictureScreenResult(const QVariant &result);
    // The picture the field shows: the picked photo's data, else the
    // group's picture unless it was deleted; empty for none.
    Q_INVOKABLE bool fieldHasPicture() const;
    // The photo picked in edit mode as a photo value; null for none.
    Q_INVOKABLE QVariant pickedPhoto() const;
    const PictureEditorField *pictureField() const { return m_pictureField.get(); }

    Q_INVOKABLE void toggleMute();
    // After the view's confirmation.
    Q_INVOKABLE void leaveGroup();
    Q_INVOKABLE void openUserDetails(const QString &userId);
    Q_INVOKABLE void showMembers();
    Q_INVOKABLE void permissionSettings();
    Q_INVOKABLE void openAddMembersScreen();
    Q_INVOKABLE void retryMembers();
    Q_INVOKABLE void copyInviteLink() const;

    // Loads the info and then the rows; a quiet load keeps what is shown
    // until the new rows are there. Only the newest load publishes.
    QCoro::Task<> loadRoomInfo(bool emitLoading = true);

signals:
    void infoChanged();
    void membersChanged();
    void editingChanged();
    void savingChanged();
    void mutedChanged();
    // The leave finished and the screen goes home, or failed and stays.
    void leaveFinished(bool wentHome);
    void photoPicked(const QVariant &photo);
    void pictureScreenRequested(const QString &imageUrl, const QString &roomName, const QString &deleteTitleKey);
    void pictureChanged();

protected:
    void initWidgetModel() override;
    void onDispose() override;

private:
    QCoro::Task<> loadMembers(quint64 generation, bool emitLoading);
    QCoro::Task<> runSave(std::optional<Photo> photo, bool deletePicture, QString name, QString topic);
    QCoro::Task<> runLeave();
    void scheduleQuietReload();

    std::shared_ptr<RoomGroupModel> m_model;
    Services m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    quint64 m_generation = 0;
    std::optional<RoomInfoModel> m_info;
    EntityStateNotifier<QList<UserInfoModel>> *m_members;
    StateNotifier<bool> *m_editing;
    StateNotifier<bool> *m_saving;
    StateNotifier<bool> *m_muted;
    TextEditingController *m_nameField;
    TextEditingController *m_topicField;
    std::optional<Photo> m_photo;
    bool m_deletePicture = false;
    QString m_saveError;
    void resetPictureField();

    QMetaObject::Connection m_syncConnection;
    QMetaObject::Connection m_membersConnection;
    std::shared_ptr<IMediaManager> m_media;
    AttachmentBloc *m_attachments = nullptr;
    std::unique_ptr<PictureEditorField> m_pictureField;
    // The picture address the field was built with.
    std::optional<QString> m_pictureFieldAddress;
    bool m_reloadScheduled = false;
};

} // namespace quelt::room
