#include "KeyStoreWriteLock.h"
#include "NextSignal.h"

#include <QCoro/QCoroSignal>

namespace quelt::walletcore::keystore {

QCoro::Task<void> KeyStoreWriteLock::acquire()
{
    while (m_held)
        co_await nextSignal(this, &KeyStoreWriteLock::released);
    m_held = true;
}

void KeyStoreWriteLock::release()
{
    m_held = false;
    emit released();
}

} // namespace quelt::walletcore::keystore
