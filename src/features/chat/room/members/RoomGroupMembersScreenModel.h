#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quelt::room {

class RoomGroupMembersViewModel;

// Made by the members screen in QML: builds the screen's provider and view
// model for a room from the active client of the signed-in scope above it.
class RoomGroupMembersScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *viewModel READ viewModel NOTIFY viewModelChanged)
public:
    explicit RoomGroupMembersScreenModel(QObject *parent = nullptr);
    ~RoomGroupMembersScreenModel() override;

    QObject *viewModel() const;
    // False when no signed-in scope is above the screen.
    Q_INVOKABLE bool open(const QString &roomId);

signals:
    void viewModelChanged();

private:
    RoomGroupMembersViewModel *m_viewModel = nullptr;
};

} // namespace quelt::room
