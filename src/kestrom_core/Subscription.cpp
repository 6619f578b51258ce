/*
 * Checks the core's JSON answers into typed values and takes the read lock that calls on a
 * transport need. Text that does not parse is a Format error and a parsed value of the wrong shape
 * a Type error, each naming the record. The text and polling readers go through parseCoreJson,
 * while pairElement expects a value already parsed.
 */
#include "Subscription.h"

namespace quelt::kestrom {

walletcore::Json parseCoreJson(const std::string &json, const char *record)
{
    walletcore::Json parsed = walletcore::Json::parse(json, nullptr, false);
    if (parsed.is_discarded())
        throw walletcore::JsonReadError(walletcore::JsonReadError::Kind::Format, record, "", "not JSON text");
    return parsed;
}

QString readCoreText(const std::string &json, const char *record)
{
    const walletcore::Json value = parseCoreJson(json, record);
    if (!value.is_string())
        throw walletcore::JsonReadError(walletcore::JsonReadError::Kind::Type, record, "", "expected a text");
    return QString::fromStdString(value.get<std::string>());
}

// The result points into `json`, so the caller must keep that array alive while it uses the
// element.
const walletcore::Json &pairElement(const walletcore::Json &json, std::size_t index, const char *record)
{
    if (!json.is_array() || json.size() != 2)
        throw walletcore::JsonReadError(walletcore::JsonReadError::Kind::Type, record, "",
                                        "expected a two-element array");
    return json.at(index);
}

QCoro::Task<walletcore::transport::AsyncReadWriteLock::Hold> readLiveTransport(CoreTransport &transport)
{
    // The disposed flag is read only once the lock is held, because a writer may have disposed the
    // transport while this call was waiting.
    auto hold = co_await transport.lock().read();
    if (transport.disposed())
        throw CoreReleasedError("the transport is disposed");
    co_return hold;
}

PollingMethod pollingMethodFromJson(const std::string &json)
{
    const walletcore::Json value = parseCoreJson(json, "PollingMethod");
    // A quoted "1" or a fractional 1.0 is not an integer here and ends in the error below.
    if (value.is_number_integer()) {
        const auto index = value.get<std::int64_t>();
        if (index == 0)
            return PollingMethod::manual;
        if (index == 1)
            return PollingMethod::reliable;
    }
    throw walletcore::JsonReadError(walletcore::JsonReadError::Kind::Type, "PollingMethod", "",
                                    "expected 0 (manual) or 1 (reliable), got " + value.dump());
}

QString pollingMethodName(PollingMethod method)
{
    return method == PollingMethod::manual ? QStringLiteral("PollingMethod.manual")
                                           : QStringLiteral("PollingMethod.reliable");
}

} // namespace quelt::kestrom
