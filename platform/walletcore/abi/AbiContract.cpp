#include "AbiContract.h"

#include "Hashes.h"
#include "WalletCoreError.h"

#include <algorithm>

namespace quelt::walletcore::abi {

namespace {

[[noreturn]] void fail(const std::string &message)
{
    throw WalletCoreError(message);
}

std::string joinTypes(const std::vector<AbiParam> &params)
{
    std::string s;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (i)
            s.push_back(',');
        s.append(params[i].type.signature());
    }
    return s;
}

std::optional<std::uint32_t> explicitId(const Json &item)
{
    const auto it = item.find("id");
    if (it == item.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_unsigned())
        return std::uint32_t(it->get<std::uint64_t>());
    if (it->is_string()) {
        const auto value = AbiInteger::fromJson(*it);
        if (value.negative || value.magnitude.size() > 4)
            fail("Invalid function id: " + it->dump());
        std::uint32_t id = 0;
        for (auto byte : value.magnitude)
            id = id << 8 | byte;
        return id;
    }
    fail("Invalid function id: " + it->dump());
}

std::string nameOf(const Json &item)
{
    const auto it = item.find("name");
    if (it == item.end() || !it->is_string())
        fail("ABI item without a name: " + item.dump());
    return it->get<std::string>();
}

Json listOrEmpty(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? Json::array() : *it;
}

bool selected(const std::vector<std::string> &only, const std::string &name)
{
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
}

} // namespace

AbiContract AbiContract::parse(const std::string &abiJson)
{
    Json json;
    try {
        json = Json::parse(abiJson);
    } catch (const Json::exception &e) {
        fail(std::string("Invalid ABI JSON: ") + e.what());
    }
    return fromJson(json);
}

AbiContract AbiContract::fromJson(const Json &abi)
{
    if (!abi.is_object())
        fail("ABI must be a JSON object");
    AbiContract c;
    if (const auto v = abi.find("version"); v != abi.end() && v->is_string()) {
        c.version_ = AbiVersion::parse(v->get<std::string>());
    } else {
        const auto major = abi.find("ABI version");
        if (major == abi.end() || !major->is_number_integer() || major->get<int>() != 2)
            throw NotSupported("This ABI version");
        c.version_ = AbiVersion{2, 0};
    }
    for (const auto &h : listOrEmpty(abi, "header")) {
        const std::string name = h.is_string() ? h.get<std::string>() : nameOf(h);
        if (name != "pubkey" && name != "time" && name != "expire")
            throw NotSupported("The ABI header " + name);
        c.header_.push_back(name);
    }
    for (const auto &f : listOrEmpty(abi, "functions")) {
        AbiFunction function;
        function.name = nameOf(f);
        function.inputs = AbiParam::listFromJson(listOrEmpty(f, "inputs"));
        function.outputs = AbiParam::listFromJson(listOrEmpty(f, "outputs"));
        const auto id = explicitId(f).value_or(signatureId(functionSignature(function.name, function.inputs, function.outputs)));
        function.inputId = id & 0x7FFFFFFFu;
        function.outputId = id | 0x80000000u;
        c.functions_.push_back(std::move(function));
    }
    for (const auto &e : listOrEmpty(abi, "events")) {
        AbiEvent event;
        event.name = nameOf(e);
        event.inputs = AbiParam::listFromJson(listOrEmpty(e, "inputs"));
        event.id = explicitId(e).value_or(signatureId(eventSignature(event.name, event.inputs))) & 0x7FFFFFFFu;
        c.events_.push_back(std::move(event));
    }
    for (const auto &d : listOrEmpty(abi, "data")) {
        AbiDataItem item;
        item.param = AbiParam::fromJson(d);
        const auto key = d.find("key");
        if (key == d.end() || !key->is_number_unsigned())
            fail("Data item without a key: " + d.dump());
        item.key = key->get<std::uint64_t>();
        c.data_.push_back(std::move(item));
    }
    c.fields_ = AbiParam::listFromJson(listOrEmpty(abi, "fields"));
    return c;
}

const AbiFunction &AbiContract::function(const std::string &name) const
{
    for (const auto &f : functions_)
        if (f.name == name)
            return f;
    fail("Function not found: " + name);
}

const AbiEvent &AbiContract::event(const std::string &name) const
{
    for (const auto &e : events_)
        if (e.name == name)
            return e;
    fail("Event not found: " + name);
}

std::string AbiContract::functionSignature(const std::string &name, const std::vector<AbiParam> &inputs,
                                           const std::vector<AbiParam> &outputs)
{
    return name + "(" + joinTypes(inputs) + ")(" + joinTypes(outputs) + ")v2";
}

std::string AbiContract::eventSignature(const std::string &name, const std::vector<AbiParam> &inputs)
{
    return name + "(" + joinTypes(inputs) + ")v2";
}

std::uint32_t AbiContract::signatureId(const std::string &signature)
{
    const auto hash = crypto::Hashes::sha256(QByteArrayView(signature.data(), qsizetype(signature.size())));
    return std::uint32_t(std::uint8_t(hash[0])) << 24 | std::uint32_t(std::uint8_t(hash[1])) << 16
        | std::uint32_t(std::uint8_t(hash[2])) << 8 | std::uint32_t(std::uint8_t(hash[3]));
}

