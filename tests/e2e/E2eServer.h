#pragma once

// The homeserver of the scenarios of one process: the one QUELT_TEST_HOMESERVER
// names (a real server), else the project's test homeserver started as its
// own program (quelt-test-homeserver, with the blockchain extension) for the
// length of the run, and named in QUELT_TEST_HOMESERVER from then on. A real
// server on this host is reached where HomeserverEnv reaches it (through an
// address of the process's own), which QUELT_TEST_HOMESERVER names from then
// on.

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::test {

// The project's test homeserver as a program of its own, for as long as
// this object lives.
class TestHomeserverProcess {
public:
    ~TestHomeserverProcess();
    // Starts it on a free port with `arguments` besides; the reason when it
    // does not start.
    QString start(const QStringList &arguments);
    QUrl url() const { return m_url; }

private:
    QProcess m_process;
    QUrl m_url;
};

class E2eServer : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static QUrl baseUrl();
    // Whether the scenarios talk to the test homeserver started here.
    static bool isTestHomeserver();

private:
    std::unique_ptr<TestHomeserverProcess> m_server;
};

} // namespace quelt::test
