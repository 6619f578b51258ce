#include "InboundGroupSession.h"

#include "OlmError.h"

#include <olm/olm.h>

#include <utility>

namespace quelt::matrix::e2ee {

InboundGroupSession::InboundGroupSession() : m_memory(new char[olm_inbound_group_session_size()])
{
    m_session = olm_inbound_group_session(m_memory.get());
}

InboundGroupSession::InboundGroupSession(InboundGroupSession &&other) noexcept
    : m_memory(std::move(other.m_memory)), m_session(std::exchange(other.m_session, nullptr))
{
}

InboundGroupSession &InboundGroupSession::operator=(InboundGroupSession &&other) noexcept
{
    if (this != &other) {
        if (m_session)
            olm_clear_inbound_group_session(m_session);
        m_memory = std::move(other.m_memory);
        m_session = std::exchange(other.m_session, nullptr);
    }
    return *this;
}

InboundGroupSession::~InboundGroupSession()
{
    if (m_session)
        olm_clear_inbound_group_session(m_session);
}

void InboundGroupSession::fail() const
{
    throw OlmError(QString::fromLatin1(olm_inbound_group_session_last_error(m_session)));
}

InboundGroupSession InboundGroupSession::create(const QString &sessionKey)
{
    InboundGroupSession session;
    const QByteArray key = sessionKey.toLatin1();
    if (olm_init_inbound_group_session(session.m_session, reinterpret_cast<const uint8_t *>(key.constData()),
                                       std::size_t(key.size())) == olm_error())
        session.fail();
    return session;
}

InboundGroupSession InboundGroupSession::import(const QString &exportedKey)
{
    InboundGroupSession session;
    QByteArray key = exportedKey.toLatin1();
    if (olm_import_inbound_group_session(session.m_session, reinterpret_cast<const uint8_t *>(key.data()),
                                         std::size_t(key.size())) == olm_error())
        session.fail();
    return session;
}

InboundGroupSession InboundGroupSession::unpickle(const QByteArray &pickle, const QByteArray &key)
{
    InboundGroupSession session;
    QByteArray buffer = pickle;
    if (olm_unpickle_inbound_group_session(session.m_session, key.constData(), std::size_t(key.size()), buffer.data(),
                                           std::size_t(buffer.size())) == olm_error())
        session.fail();
    return session;
}

QByteArray InboundGroupSession::pickle(const QByteArray &key) const
{
    QByteArray out(int(olm_pickle_inbound_group_session_length(m_session)), Qt::Uninitialized);
    if (olm_pickle_inbound_group_session(m_session, key.constData(), std::size_t(key.size()), out.data(),
                                         std::size_t(out.size())) == olm_error())
        fail();
    return out;
}

QString InboundGroupSession::sessionId() const
{
    QByteArray out(int(olm_inbound_group_session_id_length(m_session)), Qt::Uninitialized);
    if (olm_inbound_group_session_id(m_session, reinterpret_cast<uint8_t *>(out.data()), std::size_t(out.size())) ==
        olm_error())
        fail();
    return QString::fromLatin1(out);
}

quint32 InboundGroupSession::firstKnownIndex() const { return olm_inbound_group_session_first_known_index(m_session); }

QString InboundGroupSession::exportAt(quint32 index) const
{
    QByteArray out(int(olm_export_inbound_group_session_length(m_session)), Qt::Uninitialized);
    if (olm_export_inbound_group_session(m_session, reinterpret_cast<uint8_t *>(out.data()), std::size_t(out.size()),
                                         index) == olm_error())
        fail();
    return QString::fromLatin1(out);
}

GroupPlaintext InboundGroupSession::decrypt(const QByteArray &ciphertext)
{
    if (ciphertext.isEmpty())
        throw OlmError(QStringLiteral("INVALID_BASE64"));
    QByteArray probe = ciphertext;
    const std::size_t max = olm_group_decrypt_max_plaintext_length(m_session, reinterpret_cast<uint8_t *>(probe.data()),
                                                                   std::size_t(probe.size()));
    if (max == olm_error())
        fail();
    QByteArray buffer = ciphertext;
    GroupPlaintext out;
    out.plaintext.resize(int(max));
    uint32_t index = 0;
    const std::size_t length =
        olm_group_decrypt(m_session, reinterpret_cast<uint8_t *>(buffer.data()), std::size_t(buffer.size()),
                          reinterpret_cast<uint8_t *>(out.plaintext.data()), max, &index);
    if (length == olm_error())
        fail();
    out.plaintext.truncate(int(length));
    out.messageIndex = index;
    return out;
}

} // namespace quelt::matrix::e2ee
