/*
 * Pinned events become rows of a message list model here. Changes to the pins, their pages or the
 * hidden ids all lead to one full rebuild, which does nothing until QML has completed the object.
 * Each rebuild also tries to attach the list to the account's client until that has worked once.
 */
#include "PinListMessages.h"

#include "ChatMessagesListBinding.h"
#include "ClientRoomEventSource.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "PinnedEventsReader.h"
#include "PinnedMessagesModel.h"
#include "ResolverScope.h"

#include <QDateTime>
#include <QHash>

namespace quelt::chat {

PinListMessages::PinListMessages(QObject *parent)
    : QObject(parent), m_messages(std::make_unique<ChatMessagesListBinding>())
{
}

// Defined here because the header only forward declares the event source that a unique_ptr member
// must delete.
PinListMessages::~PinListMessages() = default;

void PinListMessages::setPins(PinnedMessagesModel *pins)
{
    if (m_pins == pins)
        return;
    // Without this the former model's page changes would still rebuild the list.
    if (m_pins)
        disconnect(m_pins, nullptr, this, nullptr);
    m_pins = pins;
    if (m_pins)
        connect(m_pins, &PinnedMessagesModel::pagesChanged, this, &PinListMessages::publish);
    emit pinsChanged();
    publish();
}

void PinListMessages::setHidden(const QStringList &hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    emit hiddenChanged();
    publish();
}

QString PinListMessages::userId() const { return m_messages->listModel()->userId(); }

void PinListMessages::setUserId(const QString &userId)
{
    if (userId == this->userId())
        return;
    m_messages->listModel()->setUserId(userId);
    emit userIdChanged();
}

void PinListMessages::followClient()
{
    if (m_following || !m_pins || !m_pins->handle())
        return;
    Resolver *resolver = ResolverScope::find(this);
    const auto matrix = resolver ? resolver->resolveOrNull<Matrix>() : nullptr;
    if (!matrix || !matrix->client())
        return;
    // Set only past the checks, so an attempt made before the pins have a handle is repeated by
    // the next rebuild.
    m_following = true;
    matrix::MatrixClient &client = *matrix->client();
    m_eventSource = std::make_unique<ClientRoomEventSource>(client);
    m_messages->followRoom(&client, m_pins->handle()->roomId());
    m_messages->setRelationSource(m_eventSource.get());
}

void PinListMessages::componentComplete()
{
    m_complete = true;
    publish();
}

void PinListMessages::publish()
{
    if (!m_complete)
        return;
    followClient();
    QList<const matrix::MatrixEvent *> shown;
    if (m_pins && m_pins->reader()) {
        for (const auto &event : m_pins->reader()->events()) {
            if (!m_hidden.contains(event.eventId))
                shown << &event;
        }
    }
    MessageUiModels models;
    QHash<QDate, int> titles;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        ChatMessageUiModel message;
        message.event = std::make_shared<const matrix::MatrixEvent>(*shown.at(i));
        models.topItems << message;
        // Rows dated 5, 5, 4, 5 March give two messages, title 5 (repeat 0), a message, title 4
        // (repeat 0), a message. The last row gets no title; `repeat` counts earlier titles of the
        // same day.
        if (i + 1 < shown.size()) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(shown.at(i)->originServerTs).date();
            if (day != QDateTime::fromMSecsSinceEpoch(shown.at(i + 1)->originServerTs).date())
                models.topItems << ChatSectionTitleUiModel{.date = day.startOfDay(), .repeat = titles[day]++};
        }
    }
    m_messages->listModel()->setItems(models);
}

} // namespace quelt::chat
