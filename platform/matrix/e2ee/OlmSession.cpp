#include "OlmSession.h"

#include "OlmAccount.h"
#include "OlmError.h"
#include "Random.h"

#include <olm/olm.h>

#include <utility>

namespace quelt::matrix::e2ee {

OlmSession::OlmSession() : m_memory(new char[olm_session_size()]) { m_session = olm_session(m_memory.get()); }

OlmSession::OlmSession(OlmSession &&other) noexcept
    : m_memory(std::move(other.m_memory)), m_session(std::exchange(other.m_session, nullptr))
{
}

OlmSession &OlmSession::operator=(OlmSession &&other) noexcept
{
    if (this != &other) {
        if (m_session)
            olm_clear_session(m_session);
        m_memory = std::move(other.m_memory);
        m_session = std::exchange(other.m_session, nullptr);
    }
    return *this;
}

OlmSession::~OlmSession()
{
    if (m_session)
        olm_clear_session(m_session);
}

void OlmSession::fail() const { throw OlmError(QString::fromLatin1(olm_session_last_error(m_session))); }

OlmSession OlmSession::createOutbound(const OlmAccount &account, const QString &theirIdentityKey,
                                      const QString &theirOneTimeKey)
{
    OlmSession session;
    const QByteArray identity = theirIdentityKey.toLatin1();
    const QByteArray oneTime = theirOneTimeKey.toLatin1();
    auto random = crypto::randomBytes(olm_create_outbound_session_random_length(session.m_session));
    if (olm_create_outbound_session(session.m_session, account.raw(), identity.constData(), std::size_t(identity.size()),
                                    oneTime.constData(), std::size_t(oneTime.size()), random.data(),
                                    random.size()) == olm_error())
        session.fail();
    return session;
}

OlmSession OlmSession::createInbound(const OlmAccount &account, const QString &theirIdentityKey,
                                     const QByteArray &preKeyMessage)
{
    OlmSession session;
    QByteArray buffer = preKeyMessage; // consumed by libolm
    std::size_t result;
    if (theirIdentityKey.isEmpty()) {
        result = olm_create_inbound_session(session.m_session, account.raw(), buffer.data(), std::size_t(buffer.size()));
    } else {
        const QByteArray identity = theirIdentityKey.toLatin1();
        result = olm_create_inbound_session_from(session.m_session, account.raw(), identity.constData(),
                                                 std::size_t(identity.size()), buffer.data(),
                                                 std::size_t(buffer.size()));
    }
    if (result == olm_error())
        session.fail();
    return session;
}

OlmSession OlmSession::unpickle(const QByteArray &pickle, const QByteArray &key)
{
    OlmSession session;
    QByteArray buffer = pickle;
    if (olm_unpickle_session(session.m_session, key.constData(), std::size_t(key.size()), buffer.data(),
                             std::size_t(buffer.size())) == olm_error())
        session.fail();
    return session;
}

QByteArray OlmSession::pickle(const QByteArray &key) const
{
    QByteArray out(int(olm_pickle_session_length(m_session)), Qt::Uninitialized);
    if (olm_pickle_session(m_session, key.constData(), std::size_t(key.size()), out.data(), std::size_t(out.size())) ==
        olm_error())
        fail();
    return out;
}

QString OlmSession::sessionId() const
{
    QByteArray out(int(olm_session_id_length(m_session)), Qt::Uninitialized);
    if (olm_session_id(m_session, out.data(), std::size_t(out.size())) == olm_error())
        fail();
    return QString::fromLatin1(out);
}

bool OlmSession::matchesInbound(const QString &theirIdentityKey, const QByteArray &preKeyMessage) const
{
    QByteArray buffer = preKeyMessage;
    const QByteArray identity = theirIdentityKey.toLatin1();
    const std::size_t result = olm_matches_inbound_session_from(m_session, identity.constData(),
                                                                std::size_t(identity.size()), buffer.data(),
                                                                std::size_t(buffer.size()));
    return result == 1;
}

OlmMessage OlmSession::encrypt(const QByteArray &plaintext)
{
    OlmMessage message;
    message.type = int(olm_encrypt_message_type(m_session));
    auto random = crypto::randomBytes(olm_encrypt_random_length(m_session));
    message.body.resize(int(olm_encrypt_message_length(m_session, std::size_t(plaintext.size()))));
    if (olm_encrypt(m_session, plaintext.constData(), std::size_t(plaintext.size()), random.data(), random.size(),
                    message.body.data(), std::size_t(message.body.size())) == olm_error())
        fail();
    return message;
}

QByteArray OlmSession::decrypt(const OlmMessage &message)
{
    QByteArray probe = message.body; // each libolm call consumes its buffer
    const std::size_t max = olm_decrypt_max_plaintext_length(m_session, std::size_t(message.type), probe.data(),
                                                             std::size_t(probe.size()));
    if (max == olm_error())
        fail();
    QByteArray buffer = message.body;
    QByteArray plaintext(int(max), Qt::Uninitialized);
    const std::size_t length = olm_decrypt(m_session, std::size_t(message.type), buffer.data(),
                                           std::size_t(buffer.size()), plaintext.data(), max);
    if (length == olm_error())
        fail();
    plaintext.truncate(int(length));
    return plaintext;
}

} // namespace quelt::matrix::e2ee
