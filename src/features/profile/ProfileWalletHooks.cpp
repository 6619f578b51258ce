#include "ProfileWalletSteps.h"

namespace quelt::profile {

ProfileWalletHooks &profileWalletHooks()
{
    static ProfileWalletHooks hooks;
    return hooks;
}

} // namespace quelt::profile
