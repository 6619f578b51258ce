// Which ways of registering a probed server offers.

#include "SignupCapabilities.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

// Drives one table through from() and choice(). The password way needs a password login flow and
// no stage outside those the page can answer; the sign-on way needs both the sso flow and at least
// one provider.
TEST(SignupCapabilities, PasswordNeedsStagesThePageAnswersSignOnNeedsProviders)
{
    const QJsonArray passwordAndSso{QJsonObject{{"type", "m.login.password"}}, QJsonObject{{"type", "m.login.sso"}}};
    const QJsonArray passwordOnly{QJsonObject{{"type", "m.login.password"}}};
    const QList<IdentityProviderSSO> github{IdentityProviderSSO{"oidc-github", "GitHub", {}, {}, {}}};
    struct Case {
        const char *what;
        QJsonArray loginFlows;
        QStringList stages;
        QList<IdentityProviderSSO> providers;
        bool canPassword, canSso;
        SignupCapabilities::Choice choice;
    };
    // An empty stage list is no obstacle, but a single unanswerable stage is enough to rule the
    // password out, as m.login.recaptcha does next to m.login.dummy. Any possible sign-on gives
    // Form, even where the password is ruled out; a password alone gives Password; neither gives
    // None. The last row has no stages at all and still denies the password, because the login
    // flows lack it.
    const Case cases[] = {
        {"no stages", passwordOnly, {}, {}, true, false, SignupCapabilities::Choice::Password},
        {"e-mail and terms", passwordOnly, {"m.login.terms", "m.login.email.identity"}, {}, true, false,
         SignupCapabilities::Choice::Password},
        {"a phone number", passwordOnly, {"m.login.msisdn"}, {}, false, false, SignupCapabilities::Choice::None},
        {"OAuth 2", passwordOnly, {"m.login.oauth2"}, {}, false, false, SignupCapabilities::Choice::None},
        {"a captcha", passwordOnly, {"m.login.dummy", "m.login.recaptcha"}, {}, false, false,
         SignupCapabilities::Choice::None},
        {"a captcha beside providers", passwordAndSso, {"m.login.recaptcha"}, github, false, true,
         SignupCapabilities::Choice::Form},
        {"both", passwordAndSso, {"m.login.dummy"}, github, true, true, SignupCapabilities::Choice::Form},
        {"sign-on without providers", passwordAndSso, {"m.login.dummy"}, {}, true, false,
         SignupCapabilities::Choice::Password},
        {"no password login", QJsonArray{QJsonObject{{"type", "m.login.sso"}}}, {}, github, false, true,
         SignupCapabilities::Choice::Form},
    };
    // The row's label goes into the failure message, as all rows share these three checks.
    for (const Case &c : cases) {
        const auto capabilities = SignupCapabilities::from(c.loginFlows, c.stages, c.providers);
        EXPECT_EQ(capabilities.canPassword, c.canPassword) << c.what;
        EXPECT_EQ(capabilities.canSso, c.canSso) << c.what;
        EXPECT_EQ(capabilities.choice(), c.choice) << c.what;
    }
}

} // namespace
