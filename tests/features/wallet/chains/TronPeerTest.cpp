// Our Tron transactions, signatures and addresses checked offline by tronweb.

#include "Await.h"
#include "ChainKeys.h"
#include "InMemorySecureStorage.h"
#include "TronStorage.h"
#include "NodePeer.h"
#include "TronAddress.h"
#include "TronRepository.h"
#include "TronTransaction.h"
#include "UInt256.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

const QStringList TestPhrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                              "abandon abandon about")
                                   .split(u' ');

QJsonObject tronweb(const QStringList &args)
{
    return test::runNodeScript(QStringLiteral(QUELT_TRON_PEER_DIR "/decode.js"), args);
}

QString hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); }

TEST(TronPeer, TronwebAgreesOnIdsSignaturesAndAddresses)
{
    const crypto::SecureBytes key = TronRepository::getPrivateKeyBySeed(TestPhrase);
    ASSERT_EQ(key.size(), 32u);
    const QByteArray owner = chains::TronAddress::fromPublicKey(chains::ChainKeys::publicPoint(key.view()));
    EXPECT_EQ(chains::TronAddress::toBase58(owner), QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"));
    // Through the store and back.
    TronStorage storage(std::make_shared<InMemorySecureStorage>());
    test::await(storage.setAddress(QStringLiteral("@alice:example.org"), owner));
    const auto stored = test::await(storage.getAddress(QStringLiteral("@alice:example.org")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(chains::TronAddress::toBase58(*stored), QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"));
    const QByteArray to = *chains::TronAddress::parse(u"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
    const chains::TronBlockReference block{58'123'456, QByteArray::fromHex("0000000003774c40aabbccddeeff00112233445566778899aabbccddeeff0011"),
                                           1'700'000'000'000};
    const QByteArray data = QByteArray::fromHex("a9059cbb000000000000000000000000a614f803b6fd780986a42c78ec9c7f77e6ded13c"
                                                "00000000000000000000000000000000000000000000000000000000000f4240");
    struct Case {
        const char *name;
        chains::TronTransaction tx;
        QJsonObject contract;
        qint64 feeLimit;
    } cases[] = {
        {"transfer", chains::TronTransaction::transfer(owner, to, 1'500'000, block),
         QJsonObject{{"type", "TransferContract"},
                     {"parameter", QJsonObject{{"value", QJsonObject{{"owner_address", hex(owner)},
                                                                     {"to_address", hex(to)},
                                                                     {"amount", 1'500'000}}}}}},
         0},
        {"contract call", chains::TronTransaction::triggerContract(owner, to, data, 30'000'000, block),
         QJsonObject{{"type", "TriggerSmartContract"},
                     {"parameter", QJsonObject{{"value", QJsonObject{{"owner_address", hex(owner)},
                                                                     {"contract_address", hex(to)},
                                                                     {"data", hex(data)}}}}}},
         30'000'000},
    };
    for (Case &c : cases) {
        c.tx.sign(key.view());
        QJsonObject raw{{"contract", QJsonArray{c.contract}},
                        {"ref_block_bytes", "e4c0"},
                        {"ref_block_hash", "aabbccddeeff0011"},
                        {"expiration", qint64(1'700'000'060'000)},
                        {"timestamp", qint64(1'700'000'000'000)}};
        if (c.feeLimit)
            raw.insert("fee_limit", qint64(c.feeLimit));
        const QJsonObject input{{"transaction", QJsonObject{{"raw_data", raw}}},
                                {"privateKey", key.toHex()},
                                {"signature", hex(c.tx.signatures().first())}};
        const QJsonObject seen = tronweb({"tx", QString::fromUtf8(QJsonDocument(input).toJson(QJsonDocument::Compact))});
        ASSERT_FALSE(seen.contains("error")) << seen.value("error").toString().toStdString();
        EXPECT_EQ(seen.value("rawDataHex").toString().toLower(), hex(c.tx.rawData())) << c.name;
        EXPECT_EQ(seen.value("txID").toString(), hex(c.tx.id())) << c.name;
        EXPECT_EQ(seen.value("signature").toString().toLower(), hex(c.tx.signatures().first())) << c.name;
        EXPECT_EQ(seen.value("recovered").toString(), QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH")) << c.name;
    }

    for (const QString &address : {QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH"),
                                   QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t")}) {
        const QJsonObject seen = tronweb({"address", address});
        EXPECT_EQ(seen.value("hex").toString(), hex(*chains::TronAddress::parse(address)));
        EXPECT_EQ(chains::TronAddress::toBase58(QByteArray::fromHex(seen.value("hex").toString().toLatin1())), address);
    }
    EXPECT_FALSE(tronweb({"address", "TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdX"}).value("valid").toBool());
    EXPECT_FALSE(chains::TronAddress::parse(u"TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdX"));

    // A phrase whose Tron key starts with a zero byte keeps all 32 bytes.
    const crypto::SecureBytes zeroLed = TronRepository::getPrivateKeyBySeed(
        QStringLiteral("tone dinner digital virtual quantum stereo silly tray student mean sort squeeze").split(u' '));
    EXPECT_EQ(zeroLed.toHex(), QStringLiteral("00d710a4974653eac0fce9ff311b7966f129519e1ac620bc095b1d01d36c177a"));
}

} // namespace
