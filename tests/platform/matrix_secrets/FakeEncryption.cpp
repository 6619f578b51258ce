#include "FakeEncryption.h"

#include "e2ee/CanonicalJson.h"

#include "Random.h"

#include <QJsonArray>

#include <olm/inbound_group_session.h>
#include <olm/olm.h>
#include <olm/outbound_group_session.h>

#include <stdexcept>
#include <vector>

namespace quelt::matrix::test {

MegolmSample makeMegolmSample(const QString &roomId, const QString &senderKey, const QString &plaintext)
{
    std::vector<std::uint8_t> outMemory(olm_outbound_group_session_size());
    OlmOutboundGroupSession *out = olm_outbound_group_session(outMemory.data());
    auto random = crypto::randomBytes(olm_init_outbound_group_session_random_length(out));
    if (olm_init_outbound_group_session(out, random.data(), random.size()) == olm_error())
        throw std::runtime_error("outbound session");
    QByteArray sessionKey(qsizetype(olm_outbound_group_session_key_length(out)), '\0');
    olm_outbound_group_session_key(out, reinterpret_cast<std::uint8_t *>(sessionKey.data()), size_t(sessionKey.size()));
    QByteArray sessionId(qsizetype(olm_outbound_group_session_id_length(out)), '\0');
    olm_outbound_group_session_id(out, reinterpret_cast<std::uint8_t *>(sessionId.data()), size_t(sessionId.size()));
    const QByteArray text = plaintext.toUtf8();
    QByteArray message(qsizetype(olm_group_encrypt_message_length(out, size_t(text.size()))), '\0');
    olm_group_encrypt(out, reinterpret_cast<const std::uint8_t *>(text.constData()), size_t(text.size()),
                      reinterpret_cast<std::uint8_t *>(message.data()), size_t(message.size()));
    olm_clear_outbound_group_session(out);

    std::vector<std::uint8_t> inMemory(olm_inbound_group_session_size());
    OlmInboundGroupSession *in = olm_inbound_group_session(inMemory.data());
    if (olm_init_inbound_group_session(in, reinterpret_cast<const std::uint8_t *>(sessionKey.constData()),
                                       size_t(sessionKey.size())) == olm_error())
        throw std::runtime_error("inbound session");
    QByteArray exported(qsizetype(olm_export_inbound_group_session_length(in)), '\0');
    olm_export_inbound_group_session(in, reinterpret_cast<std::uint8_t *>(exported.data()), size_t(exported.size()), 0);
    olm_clear_inbound_group_session(in);

    MegolmSample sample;
    sample.key.roomId = roomId;
    sample.key.sessionId = QString::fromLatin1(sessionId);
    sample.key.sessionData = QJsonObject{
        {QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
        {QStringLiteral("sender_key"), senderKey},
        {QStringLiteral("session_key"), QString::fromLatin1(exported)},
        {QStringLiteral("sender_claimed_keys"), QJsonObject{{QStringLiteral("ed25519"), QStringLiteral("claimed")}}},
        {QStringLiteral("forwarding_curve25519_key_chain"), QJsonArray{}}};
    sample.ciphertext = QString::fromLatin1(message);
    return sample;
}

QString megolmDecrypt(const QString &exportedSessionKey, const QString &ciphertext)
{
    std::vector<std::uint8_t> memory(olm_inbound_group_session_size());
    OlmInboundGroupSession *in = olm_inbound_group_session(memory.data());
    QByteArray key = exportedSessionKey.toLatin1();
    if (olm_import_inbound_group_session(in, reinterpret_cast<const std::uint8_t *>(key.constData()),
                                         size_t(key.size())) == olm_error())
        return {};
    QByteArray message = ciphertext.toLatin1();
    QByteArray scratch = message;
    const std::size_t max = olm_group_decrypt_max_plaintext_length(in, reinterpret_cast<std::uint8_t *>(scratch.data()),
                                                                   size_t(scratch.size()));
    if (max == olm_error())
        return {};
    QByteArray plaintext(qsizetype(max), '\0');
    std::uint32_t index = 0;
    const std::size_t length =
        olm_group_decrypt(in, reinterpret_cast<std::uint8_t *>(message.data()), size_t(message.size()),
                          reinterpret_cast<std::uint8_t *>(plaintext.data()), size_t(plaintext.size()), &index);
    olm_clear_inbound_group_session(in);
    if (length == olm_error())
        return {};
    return QString::fromUtf8(plaintext.left(qsizetype(length)));
}

FakeEncryption::FakeEncryption(QString userId, QString deviceId)
    : m_userId(std::move(userId)), m_deviceId(std::move(deviceId))
{
}

QJsonObject FakeEncryption::deviceKeys() const
{
    QJsonObject keys{{QStringLiteral("user_id"), m_userId},
                     {QStringLiteral("device_id"), m_deviceId},
                     {QStringLiteral("algorithms"),
                      QJsonArray{QStringLiteral("m.olm.v1.curve25519-aes-sha2"), QStringLiteral("m.megolm.v1.aes-sha2")}},
                     {QStringLiteral("keys"), QJsonObject{{QStringLiteral("ed25519:") + m_deviceId, m_identity.publicKey()},
                                                          {QStringLiteral("curve25519:") + m_deviceId, curve25519Key()}}}};
    const QString signature = m_identity.sign(e2ee::signingBytes(keys));
    return e2ee::withSignature(keys, m_userId, QStringLiteral("ed25519:") + m_deviceId, signature);
}

QJsonObject FakeEncryption::signJson(QJsonObject object)
{
    const QString signature = m_identity.sign(e2ee::signingBytes(object));
    return e2ee::withSignature(std::move(object), m_userId, QStringLiteral("ed25519:") + m_deviceId, signature);
}

QCoro::Task<> FakeEncryption::importBackedUpKeys(QList<BackupRoomKey> keys)
{
    ++imports;
    for (const BackupRoomKey &key : keys)
        m_keys.insert(key.sessionId, key);
    co_return;
}

void FakeEncryption::addRoomKey(const BackupRoomKey &key)
{
    m_keys.insert(key.sessionId, key);
    emit roomKeysAdded({key});
}

} // namespace quelt::matrix::test
