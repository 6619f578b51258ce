/*
 * Runs a session bus and a secret service as child processes. The bus starts first, because the
 * address it prints goes into this process's environment and the keyring daemon's. An empty result
 * from start() means success; other text is the reason for failure. The destructor ends whatever
 * still runs, even after a start that failed halfway.
 */
#include "PrivateSecrets.h"

#include <QProcessEnvironment>

namespace quelt::test {

PrivateSecrets::~PrivateSecrets()
{
    // The keyring goes first, while the bus it is connected to still runs.
    for (QProcess *process : {&m_keyring, &m_bus}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5'000))
            process->kill();
        process->waitForFinished(2'000);
    }
}

QString PrivateSecrets::start()
{
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(10'000))
        return QStringLiteral("dbus-daemon did not start");
    QByteArray address;
    // Output may come in pieces, so only the newline marks a whole address. The ten seconds apply
    // to each wait.
    while (!address.contains('\n') && m_bus.waitForReadyRead(10'000))
        address += m_bus.readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty())
        return QStringLiteral("dbus-daemon gave no address");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    m_keyring.setProcessEnvironment(environment);
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(10'000))
        return QStringLiteral("gnome-keyring-daemon did not start");
    // The throw-away keyring's password, as with-test-env.sh unlocks it.
    m_keyring.write("quelt-test");
    // The daemon reads the password until end of input, so the channel must close.
    m_keyring.closeWriteChannel();
    QByteArray said;
    while (!said.contains("GNOME_KEYRING_CONTROL=") && m_keyring.waitForReadyRead(10'000))
        said += m_keyring.readAllStandardOutput();
    for (const QByteArray &line : said.split('\n')) {
        // For "GNOME_KEYRING_CONTROL=/tmp/k", eq is 21 and the value starts at 22.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.startsWith("GNOME_KEYRING_CONTROL"))
            qputenv("GNOME_KEYRING_CONTROL", line.mid(eq + 1).trimmed());
    }
    if (!said.contains("GNOME_KEYRING_CONTROL="))
        return QStringLiteral("gnome-keyring-daemon did not unlock: ") + QString::fromUtf8(said)
            + QString::fromUtf8(m_keyring.readAllStandardError());
    return {};
}

} // namespace quelt::test
