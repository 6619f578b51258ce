#include "MessageInputController.h"

namespace quelt::chat {

namespace {

// Sets a target and tells its listeners, when it changes.
template <typename Signal>
void assign(MessageInputController *controller, OptionalEvent &target, OptionalEvent value, Signal changed)
{
    const bool same = target.has_value() == value.has_value()
                      && (!target || (target->eventId == value->eventId && target->json == value->json));
    target = std::move(value);
    if (!same)
        emit(controller->*changed)();
}

} // namespace

MessageInputController::MessageInputController(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

void MessageInputController::setReplayEvent(OptionalEvent event)
{
    const bool set = event.has_value();
    assign(this, m_reply, std::move(event), &MessageInputController::replayEventChanged);
    if (!set)
        return;
    assign(this, m_forward, std::nullopt, &MessageInputController::forwardEventChanged);
    assign(this, m_edit, std::nullopt, &MessageInputController::editEventChanged);
}

void MessageInputController::setForwardEvent(OptionalEvent event)
{
    const bool set = event.has_value();
    assign(this, m_forward, std::move(event), &MessageInputController::forwardEventChanged);
    if (!set)
        return;
    assign(this, m_reply, std::nullopt, &MessageInputController::replayEventChanged);
    assign(this, m_edit, std::nullopt, &MessageInputController::editEventChanged);
}

void MessageInputController::setEditEvent(OptionalEvent event)
{
    const bool set = event.has_value();
    assign(this, m_edit, std::move(event), &MessageInputController::editEventChanged);
    if (!set)
        return;
    assign(this, m_reply, std::nullopt, &MessageInputController::replayEventChanged);
    assign(this, m_forward, std::nullopt, &MessageInputController::forwardEventChanged);
}

void MessageInputController::setLastEvent(OptionalEvent event)
{
    assign(this, m_last, std::move(event), &MessageInputController::lastEventChanged);
}

void MessageInputController::setHasAttachments(bool value)
{
    if (m_hasAttachments == value)
        return;
    m_hasAttachments = value;
    emit hasAttachmentsChanged();
}

} // namespace quelt::chat
