#pragma once

#include <QObject>
#include <QString>

namespace quelt {

// Sending coins or tokens to a member of a conversation, for the chat
// screens: the wallet picks the chain both people hold, runs its send page
// over `context` (a view item of the screen) and reports the finished
// transfer into the room. Nothing happens once `context` is gone.
class IChatWalletSend {
public:
    virtual ~IChatWalletSend() = default;
    // The send-money action of a direct chat or its thread: the transfer
    // message goes into the thread when its root is given.
    virtual void sendMoney(QObject *context, QString roomId, QString userId, QString displayName,
                           QString threadRootEventId = {}, QString threadLastEventId = {}) = 0;
    // The donate action on a message: the receiver is the message's sender;
    // the donation is posted as an annotation of that message.
    virtual void donate(QObject *context, QString roomId, QString eventId, QString senderId, QString displayName) = 0;
};

} // namespace quelt
