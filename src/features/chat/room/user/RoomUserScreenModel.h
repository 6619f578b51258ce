#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quelt::room {

class RoomUserWidgetModel;

// Made by the user page in QML: builds the page's view model from the
// services of the signed-in scope above it, for the user id of the route.
// Navigation the model asks for comes out as signals for the page's
// navigators; failures come out as a text for the page's message area.
class RoomUserScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *viewModel READ viewModel NOTIFY viewModelChanged)
public:
    explicit RoomUserScreenModel(QObject *parent = nullptr);
    ~RoomUserScreenModel() override;

    QObject *viewModel() const;

    // False when no signed-in scope is above the page.
    Q_INVOKABLE bool open(const QString &userId, bool withBack);

signals:
    void viewModelChanged();
    void goHomeRequested();
    void popChatsRequested();
    void popRequested();
    void backRequested();
    void errorRaised(const QString &text);

private:
    RoomUserWidgetModel *m_viewModel = nullptr;
};

} // namespace quelt::room
