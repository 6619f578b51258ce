#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {
class ChatsNavigationRepository;
namespace matrix {
class MatrixClient;
}
} // namespace quelt

namespace quelt::chat {

class ChatsSearchProvider;

// Builds the chats column's search over the signed-in scope's client, chat
// list and domain repository, and opens what is chosen: a chat of the
// list, a public room (joined), or a user's profile page. Taps while one
// runs are ignored.
class ChatsSearchHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ChatsSearchProvider.h")
    Q_PROPERTY(quelt::chat::ChatsSearchProvider *provider READ provider NOTIFY providerChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)

public:
    explicit ChatsSearchHost(QObject *parent = nullptr);
    ~ChatsSearchHost() override;

    ChatsSearchProvider *provider() const { return m_provider.get(); }
    bool busy() const { return m_busy; }

    // False without a signed-in scope above this object.
    Q_INVOKABLE bool open();
    Q_INVOKABLE void openLocal(const QString &roomId);
    Q_INVOKABLE void openRemoteRoom(const QString &roomId);
    Q_INVOKABLE void openUser(const QString &userId);

signals:
    void providerChanged();
    void busyChanged();
    // The user's profile was found: the view pushes their page.
    void userPageRequested(const QString &userId);
    // "User not found".
    void userNotFound();

private:
    void setBusy(bool busy);
    std::unique_ptr<ChatsSearchProvider> m_provider;
    std::shared_ptr<ChatsNavigationRepository> m_navigation;
    QPointer<matrix::MatrixClient> m_client;
    bool m_busy = false;
};

} // namespace quelt::chat
