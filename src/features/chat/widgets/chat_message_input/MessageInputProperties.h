#pragma once

#include "MessageInputController.h"

#include <QString>

namespace quelt::chat {

// The flags the composer view is drawn from, replaced as a whole whenever
// one of them changes. An absent flag counts as false.
struct MessageInputProperties {
    std::optional<bool> canAttach;
    std::optional<bool> canSendMoney;
    std::optional<bool> canMentionUsers;
    std::optional<bool> isMentionsFound;
    std::optional<bool> isTyping;
    std::optional<bool> hasAttachments;
    OptionalEvent replayEvent;
    OptionalEvent forwardEvent;
    OptionalEvent editEvent;

    bool operator==(const MessageInputProperties &other) const;
    QString toString() const;
};

} // namespace quelt::chat
