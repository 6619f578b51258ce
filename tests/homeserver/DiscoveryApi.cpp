#include "ApiSupport.h"
#include "HomeserverApis.h"

namespace quelt::tesths {

using namespace api;

void DiscoveryApi::install(Router &r)
{
    r.add(s("GET"), s("/.well-known/matrix/client"), AuthMode::None, [](HsContext &ctx) {
        return HsResponse::json(QJsonObject{
            {s("m.homeserver"), QJsonObject{{s("base_url"), ctx.state.baseUrl.toString()}}},
        });
    });

    r.add(s("GET"), s("/_matrix/client/versions"), AuthMode::Optional, [](HsContext &ctx) {
        QJsonArray versions;
        for (const char *v : {"r0.0.1", "r0.1.0", "r0.2.0", "r0.3.0", "r0.4.0", "r0.5.0", "r0.6.0", "r0.6.1", "v1.1",
                              "v1.2", "v1.3", "v1.4", "v1.5", "v1.6"})
            versions.append(s(v));
        if (ctx.state.authenticatedMedia) {
            for (const char *v : {"v1.7", "v1.8", "v1.9", "v1.10", "v1.11"})
                versions.append(s(v));
        }
        return HsResponse::json(QJsonObject{{s("versions"), versions}, {s("unstable_features"), QJsonObject{}}});
    });

    r.add(s("GET"), s("/_matrix/client/{v}/capabilities"), AuthMode::Required, [](HsContext &) {
        QJsonObject available;
        for (int v = 1; v <= 11; ++v)
            available.insert(QString::number(v), s("stable"));
        return HsResponse::json(QJsonObject{
            {s("capabilities"),
             QJsonObject{
                 {s("m.change_password"), QJsonObject{{s("enabled"), true}}},
                 {s("m.room_versions"), QJsonObject{{s("default"), s("10")}, {s("available"), available}}},
                 {s("m.set_displayname"), QJsonObject{{s("enabled"), true}}},
                 {s("m.set_avatar_url"), QJsonObject{{s("enabled"), true}}},
                 {s("m.3pid_changes"), QJsonObject{{s("enabled"), true}}},
             }},
        });
    });
}

void installHomeserverApis(Router &router)
{
    DiscoveryApi::install(router);
    AuthApi::install(router);
    RegistrationApi::install(router);
    AccountApi::install(router);
    RoomApi::install(router);
    MembershipApi::install(router);
    ReceiptApi::install(router);
    AccountDataApi::install(router);
    SyncApi::install(router);
    MediaApi::install(router);
    PushRulesApi::install(router);
    KeysApi::install(router);
    KeyBackupApi::install(router);
    RelationsApi::install(router);
    VoipApi::install(router);
}

} // namespace quelt::tesths
