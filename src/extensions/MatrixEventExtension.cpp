#include "MatrixEventExtension.h"

#include "MatrixHelper.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace quelt {

using matrix::MatrixEvent;

namespace {

const QString kThread = QStringLiteral("m.thread");
const QLatin1String kEncryptedType("m.room.encrypted");

std::optional<QString> textAt(const QJsonObject &object, const char *key)
{
    const auto value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonObject objectAt(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toObject();
}

// "m.new_content" → "m.relates_to" of an edit; empty when any step is absent
// or not an object.
QJsonObject newContentRelation(const MatrixEvent &event)
{
    return objectAt(objectAt(event.content, "m.new_content"), "m.relates_to");
}

// The greatest receipt time among members other than the user.
std::optional<qint64> latestOtherReceipt(const ReceiptRecord &record, const QString &ownUserId)
{
    std::optional<qint64> latest;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (it.key() == ownUserId)
            continue;
        if (!latest || it->ts > *latest)
            latest = it->ts;
    }
    return latest;
}

bool readInRecord(const MatrixEvent &event, const ReceiptRecord *record, const QString &ownUserId)
{
    if (!record)
        return false;
    const auto latest = latestOtherReceipt(*record, ownUserId);
    return latest && event.originServerTs < *latest;
}

QJsonArray membershipsOf(const QJsonObject &content)
{
    return content.value(QLatin1String("memberships")).toArray();
}

std::optional<QString> firstCallId(const QJsonArray &memberships)
{
    const auto first = memberships.first();
    if (!first.isObject())
        return std::nullopt;
    return textAt(first.toObject(), "call_id");
}

} // namespace

bool MatrixEventExtension::isVisible(const MatrixEvent &event) { return MatrixHelper::isVisibleEvent(event.type); }

bool MatrixEventExtension::isEncrypted(const MatrixEvent &event) { return event.type == kEncryptedType; }

bool MatrixEventExtension::isMy(const MatrixEvent &event, const QString &ownUserId)
{
    return !ownUserId.isEmpty() && event.sender == ownUserId;
}

bool MatrixEventExtension::isSystem(const MatrixEvent &event)
{
    return MatrixHelper::isSystemEvent(event.type) || event.isRedacted();
}

std::optional<QString> MatrixEventExtension::relationshipType(const MatrixEvent &event)
{
    return textAt(objectAt(event.content, "m.relates_to"), "rel_type");
}

std::optional<QString> MatrixEventExtension::relationshipEventId(const MatrixEvent &event)
{
    return textAt(objectAt(event.content, "m.relates_to"), "event_id");
}

QString MatrixEventExtension::messageType(const MatrixEvent &event)
{
    return textAt(event.content, "msgtype").value_or(QString());
}

bool MatrixEventExtension::hasAttachment(const MatrixEvent &event)
{
    static const QStringList kAttachmentTypes{QStringLiteral("m.image"), QStringLiteral("m.file"),
                                              QStringLiteral("m.audio"), QStringLiteral("m.video"),
                                              QStringLiteral("m.sticker")};
    const bool carriesFile = event.content.value(QLatin1String("url")).isString() ||
                             event.content.value(QLatin1String("file")).isObject();
    return carriesFile && (kAttachmentTypes.contains(messageType(event)) || event.type == QLatin1String("m.sticker"));
}

bool MatrixEventExtension::canEdit(const MatrixEvent &event, const QString &ownUserId)
{
    if (isEncrypted(event) || !isMy(event, ownUserId) || event.isRedacted() || hasAttachment(event))
        return false;
    const auto msgtype = messageType(event);
    return msgtype != QLatin1String("m.quelt.wallet.send") && msgtype != QLatin1String("m.quelt.wallet.nft");
}

bool MatrixEventExtension::hasBeenRead(const MatrixEvent &event, const QString &ownUserId, const RoomReceipts &receipts)
{
    if (isMy(event, ownUserId))
        return true;
    return hasBeenReadByOthers(event, ownUserId, receipts);
}

