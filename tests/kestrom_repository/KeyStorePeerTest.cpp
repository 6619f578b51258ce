// Fresh phrases added to the keystore give the public keys that independent
// implementations derive from them (@scure/bip39 + @scure/bip32 + tweetnacl
// for 12 words, @ton/crypto for 24 legacy words), and tweetnacl verifies
// the keystore's signatures with and without a signature id.
#include "KeyStore.h"

#include <keystore/Mnemonic.h>

#include "Await.h"
#include "NodePeer.h"

#include <QJsonArray>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace walletcore::keystore;
using quelt::test::await;

TEST(KeyStorePeerTest, IndependentPeersDeriveTheSameKeysAndVerifyTheSignatures)
{
    MemoryKeyStoreStorage storage;
    NativeKeyStore::Options options;
    options.cost = crypto::PasswordKdf::minimum();
    const auto store = await(KeyStore::create(storage, options));

    const QString derivedPhrase =
        Mnemonic::generateKey(MnemonicTypeBip39{{0, Bip39Path::ever, Bip39Entropy::bits128}}).words.join(u' ');
    const QString legacyPhrase = Mnemonic::generateKey(MnemonicTypeLegacy{}).words.join(u' ');
    const QString derivedKey = await(store->addKey(DerivedKeyCreateInputImport{
                                         std::nullopt, derivedPhrase, explicitPassword(QStringLiteral("pw"))}))
                                   .publicKey();
    const QString legacyKey = await(store->addKey(EncryptedKeyCreateInput{std::nullopt, legacyPhrase,
                                                                          MnemonicTypeLegacy{},
                                                                          explicitPassword(QStringLiteral("pw"))}))
                                  .publicKey();
    const auto entryOf = [&](const QString &publicKey) {
        for (const KeyStoreEntry &entry : store->keys().value())
            if (entry.publicKey == publicKey)
                return entry;
        throw std::out_of_range("no such key");
    };
    const auto inputOf = [](const KeyStoreEntry &entry) -> SignInput {
        if (entry.isLegacy())
            return EncryptedKeyPassword{entry.publicKey, explicitPassword(QStringLiteral("pw"))};
        return DerivedKeyPasswordByAccountId{entry.masterKey, entry.accountId, explicitPassword(QStringLiteral("pw"))};
    };

    QByteArray hash(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(hash.data()), 8);
    QJsonArray signatures;
    for (const QString &publicKey : {derivedKey, legacyKey}) {
        for (const std::optional<qint32> id : {std::optional<qint32>{}, std::optional<qint32>{-239}}) {
            const QString signature = await(store->sign(inputOf(entryOf(publicKey)), hash, id));
            signatures.append(QJsonObject{{"publicKey", publicKey},
                                          {"data", QString::fromLatin1(hash.toHex())},
                                          {"signature", signature},
                                          {"signatureId", id ? QJsonValue(*id) : QJsonValue()}});
        }
    }
    // A signature checked under another id than the one it was made with
    // must fail, or the peer proves nothing.
    QJsonObject wrongId = signatures.at(1).toObject();
    wrongId["signatureId"] = 1;
    signatures.append(wrongId);

    const QJsonObject request{{"derived", QJsonArray{derivedPhrase}},
                              {"legacy", QJsonArray{legacyPhrase}},
                              {"signatures", signatures}};
    const QJsonObject answer = quelt::test::runNodeScript(
        QStringLiteral(QUELT_CRYPTO_PEER_DIR "/check-keystore.mjs"),
        {QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))});
    ASSERT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    EXPECT_EQ(answer.value("derived").toArray(), QJsonArray{derivedKey});
    EXPECT_EQ(answer.value("legacy").toArray(), QJsonArray{legacyKey});
    EXPECT_EQ(answer.value("verified").toArray(), (QJsonArray{true, true, true, true, false}));
}

} // namespace
} // namespace quelt::kestrom
