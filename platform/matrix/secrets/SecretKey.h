#pragma once

#include "KeyEncoding.h"

#include <SecureBytes.h>

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace quelt::matrix {

// The key object (`PkSigning`, `PkDecryption`, ...) built from a secret as
// secret storage keeps a private key: its bytes in base64. The secret's text
// is wiped whatever happens. Nothing when there is no secret, the text is not
// base64 or the key refuses the bytes.
template <typename Key>
std::unique_ptr<Key> keyFromSecret(std::optional<QString> secret)
{
    if (!secret)
        return nullptr;
    auto decoded = KeyEncoding::fromBase64(*secret);
    crypto::wipe(*secret);
    if (!decoded)
        return nullptr;
    const auto bytes = crypto::SecureBytes::takeFrom(*decoded);
    try {
        return std::make_unique<Key>(bytes);
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace quelt::matrix
