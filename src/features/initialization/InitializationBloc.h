#pragma once

#include "Bloc.h"
#include "UnionText.h"

#include <QString>

#include <exception>
#include <variant>

namespace quelt {

class DiContainer;
class IInitializationRepository;
class Matrix;

struct InitializationStartEvent {
    static constexpr const char *unionName = "InitializationEvent";
    static constexpr const char *memberName = "start";
    bool operator==(const InitializationStartEvent &) const = default;
};
using InitializationEvent = std::variant<InitializationStartEvent>;

struct InitializationInitial {
    static constexpr const char *unionName = "InitializationState";
    static constexpr const char *memberName = "initial";
    bool operator==(const InitializationInitial &) const = default;
};

struct InitializationSuccess {
    static constexpr const char *unionName = "InitializationState";
    static constexpr const char *memberName = "success";
    Matrix *matrix = nullptr;
    DiContainer *container = nullptr;
    QString fields() const;
    bool operator==(const InitializationSuccess &) const = default;
};

struct InitializationError {
    static constexpr const char *unionName = "InitializationState";
    static constexpr const char *memberName = "error";
    QString error;
    QString stackTrace;
    QString fields() const { return FieldList().add("error", error).add("stackTrace", stackTrace); }
    bool operator==(const InitializationError &) const = default;
};

using InitializationState = std::variant<InitializationInitial, InitializationSuccess, InitializationError>;

// Runs the three start-up steps in order and tells whether the application
// may go on: success with the accounts manager and the locator, or the
// failure of the accounts or the core services. A failure is re-thrown after
// the error state, so that it is reported like every uncaught error.
class InitializationBloc final : public Bloc<InitializationEvent, InitializationState> {
    Q_OBJECT
public:
    InitializationBloc(IInitializationRepository &repository, Matrix *matrix, DiContainer &container,
                       QObject *parent = nullptr);

    // Elapsed time as hours:minutes:seconds with six decimals.
    static QString formatElapsed(qint64 nanoseconds);

protected:
    QCoro::Task<> onEvent(InitializationEvent event) override;
    std::optional<InitializationState> errorStateFor(const std::exception_ptr &error) override;

private:
    IInitializationRepository &m_repository;
    Matrix *m_matrix;
    DiContainer &m_container;
};

} // namespace quelt
