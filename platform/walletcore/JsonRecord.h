#pragma once

// Shared machinery of the chain records that cross the wallet core's
// boundary as JSON: each record lists its fields once (display name, JSON
// key, member, what to do when absent) and gets reading, writing in field
// order, display text and hashing from that list.

#include "Address.h"
#include "BigInt.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <variant>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quelt::walletcore {

// Keys keep the order in which records write them.
using Json = nlohmann::ordered_json;

// A record or union could not be read from JSON. `record` names the record
// or union, `key` the offending key.
class JsonReadError : public std::runtime_error {
public:
    enum class Kind { Type, Format, UnionType, Range };
    JsonReadError(Kind kind, std::string record, std::string key, const std::string &message)
        : std::runtime_error(record + " \"" + key + "\": " + message), kind_(kind), record_(std::move(record)),
          key_(std::move(key)), detail_(message)
    {
    }
    Kind kind() const { return kind_; }
    const std::string &record() const { return record_; }
    const std::string &key() const { return key_; }
    const std::string &detail() const { return detail_; }

private:
    Kind kind_;
    std::string record_;
    std::string key_;
    std::string detail_;
};

// Parses JSON text from outside (the core, a web page) for the record
// readers: text that is no JSON, or nests arrays and objects deeper than
// `maxDepth`, fails with JsonReadError (kind Format) before any record
// sees it, so no reader or copy recurses without bound.
Json parseJsonText(std::string_view text, int maxDepth = 64);

// The "type" tag of a union matched none of its members.
[[noreturn]] void throwInvalidUnionType(const std::string &unionName, const Json &object);
[[noreturn]] void throwInvalidUnionTag(const std::string &unionName, const std::string &tag);

template <typename R>
class JsonRecord;

namespace json {

enum class Absent {
    Required,  // a missing key fails the read
    WriteNull, // optional; written as null
    OmitKey,   // optional; the key is left out
};

template <typename R, typename T>
struct Field {
    const char *name;
    const char *key;
    T R::*member;
    Absent absent = Absent::Required;
};

template <typename R, typename T>
constexpr Field<R, T> field(const char *name, const char *key, T R::*member, Absent absent = Absent::Required)
{
    return {name, key, member, absent};
}

// Reading context for error messages.
struct Where {
    const char *record;
    const char *key;
    [[noreturn]] void typeError(const std::string &expected) const
    {
        throw JsonReadError(JsonReadError::Kind::Type, record, key, "expected " + expected);
    }
};

// Read access to one parsed JSON value. The readers below are written
// against this small interface, so the same reader runs over an
// nlohmann::ordered_json tree (JsonView) and over the faster parser of
// JsonText.h. Object lookups give the last member of a name, as a parser
// that keeps one member per name does.
class JsonView {
public:
    explicit JsonView(const Json &json) : json_(&json) {}

    bool isNull() const { return json_->is_null(); }
    bool isString() const { return json_->is_string(); }
    bool isBool() const { return json_->is_boolean(); }
    bool isObject() const { return json_->is_object(); }
    bool isArray() const { return json_->is_array(); }
    bool isInt() const { return json_->is_number_integer() && !json_->is_number_unsigned(); }
    bool isUInt() const { return json_->is_number_unsigned(); }
    bool isDouble() const { return json_->is_number_float(); }

    std::string_view string() const { return json_->get_ref<const std::string &>(); }
    bool boolean() const { return json_->get<bool>(); }
    std::int64_t int64() const { return json_->get<std::int64_t>(); }
    std::uint64_t uint64() const { return json_->get<std::uint64_t>(); }
    double dbl() const { return json_->get<double>(); }

