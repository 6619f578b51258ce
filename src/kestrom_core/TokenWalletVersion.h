#pragma once

// The contract generation of a TIP-3 token wallet. One definition shared by
// the core's token records and the stored token lists, so code may use both.

#include <JsonRecord.h>

#include <QString>

#include <optional>

namespace quelt::kestrom {

// The contract generation of a TIP-3 token wallet, in the core's order.
enum class TokenWalletVersion { oldTip3v4, tip3 };

// "OldTip3v4" or "Tip3".
QString tokenWalletVersionText(TokenWalletVersion version);
// The first member whose text equals `text` exactly; none otherwise.
std::optional<TokenWalletVersion> tokenWalletVersionFromText(const QString &text);

} // namespace quelt::kestrom

namespace quelt::walletcore::json {
template <>
struct Codec<kestrom::TokenWalletVersion> {
    template <typename V>
    static kestrom::TokenWalletVersion read(const V &j, const Where &w)
    {
        const auto version = kestrom::tokenWalletVersionFromText(Codec<QString>::read(j, w));
        if (!version)
            throw JsonReadError(JsonReadError::Kind::Format, w.record, w.key, "unknown token wallet version");
        return *version;
    }
    static Json write(kestrom::TokenWalletVersion v) { return kestrom::tokenWalletVersionText(v).toStdString(); }
    static QString display(kestrom::TokenWalletVersion v) { return kestrom::tokenWalletVersionText(v); }
};
} // namespace quelt::walletcore::json

