#pragma once

#include "StandardMessageCodec.h"

namespace quelt::background {

// The standard encoding plus the four message records of the host API. A
// record is its type byte followed by the list of its fields in order:
//
//   128 Auth           [homeserver URL, access token]
//   129 BooleanValue   [value]
//   130 NotifyMessage  [title, body, count]
//   131 OpenMessage    [id, action, payload]
//
// Reading a record requires a list of exactly its fields, each null or of
// the field's type.
class BackgroundHostApiCodec : public StandardMessageCodec {
public:
    enum Tag : quint8 {
        AuthTag = 128,
        BooleanValueTag = 129,
        NotifyMessageTag = 130,
        OpenMessageTag = 131,
    };

protected:
    void writeValue(Writer &writer, const ChannelValue &value) const override;
    ChannelValue readValueOfType(quint8 type, Reader &reader) const override;
};

} // namespace quelt::background
