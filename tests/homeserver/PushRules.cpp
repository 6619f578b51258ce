/*
 * Works out which users an event notifies, and whether it highlights for them, by running Matrix
 * push rules on the server side. recordDecisions goes through the joined members and a newly
 * invited user, calls evaluate for those who have an account and do not ignore the sender, and
 * stores the positive results in the event itself. evaluate takes the account's own ruleset or the
 * built-in default and lets the first enabled rule that matches decide. readUpTo is separate: it
 * finds how far a user has read, as an index into the room's events.
 */
#include "PushRules.h"

#include "Room.h"
#include "ServerState.h"

#include <QJsonValue>

#include <QJsonDocument>
#include <QRegularExpression>

namespace quelt::tesths {

namespace {

// The server-default rules; USER_ID and LOCALPART are filled in per account.
const char kRuleset[] = R"({
 "override": [
  {"rule_id": ".m.rule.master", "default": true, "enabled": false, "conditions": [], "actions": []},
  {"rule_id": ".m.rule.suppress_notices", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "content.msgtype", "pattern": "m.notice"}], "actions": []},
  {"rule_id": ".m.rule.invite_for_me", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.room.member"},
                  {"kind": "event_match", "key": "content.membership", "pattern": "invite"},
                  {"kind": "event_match", "key": "state_key", "pattern": "USER_ID"}],
   "actions": ["notify", {"set_tweak": "sound", "value": "default"}]},
  {"rule_id": ".m.rule.member_event", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.room.member"}], "actions": []},
  {"rule_id": ".m.rule.is_user_mention", "default": true, "enabled": true,
   "conditions": [{"kind": "event_property_contains", "key": "content.m\\.mentions.user_ids", "value": "USER_ID"}],
   "actions": ["notify", {"set_tweak": "sound", "value": "default"}, {"set_tweak": "highlight"}]},
  {"rule_id": ".m.rule.contains_display_name", "default": true, "enabled": true,
   "conditions": [{"kind": "contains_display_name"}],
   "actions": ["notify", {"set_tweak": "sound", "value": "default"}, {"set_tweak": "highlight"}]},
  {"rule_id": ".m.rule.is_room_mention", "default": true, "enabled": true,
   "conditions": [{"kind": "event_property_is", "key": "content.m\\.mentions.room", "value": true},
                  {"kind": "sender_notification_permission", "key": "room"}],
   "actions": ["notify", {"set_tweak": "highlight"}]},
  {"rule_id": ".m.rule.roomnotif", "default": true, "enabled": true,
   "conditions": [{"kind": "sender_notification_permission", "key": "room"},
                  {"kind": "event_match", "key": "content.body", "pattern": "@room"}],
   "actions": ["notify", {"set_tweak": "highlight"}]},
  {"rule_id": ".m.rule.tombstone", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.room.tombstone"},
                  {"kind": "event_match", "key": "state_key", "pattern": ""}],
   "actions": ["notify", {"set_tweak": "highlight"}]},
  {"rule_id": ".m.rule.reaction", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.reaction"}], "actions": []},
  {"rule_id": ".m.rule.room.server_acl", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.room.server_acl"},
                  {"kind": "event_match", "key": "state_key", "pattern": ""}], "actions": []},
  {"rule_id": ".m.rule.suppress_edits", "default": true, "enabled": true,
   "conditions": [{"kind": "event_property_is", "key": "content.m\\.relates_to.rel_type", "value": "m.replace"}],
   "actions": []}
 ],
 "content": [
  {"rule_id": ".m.rule.contains_user_name", "default": true, "enabled": true, "pattern": "LOCALPART",
   "actions": ["notify", {"set_tweak": "sound", "value": "default"}, {"set_tweak": "highlight"}]}
 ],
 "room": [],
 "sender": [],
 "underride": [
  {"rule_id": ".m.rule.call", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.call.invite"}],
   "actions": ["notify", {"set_tweak": "sound", "value": "ring"}, {"set_tweak": "highlight", "value": false}]},
  {"rule_id": ".m.rule.encrypted_room_one_to_one", "default": true, "enabled": true,
   "conditions": [{"kind": "room_member_count", "is": "2"},
                  {"kind": "event_match", "key": "type", "pattern": "m.room.encrypted"}],
   "actions": ["notify", {"set_tweak": "sound", "value": "default"}, {"set_tweak": "highlight", "value": false}]},
  {"rule_id": ".m.rule.room_one_to_one", "default": true, "enabled": true,
   "conditions": [{"kind": "room_member_count", "is": "2"},
                  {"kind": "event_match", "key": "type", "pattern": "m.room.message"}],
   "actions": ["notify", {"set_tweak": "sound", "value": "default"}, {"set_tweak": "highlight", "value": false}]},
  {"rule_id": ".m.rule.message", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.room.message"}],
   "actions": ["notify", {"set_tweak": "highlight", "value": false}]},
  {"rule_id": ".m.rule.encrypted", "default": true, "enabled": true,
   "conditions": [{"kind": "event_match", "key": "type", "pattern": "m.room.encrypted"}],
   "actions": ["notify", {"set_tweak": "highlight", "value": false}]}
 ]
})";

