#include "MessageItemsText.h"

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
                               QLatin1String(stateName(statusOf(m.processingMessage)));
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

} // namespace quelt
