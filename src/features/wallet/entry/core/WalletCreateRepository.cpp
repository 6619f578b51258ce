/*
 * Has the wallet core generate a new key and hands back only its words. Errors are logged and
 * passed on to the caller.
 */
#include "WalletCreateRepository.h"

#include <IKestromCore.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWalletCreate, "quelt.wallet.create")

namespace quelt::wallet {

using namespace walletcore::keystore;

QCoro::Task<QStringList> WalletCreateRepository::generateSeed()
{
    // 128 bits of entropy plus 4 checksum bits make 132, and at 11 bits a word that gives 12
    // words.
    const MnemonicType type = MnemonicTypeBip39{Bip39MnemonicData{0, Bip39Path::ever, Bip39Entropy::bits128}};
    try {
        auto generated = co_await m_core.generateKey(type);
        QStringList words = std::move(generated.words);
        co_return words;
    } catch (const std::exception &error) {
        // The error names no words: it comes before any phrase exists.
        qCWarning(lcWalletCreate) << "generateSeed" << error.what();
        throw;
    }
}

} // namespace quelt::wallet
