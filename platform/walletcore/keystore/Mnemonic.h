#pragma once

#include "MnemonicType.h"
#include "SecureBytes.h"
#include "SignedData.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::walletcore::keystore {

// Phrase handling of the wallet core: generation, key derivation, word
// hints and signature checks. Everscale wallets derive keys so:
//  - BIP-39 phrases: the BIP-39 seed (empty passphrase), BIP-32 path
//    m/44'/396'/0'/0/<account> ("ever") or m/44'/607'/0'/0/<account>
//    ("ton"), and the derived private key is the Ed25519 seed;
//  - legacy 24-word phrases: the TON mnemonic scheme.
class Mnemonic {
public:
    struct GeneratedKey {
        QStringList words;
        Keypair keypair;
    };

    static GeneratedKey generateKey(const MnemonicType &type);
    // Derives the key pair of a phrase given as one text (normalised and
    // split as Bip39::splitPhrase does). Every word must be a word of the
    // list and a BIP-39 phrase must have 12, 15, 18, 21 or 24 of them;
    // legacy phrases must have 24 and pass their check.
    // BIP-39 phrases are not held to their checksum here: this derivation
    // also serves phrases of the legacy kind, whose words are BIP-39 words.
    static Keypair deriveFromPhrase(const QString &phrase, const MnemonicType &type);
    static QStringList getHints(const QString &prefix);

    // The Ed25519 seed of a phrase for a mnemonic type; throws
    // KeyStoreError when the phrase is not a valid phrase of that type.
    static crypto::SecureBytes deriveSecret(const QStringList &words, const MnemonicType &type);
    // The BIP-39 seed of a valid BIP-39 phrase and the Ed25519 seed of
    // one account under it.
    static crypto::SecureBytes bip39Seed(const QStringList &words);
    static crypto::SecureBytes accountSecret(QByteArrayView bip39Seed, Bip39Path path, qint64 accountId);

    static bool isValidPhrase(const QStringList &words, const MnemonicType &type);
};

} // namespace quelt::walletcore::keystore
