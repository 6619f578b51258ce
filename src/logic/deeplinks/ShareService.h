#pragma once

#include "IDeepLinksManager.h"
#include "ServiceErrorHandler.h"

#include <QPointer>

namespace quelt {

class AppNavigator;

// Incoming shares. The desktop program receives none; the signed-in scope
// provides the service so the chat list can read it when it starts.
class ShareService {
public:
    ShareService(AppNavigator *navigator, IDeepLinksManager &deepLinks) : m_navigator(navigator), m_deepLinks(deepLinks)
    {
    }

private:
    QPointer<AppNavigator> m_navigator;
    IDeepLinksManager &m_deepLinks;
    ServiceErrorHandler m_errorHandler;
};

} // namespace quelt
