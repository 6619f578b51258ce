#include "Bip39.h"

#include "CryptoError.h"
#include "Hashes.h"
#include "Pbkdf2.h"
#include "Random.h"

#include <algorithm>

namespace quelt::crypto {

namespace {

bool bitAt(QByteArrayView bytes, int bit)
{
    return (std::uint8_t(bytes[bit / 8]) >> (7 - bit % 8)) & 1;
}

} // namespace

int Bip39::indexOf(QStringView word)
{
    const QByteArray latin = word.toLatin1();
    const std::string_view needle(latin.constData(), std::size_t(latin.size()));
    const auto &list = wordList();
    const auto it = std::lower_bound(list.begin(), list.end(), needle);
    if (it == list.end() || *it != needle || needle.empty())
        return -1;
    return int(it - list.begin());
}

QStringList Bip39::hints(QStringView prefix)
{
    const QByteArray latin = prefix.toString().toLower().toLatin1();
    const std::string_view needle(latin.constData(), std::size_t(latin.size()));
    const auto &list = wordList();
    QStringList result;
    for (auto it = std::lower_bound(list.begin(), list.end(), needle); it != list.end() && it->starts_with(needle); ++it)
        result.append(QString::fromLatin1(it->data(), qsizetype(it->size())));
    return result;
}

QStringList Bip39::splitPhrase(const QString &phrase)
{
    // Compatibility decomposition first, as the seed derivation does: it
    // turns full-width letters and the no-break and ideographic spaces into
    // their plain forms, so a phrase pasted from anywhere reads the same.
    QString normalised = phrase.normalized(QString::NormalizationForm_KD).toLower();
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= normalised.size(); ++i) {
        const bool space = i == normalised.size() || normalised[i].isSpace();
        if (space && start >= 0) {
            words.append(normalised.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    wipe(normalised);
    return words;
}

bool Bip39::isBip39WordCount(qsizetype words)
{
    return words >= 12 && words <= 24 && words % 3 == 0;
}

QStringList Bip39::generate(int words)
{
    if (!isBip39WordCount(words))
        throw CryptoError("a BIP-39 phrase has 12, 15, 18, 21 or 24 words");
    const SecureBytes entropy = randomBytes(std::size_t(words / 3 * 4));
    return fromEntropy(entropy.view());
}

QStringList Bip39::fromEntropy(QByteArrayView entropy)
{
    const int entropyBits = int(entropy.size()) * 8;
    if (entropyBits < 128 || entropyBits > 256 || entropyBits % 32 != 0)
        throw CryptoError("BIP-39 entropy is 16, 20, 24, 28 or 32 bytes long");
    const QByteArray checksum = Hashes::sha256(entropy);
    const int totalBits = entropyBits + entropyBits / 32;
    QStringList words;
    for (int start = 0; start < totalBits; start += 11) {
        int index = 0;
        for (int bit = start; bit < start + 11; ++bit)
            index = (index << 1) | (bit < entropyBits ? bitAt(entropy, bit) : bitAt(checksum, bit - entropyBits));
        const auto word = wordList()[std::size_t(index)];
        words.append(QString::fromLatin1(word.data(), qsizetype(word.size())));
    }
    return words;
}

std::optional<SecureBytes> Bip39::toEntropy(const QStringList &words)
{
    const int count = int(words.size());
    if (!isBip39WordCount(count))
        return std::nullopt;
    const int totalBits = count * 11;
    const int checksumBits = totalBits / 33;
    const int entropyBits = totalBits - checksumBits;
    SecureBytes entropy(std::size_t(entropyBits / 8));
    int checksum = 0;
    int bit = 0;
    for (const QString &word : words) {
        const int index = indexOf(word);
        if (index < 0)
            return std::nullopt;
        for (int i = 10; i >= 0; --i, ++bit) {
            const int value = (index >> i) & 1;
            if (bit < entropyBits)
                entropy.data()[bit / 8] |= std::uint8_t(value << (7 - bit % 8));
            else
                checksum = (checksum << 1) | value;
        }
    }
    const QByteArray hash = Hashes::sha256(entropy.view());
    const int expected = std::uint8_t(hash[0]) >> (8 - checksumBits);
    if (checksum != expected)
        return std::nullopt;
    return entropy;
}

bool Bip39::isValid(const QStringList &words)
{
    return toEntropy(words).has_value();
}

SecureBytes Bip39::toSeed(const QStringList &words, const QString &passphrase)
{
    QString phrase = words.join(QLatin1Char(' ')).normalized(QString::NormalizationForm_KD);
    QString salt = (QStringLiteral("mnemonic") + passphrase).normalized(QString::NormalizationForm_KD);
    const SecureBytes phraseBytes = SecureBytes::fromUtf8(phrase);
    const SecureBytes saltBytes = SecureBytes::fromUtf8(salt);
    wipe(phrase);
    wipe(salt);
    return Pbkdf2::sha512(phraseBytes.view(), saltBytes.view(), 2048, SeedSize);
}

} // namespace quelt::crypto
