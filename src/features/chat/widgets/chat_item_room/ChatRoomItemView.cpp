#include "ChatRoomItemView.h"

#include "DateTimeExtension.h"
#include "EmojiTextSpans.h"
#include "S.h"

#include <QLocale>

namespace quelt {

namespace {

QString emojiFontFaces()
{
    static const QString faces = [] {
        const EmojiTextStyle style = getEmojiTextStyle();
        QStringList families{style.fontFamily};
        families << style.fontFamilyFallback;
        return families.join(QLatin1Char(','));
    }();
    return faces;
}

ChatRoomItemStatus statusOf(const ChatItemRoomModel &row)
{
    if (!row.status)
        return ChatRoomItemStatus::None;
    switch (*row.status) {
    case matrix::EventStatus::Error:
        return ChatRoomItemStatus::Error;
    case matrix::EventStatus::Sent:
    case matrix::EventStatus::Synced:
        return row.isRead ? ChatRoomItemStatus::Read : ChatRoomItemStatus::Sent;
    case matrix::EventStatus::Sending:
        return ChatRoomItemStatus::Sending;
    }
    return ChatRoomItemStatus::None;
}

} // namespace

ChatRoomItemTexts ChatRoomItemTexts::current()
{
    S s;
    return {s.draft(),
            s.you(),
            s.matrix_message_your_invited(),
            s.chats_item_joining(),
            s.chat_main_date_today(),
            s.chat_main_date_yesterday(),
            QLocale().name()};
}

QString chatRoomItemMessage(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    const auto spans = getFormattedEmojisTextSpans(text);
    for (const EmojiTextSpan &span : spans) {
        QString plain = span.text.toHtmlEscaped();
        plain.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (span.emoji)
            out += QStringLiteral("<font face=\"") + emojiFontFaces() + QStringLiteral("\">") + plain
                   + QStringLiteral("</font>");
        else
            out += plain;
    }
    return out;
}

ChatRoomItemView buildChatRoomItem(const ChatItemRoomModel &row, const ChatRoomItemContext &context)
{
    ChatRoomItemView view;
    view.roomId = row.roomId;
    view.name = row.name;
    view.avatarUrl = row.avatarUrl.value_or(QString());
    view.isDirect = row.isDirect;
    if (row.isDirect && !row.isSavedMessages)
        view.avatarColorKey = row.directPartnerId;
    view.isMuted = row.isMuted;
    view.unreadText = row.unreadText.value_or(QString());
    view.hasMention = context.mentions && context.mentions->contains(row.roomId);
    view.selected = !context.selectedRoomId.isEmpty() && context.selectedRoomId == row.roomId;
    view.hasActions = !row.isSavedMessages || context.savedMessagesCount >= 2;

    const QString draft = context.drafts ? context.drafts->value(row.roomId) : QString();
    const bool hasDraft = !draft.isEmpty();
    const ChatRoomItemTexts *texts = context.texts;
    QString message;
    if (row.isJoining)
        message = texts ? texts->joining : QString();
    else if (row.isInvite)
        message = texts ? texts->invited : QString();
    else if (hasDraft)
        message = draft;
    else
        message = row.messageText.value_or(QString());
    view.message = chatRoomItemMessage(message);

    if (hasDraft)
        view.author = texts ? texts->draft : QString();
    else if (row.isDirect || (row.textNamesAuthor && !row.isInvite))
        view.author.clear();
    else if (row.isMy)
        view.author = texts ? texts->you : QString();
    else
        view.author = row.authorName.value_or(QString());

    if (!row.isSavedMessages && row.isMy)
        view.status = statusOf(row);

    if (row.time && context.now.isValid()) {
        const TextLookup lookup = [texts](const QString &key) {
            if (!texts)
                return key;
            if (key == QLatin1String("chat_main_date_today"))
                return texts->today;
            if (key == QLatin1String("chat_main_date_yesterday"))
                return texts->yesterday;
            return key;
        };
        SendTimeOptions options;
        options.language = texts ? texts->language : QString();
        view.time = sendTime(row.time->toLocalTime(), context.now, lookup, options);
    }
    return view;
}

} // namespace quelt
