#pragma once

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

namespace quelt {

// The chains the blockchain extension knows, in its order; each one's wire
// name equals its name.
enum class UserWalletBlockchain { everscale, ethereum, arbitrum, bsc, venom, tron };

inline constexpr std::array allUserWalletBlockchains{
    UserWalletBlockchain::everscale, UserWalletBlockchain::ethereum, UserWalletBlockchain::arbitrum,
    UserWalletBlockchain::bsc,       UserWalletBlockchain::venom,    UserWalletBlockchain::tron,
};

QString wireName(UserWalletBlockchain chain);
// Exact, case-sensitive match; nullopt for a name the program does not know.
std::optional<UserWalletBlockchain> userWalletBlockchainFromWire(const QString &name);
// The chain's name as the user reads it ("Binance Smart Chain").
QString displayName(UserWalletBlockchain chain);
// "UserWalletBlockchain.everscale", for diagnostics.
QString describe(UserWalletBlockchain chain);

// One wallet bound to a Matrix user.
struct UserWallet {
    QString address;
    UserWalletBlockchain blockchain = UserWalletBlockchain::everscale;

    // "address" and "blockchain" are required strings (EverApiException
    // otherwise); nullopt when the chain is one this program does not know.
    static std::optional<UserWallet> fromJson(const QJsonObject &json);
    friend bool operator==(const UserWallet &, const UserWallet &) = default;
};

} // namespace quelt
