// What a homeserver that misbehaves costs the request pipeline: every case
// ends in an error that names it, memory stays near where it was, and an
// error's status survives a body cut short.

#include "HostileServer.h"
#include "HttpTransport.h"
#include "MatrixException.h"
#include "MatrixHttp.h"
#include "PeakMemory.h"
#include "TaskRunner.h"

#include <Clock.h>

#include <gtest/gtest.h>

using namespace quelt::matrix;
using namespace std::chrono_literals;
using quelt::matrix::test::runTask;
using quelt::test::HostileAnswer;
using quelt::test::HostileServer;
using quelt::test::PeakMemory;
using Body = HostileAnswer::Body;

namespace {

// Sends one raw GET per table row through a single MatrixHttp over the real Qt transport to a
// local server, and checks how it fails and what it costs. Each round registers its answer under
// its own path, resets the peak, takes a baseline, and then compares the exception's kind and
// status with the row. Growth above the baseline must stay below this bound of 200 MiB, whether or
// not the call threw.
constexpr qint64 kMemoryBound = 200ll * 1024 * 1024;

TEST(HostileAnswersTest, EndlessLyingSlowAndHugeErrorAnswersEndBoundedWithTheirCause)
{
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    QtHttpTransport transport;
    MatrixHttp http(transport, quelt::Clock::system());
    http.setHomeserver(server.url(QStringLiteral("/")));
    struct Case {
        const char *path;
        HostileAnswer answer;
        MatrixException::Kind kind;
        int status;
    };
    // Status 0 goes with the 200 answers that fail by size or time, while 502, 400 and 500 must
    // come through. The 40 MiB body is built here, before the baselines are taken, so its own
    // storage is not counted as growth.
    const Case cases[] = {
        {"/endless-sync", HostileAnswer::of(Body::Endless), MatrixException::Kind::BadResponse, 0},
        {"/lying-sync", HostileAnswer::of(Body::Endless, 200, 4ll * 1024 * 1024 * 1024),
         MatrixException::Kind::BadResponse, 0},
        {"/slow-sync", HostileAnswer::of(Body::Slow), MatrixException::Kind::Timeout, 0},
        {"/endless-error", HostileAnswer::of(Body::Endless, 502), MatrixException::Kind::Server, 502},
        {"/huge-error", HostileAnswer::of(Body::Fixed, 400, -1, QByteArray(40 * 1024 * 1024, 'e')),
         MatrixException::Kind::Server, 400},
        {"/lying-error", HostileAnswer::of(Body::Endless, 500, 4ll * 1024 * 1024 * 1024),
         MatrixException::Kind::Server, 500},
    };
    RequestOptions options;
    options.timeout = 2s;
    // A 64 MiB cap lies well below the 200 MiB bound, so a body collected up to the cap still
    // fits.
    options.maxResponseBytes = 64ll * 1024 * 1024;
    options.waitOnRateLimit = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        server.answer(QString::fromLatin1(c.path), c.answer);
        // Without a reset in each round, the peak of an earlier case would count against this one.
        ASSERT_TRUE(PeakMemory::reset());
        const qint64 baseline = PeakMemory::currentBytes();
        try {
            runTask(http.sendRaw("GET", server.url(QString::fromLatin1(c.path)), std::nullopt, options));
            ADD_FAILURE() << "the answer was taken";
        } catch (const MatrixException &e) {
            EXPECT_EQ(e.kind(), c.kind) << e.toString().toStdString();
            EXPECT_EQ(e.httpStatus(), c.status) << e.toString().toStdString();
        }
        EXPECT_LT(PeakMemory::peakBytes() - baseline, kMemoryBound);
    }
}

} // namespace
