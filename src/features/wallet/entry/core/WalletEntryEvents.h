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
// The biometry offer's answer and the other-accounts notice's Continue; the
// flow adds the words and the password it holds.
struct EnableBiometryWalletAddEvent {
    bool enable = false;
};
struct ContinueMultiWalletAddEvent {};
struct SubmitSeedWalletCreateEvent {
    QStringList seed;
};
struct SubmitPasswordWalletCreateEvent {
    QStringList seed;
    QString password;
};

struct EnableBiometryWalletCreateEvent {
    bool enable = false;
};

using WalletAddEvent = std::variant<SubmitSeedWalletAddEvent, SubmitPasswordWalletAddEvent, EnableBiometryWalletAddEvent,
                                    ContinueMultiWalletAddEvent>;
using WalletCreateEvent =
    std::variant<SubmitSeedWalletCreateEvent, SubmitPasswordWalletCreateEvent, EnableBiometryWalletCreateEvent>;

} // namespace quelt::wallet
