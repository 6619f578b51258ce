#pragma once

#include "ChatRoomRowServices.h"
#include "DigitalPersonsProvider.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace quelt {

class IWalletCurrentAccount;

// The rows of the assistants' list: an assistant with a chat shows as that
// chat's row (drafts in place of the last message; no mention mark, no
// highlight) with Mute/Unmute and Delete; one without shows its title and
// logo only. Opening either needs a wallet account (else `walletNeeded`);
// one opening runs at a time, and `navigated` follows its end.
//
// Made in QML, it takes its services from the nearest Resolver when it is
// complete; tests hand them to the constructor.
class DigitalPersonsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool navigating READ isNavigating NOTIFY navigatingChanged)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        IsLocalRole,
        RoomIdRole,
        UserIdRole,
        NameRole,
        AvatarUrlRole,
        AuthorRole,
        MessageRole,
        StatusRole,
        TimeRole,
        UnreadTextRole,
        IsMutedRole,
        IsDirectRole,
    };
    Q_ENUM(Role)

    struct Services : ChatRoomRowServices {
        RecommendationsProvider *recommendations = nullptr;
        // Null: no wallet account.
        std::shared_ptr<IWalletCurrentAccount> wallet;
    };

    explicit DigitalPersonsModel(QObject *parent = nullptr);
    DigitalPersonsModel(Services services, QObject *parent = nullptr);
    ~DigitalPersonsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isLoading() const { return m_provider && m_provider->isLoading(); }
    bool isNavigating() const { return m_navigating; }
    const QList<DigitalPersonsItem> &persons() const { return m_persons; }
    // What a local row shows.
    ChatRoomItemView localView(const DigitalPersonsItemLocal &item) const;

    // Opens the assistant's chat (starting it when there is none).
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void toggleMute(int row);
    // Starts leaving an assistant's room (not waited for); true when it is
    // the room open in the chats pane. Rooms of no listed assistant are not
    // touched. By room, as the list may change while the user confirms.
    Q_INVOKABLE bool leave(const QString &roomId);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void loadingChanged();
    void navigatingChanged();
    // No wallet account: the list asks the user to connect one.
    void walletNeeded();
    // An opening ended (the list closes).
    void navigated();

private:
    void attach(Services services);
    void rebuild();
    static QCoro::Task<> runOpen(QPointer<DigitalPersonsModel> self, IChatsNavigation *navigation,
                                 DigitalPersonsItem item);

    Services m_services;
    std::vector<std::shared_ptr<void>> m_held;
    std::unique_ptr<DigitalPersonsProvider> m_provider;
    QList<DigitalPersonsItem> m_persons;
    ChatRoomItemTexts m_texts;
    bool m_navigating = false;
    bool m_wasLoading = false;
};

} // namespace quelt
