#pragma once

// A session bus and an unlocked secret service of this process alone, as
// scripts/with-test-env.sh gives a whole test run: the program keeps its
// accounts in the system's credential store, and scenarios that run side by
// side must not see each other's.

#include <QProcess>
#include <QString>

namespace quelt::test {

class PrivateSecrets {
public:
    ~PrivateSecrets();
    // Starts both and points this process's environment at them; the
    // reason when they cannot start.
    QString start();

private:
    QProcess m_bus;
    QProcess m_keyring;
};

} // namespace quelt::test
