/*
 * Decides what a message's menu offers, purely from the facts passed in and without any state.
 * isRemoved() and isDisabled() are the shared tests that both entries() and offersReactions()
 * start from. entries() settles the special cases by early return and then appends in display
 * order, while text(), icon() and isDestructive() turn one entry into what is drawn.
 */
#include "ChatMessageMenu.h"

#include "S.h"

namespace quelt {

using Entry = ChatMessageMenuEntry;
using Status = ChatMessageMenuFacts::Status;

bool ChatMessageMenu::isRemoved(const ChatMessageMenuFacts &facts)
{
    return facts.isRedacted || facts.isRedactionType;
}

bool ChatMessageMenu::isDisabled(const ChatMessageMenuFacts &facts)
{
    // These three block the menu whatever else is true. A removed message still opens it when it
    // is pinned and may be unpinned, as otherwise its pin could not be taken off here.
    if (facts.preventOverlay || facts.inOverlay || facts.status == Status::Sending)
        return true;
    return isRemoved(facts) && !(facts.isPinned && facts.canTogglePin);
}

QList<ChatMessageMenuEntry> ChatMessageMenu::entries(const ChatMessageMenuFacts &f)
{
    if (isDisabled(f))
        return {};
    // isDisabled() has already turned away the other removed messages, so everything below deals
    // with a message that is not removed.
    if (isRemoved(f) && f.isPinned && f.canTogglePin)
        return {Entry::Unpin};
    // A failed message gets none of the regular entries. With an attachment there is no text to
    // edit or copy, so only Resend and Remove are left.
    if (f.status == Status::Error) {
        // The text of a refused message is never lost: it can be edited in
        // place and sent again, or copied.
        if (f.isOwn)
            return f.hasAttachment ? QList<Entry>{Entry::Resend, Entry::Remove}
                                   : QList<Entry>{Entry::Resend, Entry::Edit, Entry::Copy, Entry::Remove};
        return {};
    }
    // A thread root can get only Copy or SaveAs, TryDecrypt and, if the thread has events,
    // StartThread.
    const bool root = f.isThreadRoot;
    const bool walletType = f.messageType == QLatin1String("m.quelt.wallet.send") ||
                            f.messageType == QLatin1String("m.quelt.wallet.nft");
    // The order of the appends is the order of the menu. An own unpinned text message that can be
    // replied to, pinned and redacted gives Forward, Reply, Copy, Pin, Edit, Delete.
    QList<Entry> out;
    if (!root)
        out << Entry::Forward;
    if (f.canReply && !root)
        out << Entry::Reply;
    if (!f.hasAttachment)
        out << Entry::Copy;
    if (f.canDonate && !f.isOwn && !root)
        out << Entry::Donate;
    if (f.canTogglePin && !root)
        out << (f.isPinned ? Entry::Unpin : Entry::Pin);
    if (f.isOwn && !f.hasAttachment && !walletType && !root)
        out << Entry::Edit;
    // Counterpart of Copy above: the attachment flag selects exactly one of the two.
    if (f.hasAttachment)
        out << Entry::SaveAs;
    if (f.canRedact && !f.isRedacted && !root)
        out << Entry::Delete;
    if (f.experimentalFeatures && f.isEncrypted)
        out << Entry::TryDecrypt;
    if (f.canThread && (!root || f.threadHasEvents))
        out << Entry::StartThread;
    if (!root && f.hasReactions)
        out << Entry::Information;
    return out;
}

bool ChatMessageMenu::offersReactions(const ChatMessageMenuFacts &f)
{
    // isRemoved() is tested again because a pinned removed message passes isDisabled() when it can
    // be unpinned. Requiring Sent also rules out failed messages, which isDisabled() lets through.
    return !isDisabled(f) && f.status == Status::Sent && f.canReact && !isRemoved(f) && !f.isThreadRoot;
}

QString ChatMessageMenu::text(ChatMessageMenuEntry entry)
{
    const S s;
    // There is no default case, so compilers that check enum switches can point out a new entry
    // without a text; the return at the end covers values outside the enum.
    switch (entry) {
    case Entry::Unpin:
        return s.chat_unpin_event();
    case Entry::Resend:
        return s.chat_message_resend();
    case Entry::Remove:
        return s.chat_message_remove();
    case Entry::Forward:
        return s.forward();
    case Entry::Reply:
        return s.reply();
    case Entry::Copy:
        return s.copy();
    case Entry::Donate:
        return s.donate();
    case Entry::Pin:
        return s.chat_pin_event();
    case Entry::Edit:
        return s.edit();
    case Entry::SaveAs:
        return s.chat_download();
    case Entry::Delete:
        return s.delete_();
    case Entry::TryDecrypt:
        return s.chat_try_decrypt();
    case Entry::StartThread:
        return s.thread_message_menu();
    case Entry::Information:
        return s.chat_message_info();
    }
    return {};
}

ChatMessageMenu::Icon ChatMessageMenu::icon(ChatMessageMenuEntry entry)
{
    // A code point has meaning only together with its font family, so the two must be changed as a
    // pair. Remove and Delete share one glyph, as do Resend and TryDecrypt.
    const QString app = QStringLiteral("AppIcons24");
    const QString quelt = QStringLiteral("QueltIcons24");
    switch (entry) {
    case Entry::Unpin:
        return {app, 59770};
    case Entry::Resend:
        return {quelt, 59533};
    case Entry::Remove:
        return {app, 59766};
    case Entry::Forward:
        return {app, 59697};
    case Entry::Reply:
        return {app, 59742};
    case Entry::Copy:
        return {app, 59674};
    case Entry::Donate:
        return {};
    case Entry::Pin:
        return {app, 59737};
    case Entry::Edit:
        return {app, 59682};
    case Entry::SaveAs:
        return {app, 59749};
    case Entry::Delete:
        return {app, 59766};
    case Entry::TryDecrypt:
        return {quelt, 59533};
    case Entry::StartThread:
        return {app, 59791};
    case Entry::Information:
        return {app, 59665};
    }
    return {};
}

bool ChatMessageMenu::isDestructive(ChatMessageMenuEntry entry)
{
    return entry == Entry::Delete || entry == Entry::Remove;
}

} // namespace quelt
