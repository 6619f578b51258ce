#include "Mnemonic.h"

#include "Bip32.h"
#include "Bip39.h"
#include "Ed25519.h"
#include "KeyStoreError.h"
#include "TonMnemonic.h"

namespace quelt::walletcore::keystore {

using namespace quelt::crypto;

namespace {

constexpr std::uint32_t kEverCoinType = 396;
constexpr std::uint32_t kTonCoinType = 607;

Keypair keypairOf(const SecureBytes &seed)
{
    return {QString::fromLatin1(Ed25519::publicKey(seed.view()).toHex()), seed.toHex()};
}

bool allWordsKnown(const QStringList &words)
{
    if (!Bip39::isBip39WordCount(words.size()))
        return false;
    for (const QString &word : words)
        if (Bip39::indexOf(word) < 0)
            return false;
    return true;
}

} // namespace

bool Mnemonic::isValidPhrase(const QStringList &words, const MnemonicType &type)
{
    if (std::holds_alternative<MnemonicTypeLegacy>(type))
        return TonMnemonic::isValid(words);
    return words.size() == wordCount(type) && Bip39::isValid(words);
}

SecureBytes Mnemonic::bip39Seed(const QStringList &words)
{
    return Bip39::toSeed(words);
}

SecureBytes Mnemonic::accountSecret(QByteArrayView seed, Bip39Path path, qint64 accountId)
{
    if (accountId < 0 || accountId >= qint64(Bip32::Hardened))
        throw KeyStoreError("Invalid account id");
    const std::uint32_t coin = path == Bip39Path::ever ? kEverCoinType : kTonCoinType;
    const std::vector<std::uint32_t> indices = {Bip32::Hardened | 44, Bip32::Hardened | coin, Bip32::Hardened, 0,
                                                std::uint32_t(accountId)};
    return Bip32::derivePath(seed, indices).privateKey;
}

SecureBytes Mnemonic::deriveSecret(const QStringList &words, const MnemonicType &type)
{
    if (!isValidPhrase(words, type))
        throw InvalidPhraseError();
    if (std::holds_alternative<MnemonicTypeLegacy>(type))
        return TonMnemonic::toEd25519Seed(words);
    const auto &data = std::get<MnemonicTypeBip39>(type).data;
    const SecureBytes seed = bip39Seed(words);
    return accountSecret(seed.view(), data.path, data.accountId);
}

Mnemonic::GeneratedKey Mnemonic::generateKey(const MnemonicType &type)
{
    GeneratedKey key;
    key.words = std::holds_alternative<MnemonicTypeLegacy>(type) ? TonMnemonic::generate() : Bip39::generate(wordCount(type));
    key.keypair = keypairOf(deriveSecret(key.words, type));
    return key;
}

Keypair Mnemonic::deriveFromPhrase(const QString &phrase, const MnemonicType &type)
{
    const QStringList words = Bip39::splitPhrase(phrase);
    if (std::holds_alternative<MnemonicTypeLegacy>(type))
        return keypairOf(deriveSecret(words, type));
    if (!allWordsKnown(words))
        throw InvalidPhraseError();
    const auto &data = std::get<MnemonicTypeBip39>(type).data;
    const SecureBytes seed = bip39Seed(words);
    return keypairOf(accountSecret(seed.view(), data.path, data.accountId));
}

QStringList Mnemonic::getHints(const QString &prefix)
{
    return Bip39::hints(prefix);
}

} // namespace quelt::walletcore::keystore
