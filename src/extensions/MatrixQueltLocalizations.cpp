#include "MatrixQueltLocalizations.h"

#include "CallUtils.h"
#include "MatrixEventExtension.h"
#include "ReplyFallback.h"
#include "Room.h"
#include "S.h"
#include "SyncResponse.h"

#include <QJsonObject>

namespace quelt {

using matrix::MatrixEvent;
using matrix::Room;

namespace {

QString text(const QJsonObject &object, const char *key) { return object.value(QLatin1String(key)).toString(); }

QString localpartName(const QString &userId)
{
    QString localpart = userId.mid(1);
    const auto colon = localpart.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        localpart.truncate(colon);
    localpart.replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words;
    for (const auto &word : localpart.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words << word.left(1).toUpper() + word.mid(1);
    return words.join(QLatin1Char(' ')).trimmed();
}

struct Names {
    const Room *room;
    QString ownUserId;

    QString of(const QString &userId) const { return MatrixQueltLocalizations::memberDisplayName(room, userId); }
};

QString joinRuleText(const QString &rule, bool *known)
{
    const S s;
    *known = true;
    if (rule == QLatin1String("public"))
        return s.matrix_localize_message_anyone_can_join();
    if (rule == QLatin1String("invite"))
        return s.matrix_localize_message_invited_users_only();
    if (rule == QLatin1String("knock") || rule == QLatin1String("private") || rule == QLatin1String("restricted"))
        return rule;
    if (rule == QLatin1String("knock_restricted"))
        return QStringLiteral("knockRestricted");
    *known = false;
    return {};
}

QString guestAccessText(const QString &value, bool *known)
{
    const S s;
    *known = true;
    if (value == QLatin1String("can_join"))
        return s.matrix_localize_message_guests_can_join();
    if (value == QLatin1String("forbidden"))
        return s.matrix_localize_message_guests_are_forbidden();
    *known = false;
    return {};
}

QString historyVisibilityText(const QString &value, bool *known)
{
    const S s;
    *known = true;
    if (value == QLatin1String("invited"))
        return s.matrix_localize_message_from_the_invitation();
    if (value == QLatin1String("joined"))
        return s.matrix_localize_message_from_joining();
    if (value == QLatin1String("shared"))
        return s.matrix_localize_message_visible_for_all_participants();
    if (value == QLatin1String("world_readable"))
        return s.matrix_localize_message_visible_for_everyone();
    *known = false;
    return {};
}

QString memberBody(const MatrixEvent &event, const Names &names)
{
    const S s;
    const auto target = event.stateKey.value_or(QString());
    const QString targetName = target.isEmpty() ? QString() : names.of(target);
    const QString senderName = names.of(event.sender);
    const bool targetIsMe = !target.isEmpty() && target == names.ownUserId;
    const bool senderIsMe = event.sender == names.ownUserId;
    const auto membership = text(event.content, "membership");
    const auto previous = MatrixEventExtension::previousContent(event);
    const auto prevMembership = text(previous, "membership");

    const auto joined = [&] {
        return targetIsMe ? s.matrix_localize_message_you_joined_the_chat()
                          : s.matrix_localize_message_joined_the_chat(targetName);
    };

    if (membership == QLatin1String("join")) {
        if (prevMembership == QLatin1String("join")) {
            if (text(previous, "avatar_url") != text(event.content, "avatar_url"))
                return s.matrix_localize_message_changed_the_profile_avatar(targetName);
            if (text(previous, "displayname") != text(event.content, "displayname"))
                return s.matrix_localize_message_changed_the_display_name_to(text(previous, "displayname"),
                                                                             text(event.content, "displayname"));
            return joined();
        }
        if (prevMembership == QLatin1String("invite"))
            return targetIsMe ? s.matrix_localize_message_you_accepted_the_invitation()
                              : s.matrix_localize_message_accepted_the_invitation(targetName);
        return joined();
    }
    if (membership == QLatin1String("invite")) {
        if (senderIsMe)
            return s.matrix_localize_message_you_invited_user(targetName);
        if (targetIsMe)
            return s.matrix_localize_message_you_invited_by(senderName);
        return s.matrix_localize_message_invited_user(senderName, targetName);
    }
    if (membership == QLatin1String("leave")) {
        if (prevMembership == QLatin1String("invite")) {
            if (event.sender == target)
                return targetIsMe ? s.matrix_localize_message_you_rejected_the_invitation()
                                  : s.matrix_localize_message_rejected_the_invitation(targetName);
            return senderIsMe ? s.matrix_localize_message_you_have_withdrawn_the_invitation_for(targetName)
                              : s.matrix_localize_message_has_withdrawn_the_invitation_for(senderName, targetName);
        }
        if (prevMembership == QLatin1String("ban"))
            return senderIsMe ? s.matrix_localize_message_you_unbanned_user(targetName)
                              : s.matrix_localize_message_unbanned_user(senderName, targetName);
        if (event.sender != target && (prevMembership == QLatin1String("join") || prevMembership == QLatin1String("knock")))
            return senderIsMe ? s.matrix_localize_message_you_kicked(targetName)
                              : s.matrix_localize_message_kicked(senderName, targetName);
        return s.matrix_localize_message_user_left_the_chat(targetName);
    }
    if (membership == QLatin1String("ban"))
        return senderIsMe ? s.matrix_localize_message_you_banned_user(targetName)
                          : s.matrix_localize_message_banned_user(senderName, targetName);
    if (membership == QLatin1String("knock"))
        return s.matrix_localize_message_has_knocked(targetName);
    return joined();
}

QString reactionKey(const MatrixEvent &event)
{
    const auto key = event.content.value(QLatin1String("m.relates_to")).toObject().value(QLatin1String("key"));
    if (key.isString())
        return key.toString();
    return text(event.content, "body");
}

QString messageBody(const MatrixEvent &event, const Names &names, const MatrixQueltLocalizations::BodyOptions &options)
{
    const S s;
    const QString sender = names.of(event.sender);
    // A reply's quote of the message it answers is the reply preview's.
    const auto body = ReplyFallback::isReply(event.content) ? ReplyFallback::stripBody(text(event.content, "body"))
                                                            : text(event.content, "body");
    QString msgtype = text(event.content, "msgtype");
    // An event still in its encrypted form has nothing readable.
    if (event.type == QLatin1String("m.room.encrypted") && msgtype.isEmpty())
        msgtype = QStringLiteral("m.bad.encrypted");

    if (msgtype == QLatin1String("m.image"))
        return s.matrix_localize_message_sent_a_picture(sender);
    if (msgtype == QLatin1String("m.file"))
        return s.matrix_localize_message_sent_a_file(sender);
    if (msgtype == QLatin1String("m.audio")) {
        if (event.content.contains(QLatin1String("org.matrix.msc3245.voice")))
            return MatrixQueltLocalizations::voiceMessage();
        return s.matrix_localize_message_sent_an_audio(sender);
    }
    if (msgtype == QLatin1String("m.video"))
        return s.matrix_localize_message_sent_a_video(sender);
    if (msgtype == QLatin1String("m.location"))
        return s.matrix_localize_message_shared_the_location(sender);
    if (msgtype == QLatin1String("m.sticker"))
        return s.matrix_localize_message_sent_a_sticker(sender);
    if (msgtype == QLatin1String("m.key.verification.request"))
        return s.matrix_localize_message_requested_key_verification(sender);
    if (msgtype == QLatin1String("m.key.verification.cancel"))
        return s.matrix_localize_message_canceled_key_verification(sender);
    if (msgtype == QLatin1String("m.key.verification.done"))
        return s.matrix_localize_message_completed_key_verification(sender);
    if (msgtype == QLatin1String("m.key.verification.ready"))
        return s.matrix_localize_message_is_ready_for_key_verification(sender);
    if (msgtype == QLatin1String("m.key.verification.accept"))
        return s.matrix_localize_message_accepted_key_verification(sender);
    if (msgtype == QLatin1String("m.key.verification.start"))
        return s.matrix_localize_message_started_key_verification(sender);
    if (msgtype == QLatin1String("m.bad.encrypted"))
        return s.matrix_localize_message_could_not_decrypt_message(MatrixQueltLocalizations::undecryptableReason(body));

    // An emote reads as its sender doing it: "* Bob waves".
    if (msgtype == QLatin1String("m.emote"))
        return QStringLiteral("* ") + sender + QLatin1Char(' ') + body;
    QString out = body;
    // The notice the client put in place of an event it could not read, in
    // the reader's language.
    if (msgtype == QLatin1String("m.notice") && body == matrix::SyncResponse::unreadableEventText() &&
        event.unsignedData.value(matrix::SyncResponse::unreadableEventMark()).toBool())
        out = s.matrix_localize_message_unreadable_event();
    static const QStringList kPrefixed{QStringLiteral("m.text"), QStringLiteral("m.notice"), QStringLiteral("m.none")};
    if (options.withSenderName && (kPrefixed.contains(msgtype) || msgtype.isEmpty())) {
        const QString who = event.sender == names.ownUserId ? s.you() : sender;
        out = who + QStringLiteral(": ") + out;
    }
    return out;
}

} // namespace

bool MatrixQueltLocalizations::bodyNamesSender(const MatrixEvent &event, const QString &ownUserId)
{
    if (event.isRedacted())
        return false;
    const auto &type = event.type;
    if (type == QLatin1String("m.call.invite"))
        return ownUserId.isEmpty() || event.sender != ownUserId;
    if (type != QLatin1String("m.room.message") && type != QLatin1String("m.room.encrypted")) {
        static const QStringList kNamingTypes{
            QStringLiteral("m.room.member"),         QStringLiteral("m.reaction"),
            QStringLiteral("m.sticker"),             QStringLiteral("m.room.redaction"),
            QStringLiteral("m.room.aliases"),        QStringLiteral("m.room.canonical_alias"),
            QStringLiteral("m.room.create"),         QStringLiteral("m.room.power_levels"),
            QStringLiteral("m.room.name"),           QStringLiteral("m.room.topic"),
            QStringLiteral("m.room.avatar"),         QStringLiteral("m.room.encryption"),
            QStringLiteral("m.room.join_rules"),     QStringLiteral("m.room.guest_access"),
            QStringLiteral("m.room.history_visibility"),
        };
        return kNamingTypes.contains(type);
    }
    const QString msgtype = text(event.content, "msgtype");
    if (msgtype == QLatin1String("m.audio"))
        return !event.content.contains(QLatin1String("org.matrix.msc3245.voice"));
    static const QStringList kNaming{
        QStringLiteral("m.image"),
        QStringLiteral("m.file"),
        QStringLiteral("m.video"),
        QStringLiteral("m.location"),
        QStringLiteral("m.sticker"),
        QStringLiteral("m.emote"),
        QStringLiteral("m.key.verification.request"),
        QStringLiteral("m.key.verification.cancel"),
        QStringLiteral("m.key.verification.done"),
        QStringLiteral("m.key.verification.ready"),
        QStringLiteral("m.key.verification.accept"),
        QStringLiteral("m.key.verification.start"),
    };
    return kNaming.contains(msgtype);
}

QString MatrixQueltLocalizations::userDisplayName(const QString &userId, const QString &displayName, bool fallbackToId)
{
    if (!displayName.isEmpty())
        return displayName;
    if (userId.isEmpty() || !fallbackToId)
        return S().matrix_localize_message_unknown_user();
    return localpartName(userId);
}

QString MatrixQueltLocalizations::memberDisplayName(const Room *room, const QString &userId)
{
    QString displayName;
    if (room && !userId.isEmpty()) {
        if (const auto member = room->member(userId))
            displayName = member->displayName;
    }
    return userDisplayName(userId, displayName);
}

QString MatrixQueltLocalizations::roomDisplayName(const Room &room, const QString &ownUserId,
                                                  const QString &directPartner)
{
    const S s;
    const auto name = room.name();
    if (!name.isEmpty())
        return name;
    const auto alias = room.canonicalAlias();
    if (!alias.isEmpty()) {
        const auto colon = alias.indexOf(QLatin1Char(':'));
        const auto localpart = alias.mid(1, colon < 0 ? -1 : colon - 1);
        if (!localpart.isEmpty())
            return localpart;
    }
    const bool isDirect = !directPartner.isEmpty();
    QStringList heroes = room.heroes();
    if (isDirect && heroes.isEmpty())
        heroes << directPartner;

    if (!heroes.isEmpty()) {
        QStringList names;
        for (const auto &id : heroes) {
            if (id.isEmpty() || id == ownUserId)
                continue;
            names << memberDisplayName(&room, id);
        }
        const auto joined = names.join(QStringLiteral(", "));
        if (isDirect) {
            const auto partner = room.member(directPartner);
            const bool abandoned = partner && partner->membership == QLatin1String("leave") &&
                                   room.joinedMemberCount() == 1 && room.invitedMemberCount() == 0;
            return abandoned ? s.matrix_localize_message_was_direct_chat_display_name(joined) : joined;
        }
        return s.matrix_localize_message_group_with(joined);
    }

    if (room.membership() == QLatin1String("invite")) {
        const auto *invite = room.stateEvent(QStringLiteral("m.room.member"), ownUserId);
        if (invite && !invite->sender.isEmpty() && invite->sender != ownUserId)
            return s.matrix_localize_message_invited_by(memberDisplayName(&room, invite->sender));
    }
    if (isDirect && room.membership() == QLatin1String("leave"))
        return s.matrix_localize_message_was_direct_chat_display_name(memberDisplayName(&room, directPartner));
    return s.matrix_localize_message_empty_chat();
}

QString MatrixQueltLocalizations::sentDonate(const std::optional<QString> &receiver, const QString &sender,
                                             const QString &key)
{
    const S s;
    if (!key.startsWith(QLatin1String("donate")))
        return s.matrix_localize_message_sent_reaction(sender, key);
    // "donate_<network>_<symbol>_<amount>_<transaction id>"
    const auto parts = key.split(QLatin1Char('_'));
    if (parts.size() == 5) {
        const auto &amount = parts[3];
        const auto &symbol = parts[2];
        return receiver ? s.matrix_localize_message_sent_donate_receive_from(*receiver, amount, symbol, sender)
                        : s.matrix_localize_message_sent_donate_of(amount, symbol, sender);
    }
    return receiver ? s.matrix_localize_message_receive_donate_from(*receiver, sender)
                    : s.matrix_localize_message_donate(sender);
}

QString MatrixQueltLocalizations::voiceMessage(const QString &, const QString &)
{
    return QStringLiteral("Voice message");
}

QString MatrixQueltLocalizations::undecryptableReason(const QString &body)
{
    const S s;
    QString reason;
    if (body == QLatin1String("The secure channel with the sender was corrupted."))
        reason = s.matrix_localize_message_channel_corrupted_decrypt_error();
    else if (body == QLatin1String("Encryption is not enabled in your client."))
        reason = s.matrix_localize_message_encryption_not_enabled();
    else if (body == QLatin1String("Unknown encryption algorithm."))
        reason = s.matrix_localize_message_unknown_encryption_algorithm();
    else if (body == QLatin1String("The sender has not sent us the session key."))
        // Nothing was refused: the key has not come yet, from the sender,
        // the key backup or another device of ours.
        reason = s.matrix_localize_message_key_not_received();
    else
        return body;
    return reason + QLatin1Char('.');
}

QString MatrixQueltLocalizations::eventBody(const MatrixEvent &event, const Room *room, const QString &ownUserId,
                                            const BodyOptions &options)
{
    const S s;
    const Names names{room, ownUserId};
    const auto &type = event.type;

    if (event.isRedacted())
        return options.synced ? s.matrix_localize_message_removed_by() : s.matrix_localize_message_cancelled_send();

    const QString sender = names.of(event.sender);
    if (type == QLatin1String("m.room.message") || type == QLatin1String("m.room.encrypted"))
        return messageBody(event, names, options);
    if (type == QLatin1String("m.room.member"))
        return memberBody(event, names);
    if (type == QLatin1String("m.reaction")) {
        const auto key = reactionKey(event);
        if (key.startsWith(QLatin1String("donate")))
            return sentDonate(std::nullopt, sender, key);
        return s.matrix_localize_message_sent_reaction(sender, key);
    }
    if (type == QLatin1String("m.sticker"))
        return s.matrix_localize_message_sent_a_sticker(sender);
    if (type == QLatin1String("m.room.redaction"))
        return s.matrix_localize_message_redacted_an_event(sender);
    if (type == QLatin1String("m.room.aliases"))
        return s.matrix_localize_message_changed_the_room_aliases(sender);
    if (type == QLatin1String("m.room.canonical_alias"))
        return s.matrix_localize_message_changed_the_room_invitation_link(sender);
    if (type == QLatin1String("m.room.create"))
        return s.matrix_localize_message_created_the_chat(sender);
    if (type == QLatin1String("m.room.tombstone"))
        return s.matrix_localize_message_room_has_been_upgraded();
    if (type == QLatin1String("m.room.power_levels"))
        return s.matrix_localize_message_changed_the_chat_permissions(sender);
    if (type == QLatin1String("m.room.name"))
        return s.matrix_localize_message_changed_the_chat_name_to(sender, text(event.content, "name"));
    if (type == QLatin1String("m.room.topic"))
        return s.matrix_localize_message_changed_the_chat_description_to(sender, text(event.content, "topic"));
    if (type == QLatin1String("m.room.avatar"))
        return s.matrix_localize_message_changed_the_chat_avatar(sender);
    if (type == QLatin1String("m.room.encryption")) {
        auto out = s.matrix_localize_message_activated_end_to_end_encryption(sender);
        if (!options.encryptionEnabled)
            out += QStringLiteral(". ") + s.matrix_localize_message_need_pantalaimon_warning();
        return out;
    }
    if (type == QLatin1String("m.room.join_rules")) {
        bool known = false;
        const auto value = joinRuleText(text(event.content, "join_rule"), &known);
        return known ? s.matrix_localize_message_changed_the_join_rules_to(sender, value)
                     : s.matrix_localize_message_changed_the_join_rules(sender);
    }
    if (type == QLatin1String("m.room.guest_access")) {
        bool known = false;
        const auto value = guestAccessText(text(event.content, "guest_access"), &known);
        return known ? s.matrix_localize_message_changed_the_guest_access_rules_to(sender, value)
                     : s.matrix_localize_message_changed_the_guest_access_rules(sender);
    }
    if (type == QLatin1String("m.room.history_visibility")) {
        bool known = false;
        const auto value = historyVisibilityText(text(event.content, "history_visibility"), &known);
        return known ? s.matrix_localize_message_changed_the_history_visibility_to(sender, value)
                     : s.matrix_localize_message_changed_the_history_visibility(sender);
    }
    if (type == QLatin1String("m.call.invite")) {
        // Our own call reads as the message list says it, not as an
        // invitation from ourselves.
        if (!ownUserId.isEmpty() && event.sender == ownUserId)
            return CallUtils::getCallEventType(event.content) == CallType::Video ? s.call_user_message_started_video()
                                                                                 : s.call_user_message_started_voice();
        return s.matrix_localize_message_started_a_call(sender);
    }
    if (type == QLatin1String("m.call.reject"))
        return s.call_user_message_rejected();
    if (type == QLatin1String("m.call.answer"))
        return s.matrix_localize_message_answered_the_call();
    if (type == QLatin1String("m.call.hangup"))
        return s.matrix_localize_message_ended_the_call();
    if (type == QLatin1String("m.call.candidates"))
        return s.matrix_localize_message_sent_call_informations();
    if (type == QLatin1String("com.famedly.refreshing_last_event"))
        return QStringLiteral("Refreshing...");
    if (type == QLatin1String("com.famedly.call.member"))
        return s.matrix_localize_message_unknownEvent_group_call();
    if (type == QLatin1String("m.room.pinned_events"))
        return s.matrix_localize_message_unknownEvent_pinned_event();
    return s.matrix_localize_message_unknownEvent(type);
}

} // namespace quelt
