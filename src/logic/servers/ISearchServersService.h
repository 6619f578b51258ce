#pragma once

#include "WellKnownInformation.h"

#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace quelt {

// Why an address gave no server, as far as its answer tells.
enum class ServerLookupFailure {
    None,
    NoSuchHost, // the name does not resolve
    Refused, // nothing listens there
    TimedOut, // no answer in time
    NotMatrix, // something answered, but not as a Matrix server
    Tls, // the secure connection could not be set up
    Other,
};

// The outcome of looking up one address: the server found, or why not.
struct ServerLookup {
    std::optional<WellKnownInformation> found;
    ServerLookupFailure failure = ServerLookupFailure::Other;
    // For NotMatrix, what answered: "HTTP 404", "HTTP 200 (text/html)".
    QString answered;
};

// Fetches a server's discovery document (".well-known/matrix/client").
class ISearchServersService {
public:
    virtual ~ISearchServersService() = default;
    // The discovery record of the server at base, or nothing on any failure.
    // The caller applies its own time limit.
    virtual QCoro::Task<std::optional<WellKnownInformation>> getWellknown(QUrl base) = 0;
    // As getWellknown, and on failure the reason. A service that cannot
    // tell says Other.
    virtual QCoro::Task<ServerLookup> lookup(QUrl base)
    {
        ServerLookup result;
        result.found = co_await getWellknown(std::move(base));
        if (result.found)
            result.failure = ServerLookupFailure::None;
        co_return result;
    }
    // Stops every request in flight; later calls find nothing.
    virtual void dispose() = 0;
};

} // namespace quelt
