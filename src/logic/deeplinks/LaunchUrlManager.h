#pragma once

#include "IDeepLinksManager.h"
#include "ILaunchUrlManager.h"
#include "IUrlOpener.h"

namespace quelt {

// Opens a tapped link: the program's own links inside the program, web and
// mail links in the system's default application. Links of any other scheme
// (file, custom handlers, …) are refused, so a message cannot make the
// system run something.
class LaunchUrlManager final : public ILaunchUrlManager {
public:
    LaunchUrlManager(IDeepLinksManager &deepLinks, IUrlOpener &opener);

    QCoro::Task<> launch(QString url, bool replace = false) override;

    // Only http, https and mailto are handed to the system.
    static bool isExternallyOpenable(const QUrl &url);

private:
    IDeepLinksManager &m_deepLinks;
    IUrlOpener &m_opener;
};

} // namespace quelt
