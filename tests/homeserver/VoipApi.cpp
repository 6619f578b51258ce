#include "ApiSupport.h"
#include "HomeserverApis.h"

namespace quelt::tesths {

using namespace api;

void VoipApi::install(Router &r)
{
    // A server without a TURN server configured answers an empty object, as
    // the real server does; clients then call with host candidates only.
    r.add(s("GET"), s("/_matrix/client/{v}/voip/turnServer"), AuthMode::Required,
          [](HsContext &) { return HsResponse::json(QJsonObject{}); });
}

} // namespace quelt::tesths
