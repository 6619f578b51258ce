#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quelt::background {

// Homeserver address and access token of the account the background poll
// works for. The token is a secret: nothing prints this record.
struct Auth {
    std::optional<QString> homeserverUrl;
    std::optional<QString> accessToken;
    bool operator==(const Auth &) const = default;
};

struct BooleanValue {
    std::optional<bool> value;
    bool operator==(const BooleanValue &) const = default;
};

// A request to raise one notification; `count` is the number of new unread
// notifications it stands for.
struct NotifyMessage {
    std::optional<QString> title;
    std::optional<QString> body;
    std::optional<qint64> count;
    bool operator==(const NotifyMessage &) const = default;
};

// Carried by the codec for hosts that open the window on a notification; no
// operation of ours sends or expects it.
struct OpenMessage {
    std::optional<qint64> id;
    std::optional<QString> action;
    std::optional<QString> payload;
    bool operator==(const OpenMessage &) const = default;
};

// One value of a channel message: null, a boolean, an integer, a text, a
// list, a map (pairs in their wire order, keys of any kind) or one of the
// message records above.
class ChannelValue {
public:
    using List = std::vector<ChannelValue>;
    using Map = std::vector<std::pair<ChannelValue, ChannelValue>>;
    using Data = std::variant<std::monostate, bool, qint64, QString, List, Map, Auth, BooleanValue, NotifyMessage,
                              OpenMessage>;

    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool value) : m_data(value) {}
    ChannelValue(int value) : m_data(qint64(value)) {}
    ChannelValue(qint64 value) : m_data(value) {}
    ChannelValue(QString value) : m_data(std::move(value)) {}
    ChannelValue(const char *utf8) : m_data(QString::fromUtf8(utf8)) {}
    ChannelValue(List value) : m_data(std::move(value)) {}
    ChannelValue(Map value) : m_data(std::move(value)) {}
    ChannelValue(Auth value) : m_data(std::move(value)) {}
    ChannelValue(BooleanValue value) : m_data(std::move(value)) {}
    ChannelValue(NotifyMessage value) : m_data(std::move(value)) {}
    ChannelValue(OpenMessage value) : m_data(std::move(value)) {}

    // An optional field: null when empty.
    template <typename T>
    static ChannelValue from(const std::optional<T> &value)
    {
        return value ? ChannelValue(*value) : ChannelValue();
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }
    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(m_data);
    }
    template <typename T>
    const T *get() const
    {
        return std::get_if<T>(&m_data);
    }
    const Data &data() const { return m_data; }

    bool operator==(const ChannelValue &) const = default;

private:
    Data m_data;
};

} // namespace quelt::background
