#include "MessageItemsText.h"

#include "MessageItemsBuilder.h"
#include "MessagesData.h"

#include <QJsonArray>

#include <QStringList>

namespace quelt {

namespace {

QString reactionsText(const QList<ChatUiModelReaction> &reactions)
{
    if (reactions.isEmpty())
        return {};
    QStringList keys;
    for (const auto &r : reactions)
        keys << (r.key.isEmpty() ? QStringLiteral("<donation>") : r.key);
    return QStringLiteral(" reactions=") + keys.join(QLatin1Char(','));
}

const char *stateName(ProcessingMessageStatus status)
{
    switch (status) {
    case ProcessingMessageStatus::initial:
        return "initial";
    case ProcessingMessageStatus::sending:
        return "sending";
    case ProcessingMessageStatus::error:
        return "error";
    case ProcessingMessageStatus::complete:
        return "complete";
    }
    return "?";
}

} // namespace

QString describeItem(const ChatUiModel &item)
{
    const QString id = itemId(item);
    return std::visit(
        [&](const auto &m) -> QString {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ChatMessageUiModel>) {
                QString line = QStringLiteral("message ") + id;
                if (m.isEdited)
                    line += QStringLiteral(" edited");
                line += reactionsText(m.reactions);
                if (!m.threadEvents.isEmpty())
                    line += QStringLiteral(" threads=%1").arg(m.threadEvents.size());
                if (m.isThreadRoot)
                    line += QStringLiteral(" root");
                return line;
            } else if constexpr (std::is_same_v<T, ChatProcessingMessageUiModel>) {
                QString line = QStringLiteral("pending ") + id + QLatin1Char(' ') +
                               QLatin1String(stateName(statusOf(*m.processingMessage)));
                if (m.reactions)
                    line += reactionsText(*m.reactions);
                return line;
            } else if constexpr (std::is_same_v<T, ChatSystemMessageUiModel>) {
                return QStringLiteral("system ") + id;
            } else if constexpr (std::is_same_v<T, ChatGroupCallMessageUiModel>) {
                return QStringLiteral("groupcall ") + id;
            } else if constexpr (std::is_same_v<T, ChatUserCallMessageUiModel>) {
                return QStringLiteral("usercall ") + id;
            } else {
                return QStringLiteral("title ") + m.dateText() + QLatin1Char(' ') + id;
            }
        },
        item);
}

QString describeItems(const MessageUiModels &models)
{
    QStringList lines;
    for (const auto &item : models.topItems)
        lines << describeItem(item);
    lines << QStringLiteral("centre");
    for (const auto &item : models.bottomItems)
        lines << describeItem(item);
    return lines.join(QLatin1Char('\n'));
}

QString describeFixture(const QJsonObject &fixture, QStringList *skipped)
{
    const QString roomId = fixture.value(QLatin1String("room_id")).toString(QStringLiteral("!room:example.org"));
    const QString ownUserId = fixture.value(QLatin1String("own_user_id")).toString();
    QList<matrix::MatrixEvent> events;
    for (const auto &value : fixture.value(QLatin1String("events")).toArray()) {
        QString why;
        auto event = matrix::MatrixEvent::fromJson(value.toObject(), roomId, matrix::MatrixEvent::Shape::Room, &why);
        if (event)
            events << *event;
        else if (skipped)
            skipped->append(why);
    }
    matrix::Timeline timeline(roomId, ownUserId);
    timeline.addNewer(events);
    MessageItemsBuilder::Inputs inputs;
    inputs.timeline = &timeline;
    inputs.ownUserId = ownUserId;
    inputs.showSystemMessages = fixture.value(QLatin1String("show_system_events")).toBool();
    inputs.allMessagesLoaded = true;
    const QString root = fixture.value(QLatin1String("thread_root")).toString();
    if (!root.isEmpty()) {
        if (const auto *item = timeline.find(root))
            inputs.threadEvent = *item->event;
    }
    MessageItemsBuilder builder;
    const auto data = MessagesData::create(timeline.events(), fixture.value(QLatin1String("bottom")).toInt());
    return describeItems(builder.build(data, inputs));
}

} // namespace quelt
