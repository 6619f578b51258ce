#pragma once

#include <QString>

#include <type_traits>
#include <variant>

namespace quelt {

// The screen a coin send page shows for its flow's state: "select" (the
// token list), "details", "process", "success", and "form" for every other
// state (the form, preparing or failed to prepare).
template <typename Select, typename Details, typename Process, typename Success, typename... States>
QString sendScreenOf(const std::variant<States...> &state)
{
    return std::visit(
        [](const auto &s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Select>)
                return QStringLiteral("select");
            else if constexpr (std::is_same_v<S, Details>)
                return QStringLiteral("details");
            else if constexpr (std::is_same_v<S, Process>)
                return QStringLiteral("process");
            else if constexpr (std::is_same_v<S, Success>)
                return QStringLiteral("success");
            else
                return QStringLiteral("form");
        },
        state);
}

} // namespace quelt