// The word is escaped, so a name with dots or brackets is matched literally. "Bob" is found in "hi
// bob!" but not in "bobby".
bool containsWord(const QString &text, const QString &word)
{
    // An empty word would otherwise match wherever two non-word characters stand side by side.
    if (word.isEmpty())
        return false;
    const QRegularExpression re(QStringLiteral("(^|\\W)%1(\\W|$)").arg(QRegularExpression::escape(word)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// Glob with * and ?, case-insensitive; `wholeWords` matches the pattern
// against words of the value instead of the whole value (message bodies).
bool globMatch(const QString &pattern, const QString &value, bool wholeWords)
{
    // The glob is rebuilt as a regular expression one character at a time, escaping all but the
    // two wildcards: "m.*" becomes m, an escaped dot, then "match anything".
    QString re;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            re += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            re += QLatin1Char('.');
        else
            re += QRegularExpression::escape(QString(c));
    }
    // With whole words, "alice" matches "hey Alice, look"; without, the pattern has to cover the
    // entire value, so the same text fails.
    re = wholeWords ? QStringLiteral("(^|\\W)%1(\\W|$)").arg(re) : QStringLiteral("^%1$").arg(re);
    return QRegularExpression(re, QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption)
        .match(value)
        .hasMatch();
}

// Looks up a dotted key ("content.m\\.relates_to.rel_type"); "\\." escapes a dot.
QJsonValue valueAt(const QJsonObject &event, const QString &key)
{
    // The key is first split into parts, then followed down the object. The default rule's key for
    // edits splits into "content", "m.relates_to" and "rel_type", the escaped dot staying inside
    // the second part.
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < key.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as an ordinary character.
        if (key.at(i) == QLatin1Char('\\') && i + 1 < key.size()) {
            current += key.at(++i);
        } else if (key.at(i) == QLatin1Char('.')) {
            parts.append(current);
            current.clear();
        } else {
            current += key.at(i);
        }
    }
    // No dot closes the last part, so it is added here; a key without dots is a single part.
    parts.append(current);
    QJsonValue v = event;
    for (const QString &part : parts) {
        // Meeting a non-object halfway gives Undefined, which is neither a string nor an array, so
        // event_match and event_property_contains then fail.
        if (!v.isObject())
            return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(part);
    }
    return v;
}

// Accepts an optional comparison and a number: "2" and "==2" mean exactly two, ">=3" three or
// more. Text of another form never matches.
bool memberCountMatches(const QString &is, qsizetype count)
{
    static const QRegularExpression form(QStringLiteral("^(==|<=|>=|<|>)?([0-9]+)$"));
    const auto m = form.match(is);
    if (!m.hasMatch())
        return false;
    const qsizetype n = m.captured(2).toLongLong();
    const QString op = m.captured(1);
    if (op == QLatin1String("<"))
        return count < n;
    if (op == QLatin1String(">"))
        return count > n;
    if (op == QLatin1String("<="))
        return count <= n;
    if (op == QLatin1String(">="))
        return count >= n;
    return count == n;
}

// Holds references, so it must not outlive the evaluate call that builds it. The JSON form is held
// by value and made once, then shared by the rules tested for that account.
struct EvalContext
{
    const Room &room;
    const StoredEvent &event;
    const QJsonObject json; // the event as clients see it
    const Account &account;
    QString displayName;
};

bool conditionHolds(const EvalContext &ctx, const QJsonObject &c)
{
    const QString kind = c.value(QStringLiteral("kind")).toString();
    const QString key = c.value(QStringLiteral("key")).toString();
    if (kind == QLatin1String("event_match")) {
        const QJsonValue v = valueAt(ctx.json, key);
        // A value that is not a string fails even against "*". Message bodies are searched by
        // word, other keys are compared as a whole.
        return v.isString() && globMatch(c.value(QStringLiteral("pattern")).toString(), v.toString(), key == QLatin1String("content.body"));
    }
    if (kind == QLatin1String("contains_display_name"))
        return containsWord(ctx.json.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), ctx.displayName);
    // Only joined members are counted; someone merely invited does not turn a one-to-one room into
    // a larger one.
    if (kind == QLatin1String("room_member_count"))
        return memberCountMatches(c.value(QStringLiteral("is")).toString(), ctx.room.membersWith(QStringLiteral("join")).size());
    // The key names a notification level of the room, "room" in the default rules, which the
    // sender's power level must reach.
    if (kind == QLatin1String("sender_notification_permission"))
        return ctx.room.powerLevel(ctx.event.sender) >= ctx.room.notificationLevel(key);
    // The comparison is by JSON type and value, so the boolean true does not equal the string
    // "true".
    if (kind == QLatin1String("event_property_is"))
        return valueAt(ctx.json, key) == c.value(QStringLiteral("value"));
    if (kind == QLatin1String("event_property_contains")) {
        const QJsonValue v = valueAt(ctx.json, key);
        return v.isArray() && v.toArray().contains(c.value(QStringLiteral("value")));
    }
    return false; // unknown conditions never match
}

