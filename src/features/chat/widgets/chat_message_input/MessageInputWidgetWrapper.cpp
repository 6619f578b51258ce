#include "MessageInputWidgetWrapper.h"

namespace quelt::chat {

MessageInputWidgetWrapper::MessageInputWidgetWrapper(QObject *parent)
    : QObject(parent)
{
}

MessageInputWidgetWrapper::~MessageInputWidgetWrapper()
{
    // The draft is stored before the services go.
    m_widget.reset();
    m_model.reset();
    if (m_attachments)
        m_attachments->dispose();
}

void MessageInputWidgetWrapper::attachDroppedFiles(const QList<QUrl> &uris)
{
    if (m_attachments && !uris.isEmpty())
        m_attachments->attachDroppedFiles(uris);
}

void MessageInputWidgetWrapper::setEnvironment(MessageInputEnvironment *environment)
{
    if (m_environment || !environment)
        return;
    m_environment = environment;
    emit inputsChanged();
    build();
}

void MessageInputWidgetWrapper::setController(MessageInputController *controller)
{
    if (m_controller || !controller)
        return;
    m_controller = controller;
    emit inputsChanged();
    build();
}

void MessageInputWidgetWrapper::setRoomId(const QString &roomId)
{
    // The room is fixed once the composer is built.
    if (m_widget || m_roomId == roomId)
        return;
    m_roomId = roomId;
    emit inputsChanged();
}

MessageInputWidgetModel::KeyCallback MessageInputWidgetWrapper::keyCallback(const QJSValue *handler)
{
    return [handler] {
        if (!handler->isCallable())
            return MessageInputWidgetModel::KeyResult::ignored;
        return handler->call().toBool() ? MessageInputWidgetModel::KeyResult::handled
                                        : MessageInputWidgetModel::KeyResult::ignored;
    };
}

void MessageInputWidgetWrapper::build()
{
    if (m_widget || !m_environment || !m_controller)
        return;
    const MessageInputEnvironment::Parts &parts = m_environment->parts();
    const std::optional<QString> roomId = m_roomId.isEmpty() ? std::nullopt : std::optional<QString>(m_roomId);
    auto members = parts.members;
    m_mentions = std::make_unique<MessageInputMentionManager>(
        [members, roomId] { return roomId && members ? members(*roomId) : QList<MentionMember>(); }, parts.ownUserId,
        parts.permalinkPrefix);
    if (roomId && parts.watchRoom) {
        parts.watchRoom(*roomId, m_mentions.get(), [mentions = m_mentions.get()] { mentions->refreshParticipants(); });
    }
    m_attachments = std::make_unique<AttachmentsProvider>(
        AttachmentsProvider::Services{parts.picker, parts.preferences, {}, {}});
    m_model = std::make_unique<MessageInputModel>(m_controller, &m_format, m_mentions.get(), m_attachments.get(),
                                                  parts.services ? parts.services(roomId) : MessageInputServices(),
                                                  roomId);
    auto memberName = parts.memberName;
    m_widget = std::make_unique<MessageInputWidgetModel>(
        m_model.get(), keyCallback(&m_arrowUp), keyCallback(&m_arrowDown),
        [memberName, roomId](const QString &userId) {
            return memberName && roomId ? memberName(*roomId, userId) : QString();
        });
    emit widgetModelChanged();
}

} // namespace quelt::chat
