#pragma once

namespace quelt::tesths {

class Router;

// Each group of endpoints registers its routes; one file per group.
struct DiscoveryApi { static void install(Router &router); };
struct AuthApi { static void install(Router &router); };
struct RegistrationApi { static void install(Router &router); };
struct AccountApi { static void install(Router &router); };
struct RoomApi { static void install(Router &router); };
struct MembershipApi { static void install(Router &router); };
struct ReceiptApi { static void install(Router &router); };
struct AccountDataApi { static void install(Router &router); };
struct SyncApi { static void install(Router &router); };
struct MediaApi { static void install(Router &router); };
struct PushRulesApi { static void install(Router &router); };
struct KeysApi { static void install(Router &router); };
struct KeyBackupApi { static void install(Router &router); };
struct RelationsApi { static void install(Router &router); };
struct VoipApi { static void install(Router &router); };

void installHomeserverApis(Router &router);

} // namespace quelt::tesths
