#include "ChatUiModel.h"

#include <QJsonArray>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace quelt {

namespace {

std::optional<QString> textField(const QJsonObject &content, QLatin1String key)
{
    const auto value = content.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> firstCallId(const QJsonValue &memberships)
{
    if (!memberships.isArray())
        return std::nullopt;
    const auto list = memberships.toArray();
    if (list.isEmpty())
        return std::nullopt;
    const auto callId = list.first().toObject().value(QLatin1String("call_id"));
    if (!callId.isString())
        return std::nullopt;
    return callId.toString();
}

bool hasMembers(const QJsonValue &memberships) { return memberships.isArray() && !memberships.toArray().isEmpty(); }

} // namespace

QString ChatUiModelReaction::id() const { return sender + key + (event ? event->eventId : QString()); }

ChatUiModelReaction ChatUiModelReaction::fromEvent(SharedEvent event)
{
    const auto key = event->content.value(QLatin1String("m.relates_to")).toObject().value(QLatin1String("key"));
    QString sender = event->sender;
    return {key.isString() ? key.toString() : QString(), std::move(sender), std::move(event)};
}

ChatUiModelReaction ChatUiModelReaction::fromEvent(const matrix::MatrixEvent &event)
{
    return fromEvent(std::make_shared<const matrix::MatrixEvent>(event));
}

std::optional<DonateReaction> DonateReaction::fromEvent(const matrix::MatrixEvent &event)
{
    if (event.messageType() != QLatin1String("m.quelt.wallet.donate"))
        return std::nullopt;
    const auto &c = event.content;
    auto transaction = textField(c, QLatin1String("transaction"));
    auto amount = textField(c, QLatin1String("amount"));
    auto symbol = textField(c, QLatin1String("symbol"));
    auto network = textField(c, QLatin1String("network"));
    if (!transaction || !amount || !symbol || !network)
        return std::nullopt;
    return DonateReaction{event, *transaction, *amount, *symbol, *network, textField(c, QLatin1String("icon"))};
}

std::optional<double> DonateReaction::parseAmount(QStringView text)
{
    // Longer than this is no transfer anyone made; refusing it keeps the
    // copy below on the stack.
    constexpr qsizetype maxLength = 64;
    if (text.isEmpty() || text.size() > maxLength)
        return std::nullopt;
    char ascii[maxLength];
    qsizetype digitsBefore = 0;
    qsizetype digitsAfter = 0;
    bool point = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            (point ? digitsAfter : digitsBefore) += 1;
        else if (c == u'.' && !point)
            point = true;
        else
            return std::nullopt;
        ascii[i] = char(c);
    }
    if (digitsBefore == 0 || (point && digitsAfter == 0))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(ascii, ascii + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != ascii + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString ChatSectionTitleUiModel::dateText() const { return QLocale().toString(date.date(), QStringLiteral("MMM d")); }

std::optional<QString> groupCallId(const matrix::MatrixEvent &event)
{
    const auto current = event.content.value(QLatin1String("memberships"));
    if (hasMembers(current))
        return firstCallId(current);
    const auto previous = event.prevContent().value(QLatin1String("memberships"));
    if (hasMembers(previous))
        return firstCallId(previous);
    return std::nullopt;
}

QString itemId(const ChatUiModel &item)
{
    return std::visit(
        [](const auto &m) -> QString {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ChatMessageUiModel>)
                return m.displayEvent().eventId;
            else if constexpr (std::is_same_v<T, ChatProcessingMessageUiModel>)
                return dataOf(*m.processingMessage).uuid;
            else if constexpr (std::is_same_v<T, ChatGroupCallMessageUiModel>) {
                // One call has several membership items; the event keeps
                // their keys apart.
                if (const auto call = groupCallId(*m.event))
                    return *call + QLatin1Char('|') + m.event->eventId;
                return m.event->eventId;
            } else if constexpr (std::is_same_v<T, ChatSectionTitleUiModel>)
                return m.repeat == 0 ? m.date.date().toString(Qt::ISODate)
                                     : m.date.date().toString(Qt::ISODate) + QLatin1Char('#') + QString::number(m.repeat);
            else
                return m.event->eventId;
        },
        item);
}

std::optional<QString> itemSenderId(const ChatUiModel &item)
{
    return std::visit(
        [](const auto &m) -> std::optional<QString> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ChatMessageUiModel>)
                return m.displayEvent().sender;
            else if constexpr (std::is_same_v<T, ChatProcessingMessageUiModel>)
                return m.senderId;
            else if constexpr (std::is_same_v<T, ChatSectionTitleUiModel>)
                return std::nullopt;
            else
                return m.event->sender;
        },
        item);
}

std::optional<QString> itemEventId(const ChatUiModel &item)
{
    return std::visit(
        [](const auto &m) -> std::optional<QString> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ChatMessageUiModel>)
                return m.displayEvent().eventId;
            else if constexpr (std::is_same_v<T, ChatProcessingMessageUiModel>) {
                if (const auto *complete = std::get_if<ProcessingMessageComplete>(m.processingMessage.get()))
                    return complete->displayEvent.eventId;
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ChatSectionTitleUiModel>)
                return std::nullopt;
            else
                return m.event->eventId;
        },
        item);
}

} // namespace quelt
