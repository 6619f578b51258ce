#include "NftRecords.h"

namespace quelt::kestrom {

namespace {
std::optional<QString> text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}
// The raw form; a text that is no address is written as given.
QString rawText(const walletcore::Address &address) { return address.isValid() ? address.toRaw() : address.address(); }
} // namespace

std::optional<PendingNft> PendingNft::fromJson(const QJsonObject &object)
{
    const auto id = text(object, "id"), collection = text(object, "collection"), group = text(object, "networkGroup"),
               owner = text(object, "owner");
    if (!id || !collection || !group || !owner)
        return std::nullopt;
    return PendingNft{*id, walletcore::Address(*collection), *group, walletcore::Address(*owner)};
}

QJsonObject PendingNft::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("collection"), rawText(collection)},
            {QStringLiteral("networkGroup"), networkGroup},
            {QStringLiteral("owner"), rawText(owner)}};
}

std::optional<CollectionMeta> CollectionMeta::fromJson(const QJsonObject &object)
{
    const auto collection = text(object, "collection"), group = text(object, "networkGroup");
    if (!collection || !group)
        return std::nullopt;
    const QJsonValue visible = object.value(QLatin1String("isVisible"));
    if (!visible.isUndefined() && !visible.isNull() && !visible.isBool())
        return std::nullopt;
    return CollectionMeta{walletcore::Address(*collection), *group, visible.isBool() ? visible.toBool() : true};
}

QJsonObject CollectionMeta::toJson() const
{
    return {{QStringLiteral("collection"), rawText(collection)},
            {QStringLiteral("networkGroup"), networkGroup},
            {QStringLiteral("isVisible"), isVisible}};
}

} // namespace quelt::kestrom
