#include "NetworkErrorHandler.h"

#include "Logger.h"

#include <QLoggingCategory>

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <variant>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcErrorHandler, "quelt.errors", QtWarningMsg)

QString typeName(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
}

ClassifiedError programError(const std::exception &e)
{
    return {ClassifiedError::Kind::ProgramError,
            QStringLiteral("Exception: Instance of '%1'").arg(typeName(typeid(e)))};
}

} // namespace

ClassifiedError NetworkErrorHandler::classify(std::exception_ptr error)
{
    if (!error)
        return {ClassifiedError::Kind::Other, QStringLiteral("null")};
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error &e) {
        return programError(e);
    } catch (const std::bad_cast &e) {
        return programError(e);
    } catch (const std::bad_typeid &e) {
        return programError(e);
    } catch (const std::bad_variant_access &e) {
        return programError(e);
    } catch (const std::bad_optional_access &e) {
        return programError(e);
    } catch (const std::bad_function_call &e) {
        return programError(e);
    } catch (const std::bad_alloc &e) {
        return programError(e);
    } catch (const std::exception &e) {
        return {ClassifiedError::Kind::Exception, QString::fromUtf8(e.what())};
    } catch (const QString &text) {
        return {ClassifiedError::Kind::Other, text};
    } catch (const char *text) {
        return {ClassifiedError::Kind::Other, QString::fromUtf8(text)};
    } catch (const std::string &text) {
        return {ClassifiedError::Kind::Other, QString::fromStdString(text)};
    } catch (...) {
        return {ClassifiedError::Kind::Other, QStringLiteral("unknown error")};
    }
}

void NetworkErrorHandler::handleError(std::exception_ptr error, const std::optional<QString> &stackTrace)
{
    try {
        Logger::error(error, stackTrace);
        present(error, classify(error));
    } catch (...) {
        // A failure while reporting a failure has nowhere else to go.
        qCCritical(lcErrorHandler).noquote() << "The error handler itself failed:"
                                             << Logger::describe(std::current_exception());
    }
}

void NetworkErrorHandler::handleError(const QString &text, const std::optional<QString> &stackTrace)
{
    handleError(std::make_exception_ptr(text), stackTrace);
}

} // namespace quelt
