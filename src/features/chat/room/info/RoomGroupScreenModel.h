#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quelt::room {

class RoomGroupWidgetModel;

// Made by the group info screen in QML: builds the screen's view model from
// the services of the signed-in scope above it, for the route's room.
// Navigation comes out as signals for the screen's navigators; failures as
// a text for its message area.
class RoomGroupScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *viewModel READ viewModel NOTIFY viewModelChanged)
public:
    explicit RoomGroupScreenModel(QObject *parent = nullptr);
    ~RoomGroupScreenModel() override;

    QObject *viewModel() const;

    // False when no signed-in scope is above the screen or the client does
    // not know the room.
    Q_INVOKABLE bool open(const QString &roomId);
    // The permission settings page's view model, owned by `page`; null
    // before open() succeeded.
    Q_INVOKABLE QObject *createPermissionsViewModel(QObject *page);
    // The member picker's view model for inviting into this group, owned by
    // `page`; null before open() succeeded.
    Q_INVOKABLE QObject *createAddMembersViewModel(QObject *page);
    // The picker closed: the screen reloads with a loading state.
    Q_INVOKABLE void addMembersClosed();

signals:
    void viewModelChanged();
    void goHomeRequested();
    void popChatsRequested();
    void userRequested(const QString &userId);
    void membersRequested();
    void permissionsRequested();
    void addMembersRequested();
    void errorRaised(const QString &text);

private:
    RoomGroupWidgetModel *m_viewModel = nullptr;
    QString m_roomId;
};

} // namespace quelt::room