unsigned AbiContract::headerMaxBits() const
{
    unsigned bits = 0;
    for (const auto &h : header_)
        bits += h == "pubkey" ? 257 : h == "time" ? 64 : 32;
    return bits;
}

CellRef AbiContract::encodeInternalInput(const AbiFunction &function, const Json &params) const
{
    AbiCodec::FirstCell first;
    first.prefix.storeUint(function.inputId, 32);
    return AbiCodec::pack(version_, function.inputs, params, std::move(first));
}

CellRef AbiContract::encodeExternalUnsigned(const AbiFunction &function, const CallHeader &header,
                                            const Json &params) const
{
    AbiCodec::FirstCell first;
    for (const auto &h : header_) {
        if (h == "pubkey") {
            first.prefix.storeBit(header.publicKey.has_value());
            if (header.publicKey)
                first.prefix.storeBytes(*header.publicKey);
        } else if (h == "time") {
            if (!header.timeMs)
                fail("The time header has no value");
            first.prefix.storeUint(*header.timeMs, 64);
        } else {
            if (!header.expireS)
                fail("The expire header has no value");
            first.prefix.storeUint(*header.expireS, 32);
        }
    }
    const unsigned headerBits = first.prefix.bitLength();
    first.prefix.storeUint(function.inputId, 32);
    first.reservedBits = signatureBits() + (version_.fixedLayout() ? headerMaxBits() - headerBits : 0);
    return AbiCodec::pack(version_, function.inputs, params, std::move(first));
}

CellRef AbiContract::toSign(const CellRef &unsignedBody, const std::string &destination) const
{
    if (!version_.atLeast(2, 3))
        return unsignedBody;
    CellBuilder b;
    storeAddress(b, destination);
    b.storeCell(*unsignedBody);
    return b.build();
}

CellRef AbiContract::attachSignature(const CellRef &unsignedBody, const std::vector<std::uint8_t> *signature)
{
    CellBuilder b;
    b.storeBit(signature != nullptr);
    if (signature) {
        if (signature->size() != 64)
            fail("A signature has 64 bytes");
        b.storeBytes(*signature);
    }
    b.storeCell(*unsignedBody);
    return b.build();
}

std::optional<AbiContract::DecodedCall> AbiContract::decodeInput(const CellRef &body, bool internal,
                                                                 const std::vector<std::string> &only,
                                                                 bool allowPartial) const
{
    CellSlice slice(body);
    DecodedCall call;
    int offset = 0;
    if (!internal) {
        const unsigned start = slice.bitPosition();
        if (slice.loadBit())
            slice.skipBits(512);
        const unsigned signatureActual = slice.bitPosition() - start;
        const unsigned headerStart = slice.bitPosition();
        for (const auto &h : header_) {
            if (h == "pubkey") {
                if (slice.loadBit()) {
                    std::array<std::uint8_t, 32> key{};
                    const auto bytes = slice.loadBytes(32);
                    std::copy(bytes.begin(), bytes.end(), key.begin());
                    call.header.publicKey = key;
                }
            } else if (h == "time") {
                call.header.timeMs = slice.loadUint(64);
            } else {
                call.header.expireS = std::uint32_t(slice.loadUint(32));
            }
        }
        const unsigned headerActual = slice.bitPosition() - headerStart;
        offset = int(signatureBits()) - int(signatureActual)
            + (version_.fixedLayout() ? int(headerMaxBits()) - int(headerActual) : 0);
    }
    const auto id = std::uint32_t(slice.loadUint(32));
    for (const auto &f : functions_) {
        if (f.inputId != id || !selected(only, f.name))
            continue;
        call.function = &f;
        call.values = AbiCodec::unpack(version_, f.inputs, slice, allowPartial, offset);
        return call;
    }
    return std::nullopt;
}

std::optional<AbiContract::DecodedCall> AbiContract::decodeOutput(const CellRef &body,
                                                                  const std::vector<std::string> &only,
                                                                  bool allowPartial) const
{
    CellSlice slice(body);
    const auto id = std::uint32_t(slice.loadUint(32));
    for (const auto &f : functions_) {
        if (f.outputId != id || !selected(only, f.name))
            continue;
        DecodedCall call;
        call.function = &f;
        call.output = true;
        call.values = AbiCodec::unpack(version_, f.outputs, slice, allowPartial);
        return call;
    }
    return std::nullopt;
}

std::optional<std::pair<const AbiEvent *, Json>> AbiContract::decodeEvent(const CellRef &body,
                                                                         const std::vector<std::string> &only,
                                                                         bool allowPartial) const
{
    CellSlice slice(body);
    const auto id = std::uint32_t(slice.loadUint(32));
    for (const auto &e : events_) {
        if (e.id != id || !selected(only, e.name))
            continue;
        return std::make_pair(&e, AbiCodec::unpack(version_, e.inputs, slice, allowPartial));
    }
    return std::nullopt;
}

} // namespace quelt::walletcore::abi
