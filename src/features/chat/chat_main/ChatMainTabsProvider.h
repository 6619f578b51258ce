#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quelt {

class AllChatsProvider;
class RecommendationsProvider;

// The two tabs of the chats column on servers with the blockchain
// extension, and their counters: the chats tab counts the chats with unread
// notifications (rooms, not messages), the recommendations tab the
// recommendations marked new. The counters are taken again at each change
// of the chat list only (a new recommendation shows at the next one).
class ChatMainTabsProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chats column's view model")
    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    // -1 while no tab was left yet.
    Q_PROPERTY(int previousTab READ previousTab NOTIFY changed)
    Q_PROPERTY(int chatsCount READ chatsCount NOTIFY changed)
    Q_PROPERTY(int recommendationsCount READ recommendationsCount NOTIFY changed)
public:
    enum Tab { Chats = 0, Recommendations = 1 };
    Q_ENUM(Tab)

    ChatMainTabsProvider(AllChatsProvider *chats, RecommendationsProvider *recommendations,
                         QObject *parent = nullptr);

    int currentTab() const { return m_current; }
    int previousTab() const { return m_previous ? *m_previous : -1; }
    int chatsCount() const { return m_chatsCount; }
    int recommendationsCount() const { return m_recommendationsCount; }

    Q_INVOKABLE void onTabChange(int tab);
    void dispose();

signals:
    void changed();

private:
    void count();

    QPointer<AllChatsProvider> m_chats;
    QPointer<RecommendationsProvider> m_recommendations;
    int m_current = Chats;
    std::optional<int> m_previous;
    int m_chatsCount = 0;
    int m_recommendationsCount = 0;
};

} // namespace quelt
