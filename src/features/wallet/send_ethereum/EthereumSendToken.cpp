#include "EthereumSendToken.h"

#include "EthereumToken.h"

namespace quelt::sendeth {

std::optional<EthereumSendToken> EthereumSendToken::from(const EthereumToken &token)
{
    // ERC-20 decimals are a uint8; 77 is as far as 256 bits can scale.
    if (token.decimals() > 77)
        return std::nullopt;
    return EthereumSendToken{token.address(), token.symbol(), token.name(), token.decimals().convert_to<int>(),
                             token.iconUrl()};
}

} // namespace quelt::sendeth
