#pragma once

#include <QCoroTask>
#include <QString>

namespace quelt {

// Opens a tapped link: inside the program when it is one of its own links,
// otherwise in the system's default application.
class ILaunchUrlManager {
public:
    virtual ~ILaunchUrlManager() = default;
    // Never fails: a failure is printed to the debug console.
    virtual QCoro::Task<> launch(QString url, bool replace = false) = 0;
};

} // namespace quelt
