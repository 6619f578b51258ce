#pragma once

// What the seed and password steps send to the import and create flows.

#include <QString>
#include <QStringList>

#include <variant>

namespace quelt::wallet {

struct SubmitSeedWalletAddEvent {
    QStringList seed;
};
struct SubmitPasswordWalletAddEvent {
    QStringList seed;
    QString password;
};
struct SubmitSeedWalletCreateEvent {
    QStringList seed;
};
struct SubmitPasswordWalletCreateEvent {
    QStringList seed;
    QString password;
};

using WalletAddEvent = std::variant<SubmitSeedWalletAddEvent, SubmitPasswordWalletAddEvent>;
using WalletCreateEvent = std::variant<SubmitSeedWalletCreateEvent, SubmitPasswordWalletCreateEvent>;

} // namespace quelt::wallet
