#pragma once

// Closed unions that cross as {"type": tag, "data": payload}. A member keeps
// the "type" text it was read with and writes it back; equality and hashing
// look at the member and its payload only.

#include "JsonRecord.h"

#include <array>
#include <variant>

namespace quelt::walletcore {

struct UnionMemberInfo {
    const char *tag;
    const char *name;
};

// Traits: kName, kMembers (std::array<UnionMemberInfo, N>, in reading
// order) and Data, a std::variant whose alternative I is member I's payload
// (std::monostate for a member without payload).
template <typename Traits>
class JsonUnion {
public:
    using Data = typename Traits::Data;
    static constexpr std::size_t kCount = std::variant_size_v<Data>;
    static_assert(kCount == Traits::kMembers.size());

    JsonUnion() = default;
    template <std::size_t I, typename... Args>
    static JsonUnion make(Args &&...args)
    {
        JsonUnion u;
        u.data_ = Data(std::in_place_index<I>, std::forward<Args>(args)...);
        u.type_ = QString::fromLatin1(Traits::kMembers[I].tag);
        return u;
    }

    std::size_t index() const { return data_.index(); }
    const QString &type() const { return type_; }
    const Data &data() const { return data_; }
    template <std::size_t I>
    const auto &get() const { return std::get<I>(data_); }

    static JsonUnion fromJson(const Json &object) { return fromView(json::JsonView(object)); }
    template <typename V>
    static JsonUnion fromView(const V &object)
    {
        if (!object.isObject())
            throw JsonReadError(JsonReadError::Kind::Type, Traits::kName, "", "expected an object");
        const auto tag = object.find("type");
        if (!tag || !tag->isString())
            throwInvalidUnionTag(Traits::kName, json::unionTagText(object));
        const std::string_view text = tag->string();
        for (std::size_t i = 0; i < kCount; ++i)
            if (text == Traits::kMembers[i].tag)
                return readMemberView(i, object);
        throwInvalidUnionTag(Traits::kName, std::string(text));
    }

    // A member's own reader: "type" may be missing or null, giving its tag.
    static JsonUnion readMember(std::size_t index, const Json &object)
    {
        return readMemberView(index, json::JsonView(object));
    }
    template <typename V>
    static JsonUnion readMemberView(std::size_t index, const V &object)
    {
        JsonUnion u;
        u.data_ = readAt(index, object, std::make_index_sequence<kCount>());
        const auto tag = object.find("type");
        if (tag && tag->isString()) {
            const std::string_view text = tag->string();
            u.type_ = QString::fromUtf8(text.data(), qsizetype(text.size()));
        } else {
            u.type_ = QString::fromLatin1(Traits::kMembers[index].tag);
        }
        return u;
    }

    Json toJson() const
    {
        Json object = Json::object();
        std::visit(
            [&](const auto &payload) {
                using T = std::decay_t<decltype(payload)>;
                if constexpr (!std::is_same_v<T, std::monostate>)
                    object["data"] = json::Codec<T>::write(payload);
            },
            data_);
        object["type"] = type_.toStdString();
        return object;
    }

    QString toString() const
    {
        const QString head = QString::fromLatin1(Traits::kName) + QLatin1Char('.')
                             + QString::fromLatin1(Traits::kMembers[data_.index()].name);
        return std::visit(
            [&](const auto &payload) {
                using T = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    return head + QStringLiteral("()");
                else
                    return head + QStringLiteral("(data: ") + json::Codec<T>::display(payload) + QLatin1Char(')');
            },
            data_);
    }

    bool operator==(const JsonUnion &other) const { return data_ == other.data_; }

    // By member and payload, like equality; the kept "type" text is left
    // out. Never throws (addresses hash by their cached hash).
    std::size_t hash() const
    {
        std::size_t seed = std::hash<std::string_view>()(Traits::kName);
        json::hashCombine(seed, data_.index());
        std::visit([&](const auto &payload) { json::hashCombine(seed, json::hashOf(payload)); }, data_);
        return seed;
    }

private:
    template <typename V, std::size_t... I>
    static Data readAt(std::size_t index, const V &object, std::index_sequence<I...>)
    {
        Data out;
        (void)((index == I ? (out = readAlternative<I>(object), true) : false) || ...);
        return out;
    }

    template <std::size_t I, typename V>
    static Data readAlternative(const V &object)
    {
        using T = std::variant_alternative_t<I, Data>;
        if constexpr (std::is_same_v<T, std::monostate>) {
            return Data(std::in_place_index<I>);
        } else {
            const auto it = object.find("data");
            const json::Where where{Traits::kName, "data"};
            if (!it || it->isNull())
                where.typeError("a value (the key is required)");
            return Data(std::in_place_index<I>, json::Codec<T>::read(*it, where));
        }
    }

    Data data_;
    QString type_;
};

} // namespace quelt::walletcore