// Room and sender rules carry the room or user id as their rule_id, and content rules carry a
// pattern for the message body. Override and underride rules fall through to their list of
// conditions.
bool ruleMatches(const EvalContext &ctx, const QString &kind, const QJsonObject &rule)
{
    const QString id = rule.value(QStringLiteral("rule_id")).toString();
    if (kind == QLatin1String("room"))
        return id == ctx.event.roomId;
    if (kind == QLatin1String("sender"))
        return id == ctx.event.sender;
    if (kind == QLatin1String("content")) {
        return globMatch(rule.value(QStringLiteral("pattern")).toString(),
                         ctx.json.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), true);
    }
    // All conditions must hold, and an empty list holds at once. That is how .m.rule.master works:
    // it is off by default, and once enabled it matches each event ahead of the other defaults and
    // silences it.
    for (const QJsonValue &c : rule.value(QStringLiteral("conditions")).toArray())
        if (!conditionHolds(ctx, c.toObject()))
            return false;
    return true;
}

} // namespace

QJsonObject PushRules::defaultRuleset(const QString &userId)
{
    // "@alice:example.org" gives "alice": the sigil is dropped and the text before the first colon
    // kept.
    const QString localpart = userId.mid(1).section(QLatin1Char(':'), 0, 0);
    // The placeholders are replaced in a copy of the text. The match is case-sensitive, so the key
    // that ends in "user_ids" is left alone.
    QByteArray json(kRuleset);
    json.replace("USER_ID", userId.toUtf8());
    json.replace("LOCALPART", localpart.toUtf8());
    // Text that fails to parse would give an empty ruleset, and then nobody on the defaults is
    // notified; keep the table valid JSON when editing it.
    return QJsonObject{{QStringLiteral("global"), QJsonDocument::fromJson(json).object()}};
}

