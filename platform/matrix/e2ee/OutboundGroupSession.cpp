/*
 * Wraps a libolm outbound Megolm session, a C object that lives inside a buffer the wrapper
 * allocates and owns. create() and unpickle() both begin with the private constructor's keyless
 * session and fill it before handing it out. encrypt() moves the ratchet forward, so a pickle or
 * session key taken earlier describes an older state. Where a libolm result equals olm_error(),
 * fail() turns the session's last error into an OlmError.
 */
#include "OutboundGroupSession.h"

#include "OlmError.h"
#include "Random.h"

#include <olm/olm.h>

#include <utility>

namespace quelt::matrix::e2ee {

// m_session points into m_memory, so it is cleared but never freed on its own.
OutboundGroupSession::OutboundGroupSession() : m_memory(new char[olm_outbound_group_session_size()])
{
    m_session = olm_outbound_group_session(m_memory.get());
}

// Moving the unique_ptr leaves the heap block where it is, so the copied pointer stays valid. The
// source gets null, and its destructor then has nothing to clear.
OutboundGroupSession::OutboundGroupSession(OutboundGroupSession &&other) noexcept
    : m_memory(std::move(other.m_memory)), m_session(std::exchange(other.m_session, nullptr))
{
}

OutboundGroupSession &OutboundGroupSession::operator=(OutboundGroupSession &&other) noexcept
{
    if (this != &other) {
        // The old keys are wiped while their buffer still exists; the next assignment frees it.
        if (m_session)
            olm_clear_outbound_group_session(m_session);
        m_memory = std::move(other.m_memory);
        m_session = std::exchange(other.m_session, nullptr);
    }
    return *this;
}

OutboundGroupSession::~OutboundGroupSession()
{
    if (m_session)
        olm_clear_outbound_group_session(m_session);
}

void OutboundGroupSession::fail() const
{
    throw OlmError(QString::fromLatin1(olm_outbound_group_session_last_error(m_session)));
}

OutboundGroupSession OutboundGroupSession::create()
{
    OutboundGroupSession session;
    // libolm draws no randomness itself: the caller supplies as many bytes as it asks for.
    auto random = crypto::randomBytes(olm_init_outbound_group_session_random_length(session.m_session));
    if (olm_init_outbound_group_session(session.m_session, random.data(), random.size()) == olm_error())
        session.fail();
    return session;
}

OutboundGroupSession OutboundGroupSession::unpickle(const QByteArray &pickle, const QByteArray &key)
{
    OutboundGroupSession session;
    // libolm decodes the pickle in place and destroys its input, so it works on a copy.
    QByteArray buffer = pickle;
    if (olm_unpickle_outbound_group_session(session.m_session, key.constData(), std::size_t(key.size()), buffer.data(),
                                            std::size_t(buffer.size())) == olm_error())
        session.fail();
    return session;
}

QByteArray OutboundGroupSession::pickle(const QByteArray &key) const
{
    QByteArray out(int(olm_pickle_outbound_group_session_length(m_session)), Qt::Uninitialized);
    if (olm_pickle_outbound_group_session(m_session, key.constData(), std::size_t(key.size()), out.data(),
                                          std::size_t(out.size())) == olm_error())
        fail();
    return out;
}

QString OutboundGroupSession::sessionId() const
{
    QByteArray out(int(olm_outbound_group_session_id_length(m_session)), Qt::Uninitialized);
    if (olm_outbound_group_session_id(m_session, reinterpret_cast<uint8_t *>(out.data()), std::size_t(out.size())) ==
        olm_error())
        fail();
    return QString::fromLatin1(out);
}

QString OutboundGroupSession::sessionKey() const
{
    // The key opens messages from the current index on: taken at index 5, it does not open
    // messages 0 to 4.
    QByteArray out(int(olm_outbound_group_session_key_length(m_session)), Qt::Uninitialized);
    if (olm_outbound_group_session_key(m_session, reinterpret_cast<uint8_t *>(out.data()), std::size_t(out.size())) ==
        olm_error())
        fail();
    return QString::fromLatin1(out);
}

// The index the next message will use: 0 for a new session, 1 after one encrypt().
quint32 OutboundGroupSession::messageIndex() const { return olm_outbound_group_session_message_index(m_session); }

QByteArray OutboundGroupSession::encrypt(const QByteArray &plaintext)
{
    // The length depends on the current index as well as the plaintext, so it is asked for just
    // before encrypting.
    QByteArray out(int(olm_group_encrypt_message_length(m_session, std::size_t(plaintext.size()))), Qt::Uninitialized);
    if (olm_group_encrypt(m_session, reinterpret_cast<const uint8_t *>(plaintext.constData()),
                          std::size_t(plaintext.size()), reinterpret_cast<uint8_t *>(out.data()),
                          std::size_t(out.size())) == olm_error())
        fail();
    return out;
}

} // namespace quelt::matrix::e2ee