bool MatrixEventExtension::hasBeenReadByOthers(const MatrixEvent &event, const QString &ownUserId,
                                               const RoomReceipts &receipts)
{
    const auto latest = latestOtherReceipt(receipts.global, ownUserId);
    if (latest && event.originServerTs < *latest)
        return true;
    if (relationshipType(event) == kThread) {
        const auto root = relationshipEventId(event);
        if (root) {
            const auto it = receipts.threads.constFind(*root);
            if (it != receipts.threads.cend())
                return readInRecord(event, &*it, ownUserId);
        }
    }
    return readInRecord(event, receipts.mainTimeline ? &*receipts.mainTimeline : nullptr, ownUserId);
}

bool MatrixEventExtension::isMention(const MatrixEvent &event, const QString &userId, const QString &permalinkBase)
{
    const auto body = textAt(event.content, "formatted_body").value_or(QString());
    if (body.isEmpty() || permalinkBase.isEmpty())
        return false;
    // Only an anchor of exactly the composer's shape counts:
    // <a href="BASE#/@user:server">.
    const QRegularExpression anchor(QStringLiteral("<a href=\"") + QRegularExpression::escape(permalinkBase) +
                                    QStringLiteral("#/(@[^\"]*)\">"));
    const auto match = anchor.match(body);
    if (!match.hasMatch())
        return false;
    // A permalink may carry the id percent-encoded; compare the id itself.
    const auto mentioned = QUrl::fromPercentEncoding(match.captured(1).toUtf8());
    return mentioned == userId;
}

bool MatrixEventExtension::isFromThread(const MatrixEvent &event, const QString &threadRootEventId)
{
    if (relationshipType(event) == kThread && relationshipEventId(event) == threadRootEventId)
        return true;
    if (textAt(event.content, "threadRootEventId") == threadRootEventId)
        return true;
    const auto relation = newContentRelation(event);
    return textAt(relation, "rel_type") == kThread && textAt(relation, "event_id") == threadRootEventId;
}

bool MatrixEventExtension::isNotFromThread(const MatrixEvent &event)
{
    if (relationshipType(event) == kThread)
        return false;
    const auto root = event.content.value(QLatin1String("threadRootEventId"));
    if (!root.isNull() && !root.isUndefined())
        return false;
    return textAt(newContentRelation(event), "rel_type") != kThread;
}

std::optional<QString> MatrixEventExtension::originPinnedEventId(const MatrixEvent &event, const QStringList &pinned,
                                                                 const MatrixEvent *encryptedSource)
{
    if (!event.eventId.isEmpty() && pinned.contains(event.eventId))
        return event.eventId;
    if (relationshipType(event) == QLatin1String("m.replace")) {
        const auto edited = relationshipEventId(event);
        if (edited && pinned.contains(*edited))
            return edited;
    }
    if (!encryptedSource)
        return std::nullopt;
    // The encrypted original has no source of its own, so this ends here.
    return originPinnedEventId(*encryptedSource, pinned, nullptr);
}

bool MatrixEventExtension::isGroupCall(const MatrixEvent &event)
{
    return event.type.startsWith(QLatin1String("com.famedly.call.member"));
}

bool MatrixEventExtension::isUserCall(const MatrixEvent &event) { return MatrixHelper::isCallEvent(event.type); }

QJsonObject MatrixEventExtension::previousContent(const MatrixEvent &event)
{
    const auto inUnsigned = event.unsignedData.value(QLatin1String("prev_content"));
    if (inUnsigned.isObject())
        return inUnsigned.toObject();
    return event.json.value(QLatin1String("prev_content")).toObject();
}

std::optional<QString> MatrixEventExtension::groupCallId(const MatrixEvent &event)
{
    if (!isGroupCall(event))
        return std::nullopt;
    const auto current = membershipsOf(event.content);
    if (!current.isEmpty() && current.first().isObject())
        return firstCallId(current);
    // A member who left the call has an empty list; the call it left is in
    // the previous content.
    const auto previous = membershipsOf(previousContent(event));
    if (!previous.isEmpty())
        return firstCallId(previous);
    return std::nullopt;
}

std::optional<QString> MatrixEventExtension::replacesEventId(const MatrixEvent &event)
{
    return textAt(event.unsignedData, "replaces_state");
}

} // namespace quelt