    std::optional<JsonView> find(const char *key) const
    {
        const auto it = json_->find(key);
        if (it == json_->end())
            return std::nullopt;
        return JsonView(*it);
    }
    // The array item at `index`, none past the end.
    std::optional<JsonView> item(std::size_t index) const
    {
        if (!json_->is_array() || index >= json_->size())
            return std::nullopt;
        return JsonView((*json_)[index]);
    }
    std::size_t size() const { return json_->size(); }
    template <typename F>
    void forEachItem(F &&f) const
    {
        for (const auto &item : *json_)
            f(JsonView(item));
    }
    template <typename F>
    void forEachMember(F &&f) const
    {
        for (const auto &[key, value] : json_->items())
            f(std::string_view(key), JsonView(value));
    }
    std::string dump() const { return json_->dump(); }
    Json toJson() const { return *json_; }

private:
    const Json *json_;
};

// The view of a value: trees are wrapped, views are passed on.
inline JsonView viewOf(const Json &json) { return JsonView(json); }
template <typename V>
const V &viewOf(const V &view)
{
    return view;
}

// The text a union reader quotes for the "type" it could not match.
template <typename V>
std::string unionTagText(const V &object)
{
    const auto tag = object.isObject() ? object.find("type") : std::nullopt;
    if (!tag || tag->isNull())
        return "null";
    return tag->isString() ? std::string(tag->string()) : tag->dump();
}

// An instant: whole seconds since the epoch on the wire, a local QDateTime here.
struct Instant {
    QDateTime value;
    bool operator==(const Instant &other) const { return value == other.value; }
};

// Codec<T>: read(json, where), write(value) and display(value) per value type.
template <typename T, typename = void>
struct Codec;

template <>
struct Codec<QString> {
    template <typename V>
    static QString read(const V &raw, const Where &w)
    {
        const auto &j = viewOf(raw);
        if (!j.isString())
            w.typeError("a string");
        const std::string_view text = j.string();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    static Json write(const QString &v) { return v.toStdString(); }
    static QString display(const QString &v) { return v; }
};

template <>
struct Codec<bool> {
    template <typename V>
    static bool read(const V &raw, const Where &w)
    {
        const auto &j = viewOf(raw);
        if (!j.isBool())
            w.typeError("a bool");
        return j.boolean();
    }
    static Json write(bool v) { return v; }
    static QString display(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
};

template <>
struct Codec<std::int64_t> {
    template <typename V>
    static std::int64_t read(const V &raw, const Where &w)
    {
        const auto &j = viewOf(raw);
        if (j.isInt())
            return j.int64();
        if (j.isUInt()) {
            const std::uint64_t value = j.uint64();
            if (value > std::uint64_t(INT64_MAX))
                throw JsonReadError(JsonReadError::Kind::Range, w.record, w.key, "number out of range");
            return std::int64_t(value);
        }
        if (!j.isDouble())
            w.typeError("a number");
        // A fractional number is truncated toward zero to a 64-bit integer.
        const double value = std::trunc(j.dbl());
        if (!(value >= -9.2233720368547758e18 && value < 9.2233720368547758e18))
            throw JsonReadError(JsonReadError::Kind::Range, w.record, w.key, "number out of range");
        return std::int64_t(value);
    }
    static Json write(std::int64_t v) { return v; }
    static QString display(std::int64_t v) { return QString::number(v); }
};

template <>
struct Codec<BigInt> {
    template <typename V>
    static BigInt read(const V &raw, const Where &w)
    {
        const auto &j = viewOf(raw);
        if (!j.isString())
            w.typeError("a decimal string");
        const std::string_view text = j.string();
        auto value = BigInt::parse(text);
        if (!value)
            throw JsonReadError(JsonReadError::Kind::Format, w.record, w.key,
                                "invalid number \"" + std::string(text) + "\"");
        return *value;
    }
    static Json write(const BigInt &v) { return v.toString(); }
    static QString display(const BigInt &v) { return QString::fromStdString(v.toString()); }
};

template <>
struct Codec<Address> {
    template <typename V>
    static Address read(const V &j, const Where &w)
    {
        return Address(Codec<QString>::read(j, w));
    }
    // Addresses cross in raw form.
    static Json write(const Address &v) { return v.toRaw().toStdString(); }
    static QString display(const Address &v) { return v.address(); }
};

template <>
struct Codec<PublicKey> {
    template <typename V>
    static PublicKey read(const V &j, const Where &w)
    {
        return PublicKey(Codec<QString>::read(j, w));
    }
    static Json write(const PublicKey &v) { return v.publicKey().toStdString(); }
    static QString display(const PublicKey &v) { return v.publicKey(); }
};

template <>
struct Codec<Instant> {
    template <typename V>
    static Instant read(const V &j, const Where &w)
    {
        const std::int64_t seconds = Codec<std::int64_t>::read(j, w);
        // The range of instants: +/- 100,000,000 days around the epoch.
        constexpr std::int64_t kMaxSeconds = 8'640'000'000'000;
        if (seconds > kMaxSeconds || seconds < -kMaxSeconds)
            throw JsonReadError(JsonReadError::Kind::Range, w.record, w.key, "instant out of range");
        return {QDateTime::fromMSecsSinceEpoch(seconds * 1000)};
    }
    // Whole seconds: the milliseconds divided by 1000, remainder dropped.
    static Json write(const Instant &v) { return v.value.toMSecsSinceEpoch() / 1000; }
    static QString display(const Instant &v) { return v.value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }
};

// Records (anything with fromView/toJson/toString).
template <typename T>
struct Codec<T, std::void_t<decltype(T::fromView(std::declval<const JsonView &>()))>> {
    template <typename V>
    static T read(const V &raw, const Where &w)
    {
        const auto &j = viewOf(raw);
        if (!j.isObject())
            w.typeError("an object");
        return T::fromView(j);
    }
    static Json write(const T &v) { return v.toJson(); }
    static QString display(const T &v) { return v.toString(); }
};

template <typename T>
struct Codec<std::vector<T>> {
    template <typename V>
    static std::vector<T> read(const V &raw, const Where &w)
    {
        const auto &j = viewOf(raw);
        if (!j.isArray())
            w.typeError("an array");
        std::vector<T> out;
        out.reserve(j.size());
        j.forEachItem([&](const auto &item) { out.push_back(Codec<T>::read(item, w)); });
        return out;
    }
    static Json write(const std::vector<T> &v)
    {
        Json out = Json::array();
        for (const auto &item : v)
            out.push_back(Codec<T>::write(item));
        return out;
    }
    static QString display(const std::vector<T> &v)
    {
        QStringList parts;
        for (const auto &item : v)
            parts << Codec<T>::display(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
};

// A JSON object of text keys, in the order it was read or built.
template <typename T>
using OrderedMap = std::vector<std::pair<QString, T>>;

template <typename T>
struct Codec<std::vector<std::pair<QString, T>>> {
    template <typename V>
    static OrderedMap<T> read(const V &raw, const Where &w)
    {
        const auto &j = viewOf(raw);
        if (!j.isObject())
            w.typeError("an object");
        OrderedMap<T> out;
        out.reserve(j.size());
        j.forEachMember([&](std::string_view key, const auto &value) {
            out.emplace_back(QString::fromUtf8(key.data(), qsizetype(key.size())), Codec<T>::read(value, w));
        });
        return out;
    }
    static Json write(const OrderedMap<T> &v)
    {
        Json out = Json::object();
        for (const auto &[key, value] : v)
            out[key.toStdString()] = Codec<T>::write(value);
        return out;
    }
    static QString display(const OrderedMap<T> &v)
    {
        QStringList parts;
        for (const auto &[key, value] : v)
            parts << key + QStringLiteral(": ") + Codec<T>::display(value);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
};

template <typename T>
QString displayValue(const std::optional<T> &v)
{
    return v ? Codec<T>::display(*v) : QStringLiteral("null");
}
template <typename T>
QString displayValue(const T &v)
{
    return Codec<T>::display(v);
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Field-wise hashing that agrees with the records' equality and never
// throws: an address hashes by its own cached hash (so an address that
// cannot be repacked still hashes), never by a repack into JSON.
inline void hashCombine(std::size_t &seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsPair : std::false_type {};
template <typename A, typename B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <typename T>
std::size_t hashOf(const T &v)
{
    if constexpr (std::is_base_of_v<JsonRecord<T>, T>) {
        // Through the base: some records have a field called `hash`.
        return static_cast<const JsonRecord<T> &>(v).hash();
    } else if constexpr (requires(const T &x) { { x.hash() } -> std::convertible_to<std::size_t>; }) {
        return v.hash();
    } else if constexpr (std::is_enum_v<T>) {
        return std::hash<std::underlying_type_t<T>>()(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_same_v<T, QString>) {
        return std::size_t(::qHash(v));
    } else if constexpr (std::is_same_v<T, Instant>) {
        return std::hash<qint64>()(v.value.toMSecsSinceEpoch());
    } else if constexpr (IsOptional<T>::value) {
        return v ? hashOf(*v) * 31 + 1 : 0;
    } else if constexpr (IsVector<T>::value) {
        std::size_t seed = v.size();
        for (const auto &item : v)
            hashCombine(seed, hashOf(item));
        return seed;
    } else if constexpr (IsPair<T>::value) {
        std::size_t seed = hashOf(v.first);
        hashCombine(seed, hashOf(v.second));
        return seed;
    } else if constexpr (std::is_same_v<T, std::monostate>) {
        return 0;
    } else {
        return std::hash<T>()(v);
    }
}

template <typename V, typename R, typename T>
void readField(const V &object, R &record, const Field<R, T> &f, const char *recordName)
{
    const Where where{recordName, f.key};
    const auto it = object.find(f.key);
    const bool absent = !it || it->isNull();
    if constexpr (IsOptional<T>::value) {
        if (absent)
            record.*(f.member) = std::nullopt;
        else
            record.*(f.member) = Codec<typename T::value_type>::read(*it, where);
    } else {
        if (absent)
            where.typeError("a value (the key is required)");
        record.*(f.member) = Codec<T>::read(*it, where);
    }
}

template <typename R, typename T>
void writeField(Json &object, const R &record, const Field<R, T> &f)
{
    const T &value = record.*(f.member);
    if constexpr (IsOptional<T>::value) {
        if (value)
            object[f.key] = Codec<typename T::value_type>::write(*value);
        else if (f.absent == Absent::WriteNull)
            object[f.key] = nullptr;
    } else {
        object[f.key] = Codec<T>::write(value);
    }
}

} // namespace json

// Base of every record: R declares `static constexpr const char *kName` and
// `static auto fields()` returning a tuple of json::Field.
template <typename R>
class JsonRecord {
public:
    static R fromJson(const Json &object) { return fromView(json::JsonView(object)); }
    template <typename V>
    static R fromView(const V &object)
    {
        if (!object.isObject())
            throw JsonReadError(JsonReadError::Kind::Type, R::kName, "", "expected an object");
        R record;
        std::apply([&](const auto &...f) { (json::readField(object, record, f, R::kName), ...); }, R::fields());
        return record;
    }
    Json toJson() const
    {
        Json object = Json::object();
        const R &self = static_cast<const R &>(*this);
        std::apply([&](const auto &...f) { (json::writeField(object, self, f), ...); }, R::fields());
        return object;
    }
    QString toString() const
    {
        const R &self = static_cast<const R &>(*this);
        QStringList parts;
        std::apply([&](const auto &...f) { ((parts << QString::fromLatin1(f.name) + QStringLiteral(": ")
                                                           + json::displayValue(self.*(f.member))),
                                            ...); },
                   R::fields());
        return QString::fromLatin1(R::kName) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    bool operator==(const JsonRecord &) const = default;

    // Equal records hash alike: the hash covers the record type and every
    // field, each hashed the way its equality compares it. It never throws.
    std::size_t hash() const
    {
        const R &self = static_cast<const R &>(*this);
        std::size_t seed = std::hash<std::string_view>()(R::kName);
        std::apply([&](const auto &...f) { (json::hashCombine(seed, json::hashOf(self.*(f.member))), ...); },
                   R::fields());
        return seed;
    }
};

// Hasher for unordered containers of records, unions and their fields.
struct RecordHash {
    template <typename T>
    std::size_t operator()(const T &value) const
    {
        return json::hashOf(value);
    }
};

} // namespace quelt::walletcore
