#pragma once

// The homeserver of the scenarios of one process: the one QUELT_TEST_HOMESERVER
// names (a real server), else the project's test homeserver started as its
// own program (quelt-test-homeserver, with the blockchain extension) for the
// length of the run, and named in QUELT_TEST_HOMESERVER from then on.

#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::test {

class E2eServer : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    static QUrl baseUrl();
    // Whether the scenarios talk to the test homeserver started here.
    static bool isTestHomeserver();

private:
    std::unique_ptr<QProcess> m_server;
};

} // namespace quelt::test
