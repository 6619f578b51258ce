#include "Subscription.h"

namespace quelt::kestrom {

walletcore::Json parseCoreJson(const std::string &json, const char *record)
{
    walletcore::Json parsed = walletcore::Json::parse(json, nullptr, false);
    if (parsed.is_discarded())
        throw walletcore::JsonReadError(walletcore::JsonReadError::Kind::Format, record, "", "not JSON text");
    return parsed;
}

PollingMethod pollingMethodFromJson(const std::string &json)
{
    const walletcore::Json value = parseCoreJson(json, "PollingMethod");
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