// Stored account data replaces the defaults as a whole and is not merged with them. It must have
// the same outer "global" object, since evaluate reads the rules from there.
QJsonObject PushRules::rulesetOf(const Account &account)
{
    const auto it = account.accountData.constFind(QStringLiteral("m.push_rules"));
    return it != account.accountData.cend() ? it->content : defaultRuleset(account.userId);
}

PushDecision PushRules::evaluate(const Room &room, const StoredEvent &event, const Account &account)
{
    PushDecision d;
    // A user's own events return the untouched decision, before any rule is read.
    if (event.sender == account.userId)
        return d;
    // The name set in this room comes first; the account's name is used only when the room has
    // none.
    QString displayName = room.stateContent(QStringLiteral("m.room.member"), account.userId).value(QStringLiteral("displayname")).toString();
    if (displayName.isEmpty())
        displayName = account.displayName;
    const EvalContext ctx{room, event, event.toPlainJson(true), account, displayName};
    const QJsonObject global = rulesetOf(account).value(QStringLiteral("global")).toObject();
    // This order is the priority of the kinds, and within a kind the array order counts.
    for (const char *kind : {"override", "content", "room", "sender", "underride"}) {
        for (const QJsonValue &v : global.value(QLatin1String(kind)).toArray()) {
            const QJsonObject rule = v.toObject();
            // A rule without an "enabled" field counts as enabled.
            if (!rule.value(QStringLiteral("enabled")).toBool(true) || !ruleMatches(ctx, QLatin1String(kind), rule))
                continue;
            const QJsonArray actions = rule.value(QStringLiteral("actions")).toArray();
            // A matching rule with no actions still decides. A message of type m.notice stops at
            // .m.rule.suppress_notices and never reaches .m.rule.message, which would notify.
            d.notify = actions.contains(QStringLiteral("notify"));
            for (const QJsonValue &a : actions)
                if (a.toObject().value(QStringLiteral("set_tweak")) == QStringLiteral("highlight"))
                    d.highlight = a.toObject().value(QStringLiteral("value")).toBool(true);
            // A highlight without a notification is dropped, so highlight implies notify.
            d.highlight = d.highlight && d.notify;
            if (d.notify)
                d.actions = actions;
            return d;
        }
    }
    return d;
}

// Decisions follow the room's membership and power levels as they stand at the time of the call.
// The event is changed in place.
void PushRules::recordDecisions(const ServerState &state, const Room &room, StoredEvent &event)
{
    QStringList recipients = room.membersWith(QStringLiteral("join"));
    // An invited user is not among the joined members and has to be added by hand, or
    // .m.rule.invite_for_me could never notify them.
    if (event.type == QLatin1String("m.room.member") && event.stateKey
        && event.content.value(QStringLiteral("membership")).toString() == QLatin1String("invite"))
        recipients.append(*event.stateKey);
    for (const QString &userId : recipients) {
        const auto account = state.accounts.find(userId);
        // Members without an account here are passed over, and so are those who ignore the sender.
        if (account == state.accounts.end() || account->second.ignoredUsers().contains(event.sender))
            continue;
        const PushDecision d = evaluate(room, event, account->second);
        // Only notifying decisions are stored, so a user absent from the map was not notified.
        if (d.notify)
            event.push.insert(userId, d);
    }
}

// Returns the index of the last event the user has read, or -1 if none is known. Where several
// receipts belong to the user, the furthest one counts.
qsizetype PushRules::readUpTo(const Room &room, const QString &userId, bool ownEventsCountAsRead)
{
    qsizetype upTo = -1;
    for (const Receipt &r : room.receipts)
        if (r.userId == userId)
            upTo = std::max(upTo, room.indexOf(r.eventId));
    if (!ownEventsCountAsRead)
        return upTo;
    // The search runs backwards and stops at the receipt, so it can only move the position
    // forward. With 8 events, a receipt at 3 and own events at 1 and 6, it checks 7, then 6, and
    // returns 6.
    for (qsizetype i = static_cast<qsizetype>(room.events.size()) - 1; i > upTo; --i) {
        if (room.events[static_cast<size_t>(i)].sender == userId) {
            upTo = i;
            break;
        }
    }
    return upTo;
}

} // namespace quelt::tesths
