#pragma once

#include "AllChatsProvider.h"
#include "ClientAccountTypes.h"
#include "ClientRoomTypes.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quelt::contacts {

// One person of the contacts page.
struct Contact {
    QString userId;
    std::optional<QString> avatarUrl;
    QString displayName;  // empty when the person has none
    QString fallbackName; // the id for partners and directory results, empty for an exact look-up
    QString roomId;       // the direct chat; empty for people found only in the directory

    QString name() const { return displayName.isEmpty() ? fallbackName : displayName; }
    bool hasRoom() const { return !roomId.isEmpty(); }
    friend bool operator==(const Contact &, const Contact &) = default;
};

// Where the page's people come from: the chat list and the homeserver.
struct ContactsSources {
    // The chat list's rows, in its order.
    std::function<QList<ChatItemRoomModel>()> rows;
    // How many people a room holds (joined or invited), as the client keeps it.
    std::function<int(const QString &roomId)> participants;
    // One profile, given up after 3 seconds; nullopt when it failed.
    std::function<QCoro::Task<std::optional<matrix::Profile>>(QString userId)> lookUp;
    // The user directory with the server's own limit; throws on failure.
    std::function<QCoro::Task<matrix::UserDirectoryResult>(QString term)> directory;
    // The 128 × 128 thumbnail address of an avatar, or nullopt.
    std::function<std::optional<QString>(const QString &mxc)> thumbnail;
    // Where a failed directory search is told (its kind only).
    std::function<void(std::exception_ptr)> logError;
};

// Gathers the people: direct-chat partners from the chat list, and for a
// search the user directory too.
class ContactsRepository {
public:
    explicit ContactsRepository(ContactsSources sources);

    // Partners of the direct chats in chat-list order: saved messages, rooms
    // of one person or none and repeated partners left out.
    QList<Contact> requestDirects() const;
    // Directory results then the partners the text keeps, merged by id (a
    // later one replaces an earlier one in its place); blank text gives the
    // partners without asking the server.
    QCoro::Task<QList<Contact>> search(QString text) const;

    static bool isFullUserId(const QString &text);

private:
    static QCoro::Task<QList<Contact>> requestGlobal(ContactsSources sources, QString text);
    static bool checkIsRight(const QString &text, bool idQuery, const Contact &contact);

    ContactsSources m_sources;
};

} // namespace quelt::contacts
