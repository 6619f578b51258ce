#pragma once

// The homeserver's blockchain extension as far as the profile reads it: the
// user's domain names, set by the test; nothing else is offered.

#include "QuietEverRegistry.h"
#include "SignedInWindow.h"

#include <QStringList>

namespace quelt::test {

class DomainsRegistry final : public QuietEverRegistry {
public:
    QStringList domains;
    int domainReads = 0;

    QCoro::Task<QStringList> getDomainByUser(QString) override
    {
        ++domainReads;
        const QStringList found = domains; // a copy: the member may change meanwhile
        co_return found;
    }
};

// A start-up whose homeserver answers the blockchain-extension probe and
// whose wallet layer brings only `registry`.
inline void offerDomains(SignedInWindow &window, std::shared_ptr<DomainsRegistry> registry)
{
    window.configure = [registry](InitializationRepository::Options &options, Matrix &) {
        options.web3Start = [registry](DiContainer &) -> QCoro::Task<std::vector<Registration>> {
            co_return std::vector<Registration>{
                Registration::singleton<ISynapseEverRepository>(QStringLiteral("ISynapseEverRepository"), registry)};
        };
    };
}

} // namespace quelt::test
