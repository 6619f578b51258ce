// The fee-carrying transfer as independent libraries read it: @ton/core
// reads the external message's cells (destination, state init and its
// address, the ABI call body with both internal messages) and tweetnacl
// verifies the signature over the destination and the unsigned body.
#include "NodePeer.h"
#include "TransferFixture.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace quelt::kestrom::transfer_test {
namespace {

using FeeMessagePeer = TransferOnTheCore;

// Both transfers are prepared and signed first, then read by one run of the script, and its
// results are compared with the same table that produced them.
TEST_F(FeeMessagePeer, AnIndependentLibraryReadsTheTransferAndTheFeeAndVerifiesTheSignature)
{
    // Keys from fixed seeds give the same wallets on each run, and two different ones keep the
    // undeployed and the deployed sender apart.
    const Key fresh = Key::fromSeedByte(0x51);
    const Key deployed = Key::fromSeedByte(0x52);
    const walletcore::Address destination(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    // A comment beyond ASCII travels as its UTF-8 bytes.
    const QString comment = QString::fromUtf8("Спасибо за кофе \xe2\x98\x95");

    // The signed message is left empty in the table and filled in by the first loop; the second
    // loop needs it for the expiry time.
    struct Case {
        Key key;
        const char *networkType;
        bool deployed;
        const char *amount;
        const char *fee;
        QString recipient;
        SignedMessage signedMessage;
    };
    // The rows differ in network and in whether the sender is deployed. The expected fees come to
    // 0.2% on everscale, 10000000 of 5000000000, and 0.1% on venom, 250000000 of 250000000000.
    std::vector<Case> cases{{fresh, "everscale", false, "5000000000", "10000000", kOtherRecipient, {}},
                            {deployed, "venom", true, "250000000000", "250000000", kVenomRecipient, {}}};
    QJsonArray input;
    // Taken by reference because the signed message is written back into the table.
    for (Case &c : cases) {
        useNetwork(QString::fromLatin1(c.networkType), QStringLiteral("mainnet"));
        const walletcore::Address sender =
            c.deployed ? deployEverWallet(c.key, "500000000000") : undeployedEverWallet(c.key, "500000000000");
        // The network and the active account belong to the fixture and are replaced on each pass,
        // so a message has to be prepared before the next case begins.
        active = addAccount(c.key, sender);
        UnsignedMessage message = run(fees.prepareTon(BigInt::fromDecimal(c.amount), comment, destination));
        c.signedMessage = sign(c.key, message);
        input.append(QJsonObject{{"boc", QString::fromStdString(c.signedMessage.boc)},
                                 {"publicKey", c.key.publicKey.publicKey()}});
    }
    QTemporaryDir dir;
    const QString inputPath = dir.filePath(QStringLiteral("cases.json"));
    QFile file(inputPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"cases", input}}).toJson());
    // Closing writes out what is still buffered; the script opens the file by its path and would
    // otherwise find it incomplete.
    file.close();

    const QJsonObject answer = quelt::test::runNodeScript(QStringLiteral(QUELT_TRANSFER_TEST_DIR "/read-fee-message.js"),
                                                          {QStringLiteral(QUELT_ABI_PEER_DIR), inputPath});
    // The script reports a failure of its own under this key, and stopping here shows its text
    // instead of a row of missing fields.
    ASSERT_FALSE(answer.contains(QStringLiteral("error"))) << answer.value("error").toString().toStdString();
    const QJsonArray results = answer.value(QStringLiteral("results")).toArray();
    // Results are matched to cases by position, so the counts must agree before the loop indexes
    // into them.
    ASSERT_EQ(results.size(), qsizetype(cases.size()));

    const QString codeHash = QString::fromStdString(walletcore::abi::EverWallet::code()->hashHex());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.networkType);
        const QJsonObject r = results.at(qsizetype(i)).toObject();
        const QString sender = QString::fromStdString(c.key.everWallet.toRaw());
        EXPECT_EQ(r["to"].toString(), sender);
        EXPECT_TRUE(r["signatureValid"].toBool());
        EXPECT_EQ(r["headerKey"].toString(), c.key.publicKey.publicKey());
        // The expiry the library reads from the body must be the one the signed message reports.
        EXPECT_EQ(r["expireAt"].toInteger(), qint64(c.signedMessage.expireAt));
        EXPECT_EQ(r["functionId"].toString(), QStringLiteral("169e3e11"));
        EXPECT_EQ(r["flags0"].toInt(), 3);
        EXPECT_EQ(r["flags1"].toInt(), 3);
        // With no bits and no references left over, the body was read to its very end, so it holds
        // nothing beyond the checked fields.
        EXPECT_EQ(r["bitsLeft"].toInt(), 0);
        EXPECT_EQ(r["refsLeft"].toInt(), 0);

        // The order is fixed: the user's transfer is the first internal message and the fee the
        // second.
        const QJsonObject transfer = r["message0"].toObject();
        EXPECT_EQ(transfer["to"].toString(), destination.toRaw());
        EXPECT_EQ(transfer["value"].toString(), QString::fromLatin1(c.amount));
        EXPECT_FALSE(transfer["bounce"].toBool());
        EXPECT_EQ(transfer["comment"].toString(), comment) << "the comment call";
        const QJsonObject fee = r["message1"].toObject();
        EXPECT_EQ(fee["to"].toString(), c.recipient);
        EXPECT_EQ(fee["value"].toString(), QString::fromLatin1(c.fee));
        // The fee may bounce while the transfer may not, and it carries no body, so a comment can
        // only be on the transfer.
        EXPECT_TRUE(fee["bounce"].toBool());
        EXPECT_EQ(fee["bodyBits"].toInt(), 0);

        // A deployed wallet sends no state init. A fresh one must bring its own, and since a TON
        // address is the hash of the state init, the address computed from it has to equal the
        // sender.
        if (c.deployed) {
            EXPECT_TRUE(r["initAddress"].isNull());
        } else {
            EXPECT_EQ(r["initAddress"].toString(), sender) << "the state init is the sender's own";
            EXPECT_EQ(r["codeHash"].toString(), codeHash);
            EXPECT_EQ(r["data"].toObject()["publicKey"].toString(), c.key.publicKey.publicKey());
            // The timestamp in the initial data is part of what the address is hashed from, so any
            // value other than zero would lead to a different wallet.
            EXPECT_EQ(r["data"].toObject()["timestamp"].toString(), QStringLiteral("0"));
        }
    }
}

} // namespace
} // namespace quelt::kestrom::transfer_test
