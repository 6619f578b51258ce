#include "InitializationBloc.h"

#include "DiContainer.h"
#include "IInitializationRepository.h"
#include "Logger.h"
#include "Matrix.h"
#include "StartupMarks.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace quelt {

namespace {
// Traces every start-up step with its time.
Q_LOGGING_CATEGORY(lcInitialization, "quelt.initialization")
}

QString InitializationSuccess::fields() const
{
    const auto address = [](const void *p) { return QStringLiteral("0x%1").arg(quintptr(p), 0, 16); };
    return FieldList().add("matrix", QStringLiteral("Matrix(") + address(matrix) + QLatin1Char(')'))
        .add("container", QStringLiteral("DiContainer(") + address(container) + QLatin1Char(')'));
}

InitializationBloc::InitializationBloc(IInitializationRepository &repository, Matrix *matrix,
                                       DiContainer &container, QObject *parent)
    : Bloc(InitializationInitial{}, parent), m_repository(repository), m_matrix(matrix), m_container(container)
{
}

QString InitializationBloc::formatElapsed(qint64 nanoseconds)
{
    const qint64 micros = nanoseconds / 1000;
    const qint64 hours = micros / 3'600'000'000;
    const qint64 minutes = micros / 60'000'000 % 60;
    const qint64 seconds = micros / 1'000'000 % 60;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros % 1'000'000, 6, 10, QLatin1Char('0'));
}

QCoro::Task<> InitializationBloc::onEvent(InitializationEvent)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    QPointer<BlocBase> alive(this);
    co_await m_repository.initMatrix();
    if (!alive)
        co_return;
    qCInfo(lcInitialization).noquote() << "initMatrix() executed in" << formatElapsed(stopwatch.nsecsElapsed());
    co_await m_repository.initCoreDi();
    if (!alive)
        co_return;
    qCInfo(lcInitialization).noquote() << "initCoreDi() executed in" << formatElapsed(stopwatch.nsecsElapsed());
    matrix::markStartup("core-services");
    co_await m_repository.initWeb3IfNeeded();
    if (!alive)
        co_return;
    qCInfo(lcInitialization).noquote() << "initWeb3IfNeeded() executed in" << formatElapsed(stopwatch.nsecsElapsed());
    matrix::markStartup("wallet-layer");
    emitState(InitializationSuccess{m_matrix, &m_container});
}

std::optional<InitializationState> InitializationBloc::errorStateFor(const std::exception_ptr &error)
{
    return InitializationError{Logger::describe(error), QString()};
}

} // namespace quelt
