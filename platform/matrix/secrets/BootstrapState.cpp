/*
 * Turns bootstrap states into text. describe() visits the variant for its fields and gets the name
 * through stateName(), which casts the variant's index to BootstrapStep and calls stepName(). The
 * variant and the enumeration must therefore keep the same order: index 6 is
 * OpenExistingSecretStorage in both.
 */
#include "BootstrapState.h"

namespace quelt::matrix {

QString stepName(BootstrapStep step)
{
    // Without a default label, compilers can warn when a new step has no name here.
    switch (step) {
    case BootstrapStep::Loading: return QStringLiteral("loading");
    case BootstrapStep::AskWipeSecretStorage: return QStringLiteral("askWipeSecretStorage");
    case BootstrapStep::AskUseExistingSecretStorage: return QStringLiteral("askUseExistingSecretStorage");
    case BootstrapStep::AskUnlockOldSecretStorage: return QStringLiteral("askUnlockOldSecretStorage");
    case BootstrapStep::AskBadSecrets: return QStringLiteral("askBadSecrets");
    case BootstrapStep::AskNewSecretStorage: return QStringLiteral("askNewSecretStorage");
    case BootstrapStep::OpenExistingSecretStorage: return QStringLiteral("openExistingSecretStorage");
    case BootstrapStep::AskWipeCrossSigning: return QStringLiteral("askWipeCrossSigning");
    case BootstrapStep::AskSetupCrossSigning: return QStringLiteral("askSetupCrossSigning");
    case BootstrapStep::AskWipeOnlineKeyBackup: return QStringLiteral("askWipeOnlineKeyBackup");
    case BootstrapStep::AskSetupOnlineKeyBackup: return QStringLiteral("askSetupOnlineKeyBackup");
    case BootstrapStep::Error: return QStringLiteral("error");
    case BootstrapStep::Done: return QStringLiteral("done");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return QStringLiteral("unknown");
}

QString describe(const BootstrapState &state)
{
    QString fields = std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // The branches are chosen at compile time for each alternative, so each may use fields
            // the others lack. A new state with fields needs its own branch, or it prints empty
            // brackets.
            if constexpr (std::is_same_v<S, bootstrap::AskUseExistingSecretStorage>)
                return QStringLiteral("keyId: ") + s.keyId;
            else if constexpr (std::is_same_v<S, bootstrap::AskUnlockOldSecretStorage>)
                return QStringLiteral("keyIds: [") + s.keyIds.join(QStringLiteral(", ")) + QLatin1Char(']');
            else if constexpr (std::is_same_v<S, bootstrap::AskBadSecrets>)
                return QStringLiteral("names: [") + s.names.join(QStringLiteral(", ")) + QLatin1Char(']');
            else if constexpr (std::is_same_v<S, bootstrap::OpenExistingSecretStorage>)
                return QStringLiteral("keyId: ") + s.keyId + QStringLiteral(", hasPassphrase: ") +
                       (s.hasPassphrase ? QStringLiteral("true") : QStringLiteral("false"));
            else if constexpr (std::is_same_v<S, bootstrap::Error>)
                return QStringLiteral("message: ") + s.message;
            else
                return QString();
        },
        state);
    // A state with keyId "abc" and no passphrase gives
    // "BootstrapState.openExistingSecretStorage(keyId: abc, hasPassphrase: false)"; Loading gives
    // "BootstrapState.loading()".
    return QStringLiteral("BootstrapState.") + stateName(state) + QLatin1Char('(') + fields + QLatin1Char(')');
}

} // namespace quelt::matrix
