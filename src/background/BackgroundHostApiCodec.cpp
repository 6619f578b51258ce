#include "BackgroundHostApiCodec.h"

#include "MessageCodecException.h"

namespace quelt::background {

namespace {

template <typename T>
std::optional<T> field(const ChannelValue &value)
{
    if (value.isNull())
        return std::nullopt;
    if (const T *typed = value.get<T>())
        return *typed;
    throw MessageCodecException("message corrupted: field of the wrong type");
}

const ChannelValue::List &fields(const ChannelValue &value, std::size_t expected)
{
    const ChannelValue::List *list = value.get<ChannelValue::List>();
    if (!list)
        throw MessageCodecException("message corrupted: record without its field list");
    if (list->size() != expected)
        throw MessageCodecException("message corrupted: record with a wrong number of fields");
    return *list;
}

} // namespace

void BackgroundHostApiCodec::writeValue(Writer &writer, const ChannelValue &value) const
{
    if (const Auth *auth = value.get<Auth>()) {
        writer.putUint8(AuthTag);
        writeList(*this, writer, {ChannelValue::from(auth->homeserverUrl), ChannelValue::from(auth->accessToken)});
    } else if (const BooleanValue *flag = value.get<BooleanValue>()) {
        writer.putUint8(BooleanValueTag);
        writeList(*this, writer, {ChannelValue::from(flag->value)});
    } else if (const NotifyMessage *notify = value.get<NotifyMessage>()) {
        writer.putUint8(NotifyMessageTag);
        writeList(*this, writer,
                  {ChannelValue::from(notify->title), ChannelValue::from(notify->body),
                   ChannelValue::from(notify->count)});
    } else if (const OpenMessage *open = value.get<OpenMessage>()) {
        writer.putUint8(OpenMessageTag);
        writeList(*this, writer,
                  {ChannelValue::from(open->id), ChannelValue::from(open->action), ChannelValue::from(open->payload)});
    } else {
        StandardMessageCodec::writeValue(writer, value);
    }
}

ChannelValue BackgroundHostApiCodec::readValueOfType(quint8 type, Reader &reader) const
{
    switch (type) {
    case AuthTag: {
        const ChannelValue list = readValue(reader);
        const auto &f = fields(list, 2);
        return Auth{field<QString>(f[0]), field<QString>(f[1])};
    }
    case BooleanValueTag: {
        const ChannelValue list = readValue(reader);
        const auto &f = fields(list, 1);
        return BooleanValue{field<bool>(f[0])};
    }
    case NotifyMessageTag: {
        const ChannelValue list = readValue(reader);
        const auto &f = fields(list, 3);
        return NotifyMessage{field<QString>(f[0]), field<QString>(f[1]), field<qint64>(f[2])};
    }
    case OpenMessageTag: {
        const ChannelValue list = readValue(reader);
        const auto &f = fields(list, 3);
        return OpenMessage{field<qint64>(f[0]), field<QString>(f[1]), field<QString>(f[2])};
    }
    default:
        return StandardMessageCodec::readValueOfType(type, reader);
    }
}

} // namespace quelt::background
