#include "MessageInputProperties.h"

namespace quelt::chat {

namespace {

bool sameEvent(const OptionalEvent &a, const OptionalEvent &b)
{
    return a.has_value() == b.has_value() && (!a || (a->eventId == b->eventId && a->json == b->json));
}

QString flag(const std::optional<bool> &value)
{
    return value ? (*value ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

QString event(const OptionalEvent &value)
{
    return value ? value->eventId : QStringLiteral("null");
}

} // namespace

bool MessageInputProperties::operator==(const MessageInputProperties &other) const
{
    return canAttach == other.canAttach && canSendMoney == other.canSendMoney
           && canMentionUsers == other.canMentionUsers && isMentionsFound == other.isMentionsFound
           && isTyping == other.isTyping && hasAttachments == other.hasAttachments
           && sameEvent(replayEvent, other.replayEvent) && sameEvent(forwardEvent, other.forwardEvent)
           && sameEvent(editEvent, other.editEvent);
}

QString MessageInputProperties::toString() const
{
    return QStringLiteral("MessageInputProperties(canAttach: ") + flag(canAttach)
           + QStringLiteral(", canSendMoney: ") + flag(canSendMoney) + QStringLiteral(", canMentionUsers: ")
           + flag(canMentionUsers) + QStringLiteral(", isMentionsFound: ") + flag(isMentionsFound)
           + QStringLiteral(", isTyping: ") + flag(isTyping) + QStringLiteral(", hasAttachments: ")
           + flag(hasAttachments) + QStringLiteral(", replayEvent: ") + event(replayEvent)
           + QStringLiteral(", forwardEvent: ") + event(forwardEvent) + QStringLiteral(", editEvent: ")
           + event(editEvent) + QStringLiteral(")");
}

} // namespace quelt::chat
