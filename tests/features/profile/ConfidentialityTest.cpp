// The biometry switch of the confidentiality page over a fake of the
// wallet's biometric unlock: when the wallet password is asked, that a
// password which does not unlock the key keeps nothing, and that the switch
// follows the stored value rather than the tap.

#include "ConfidentialityModel.h"
#include "ConfidentialityRepository.h"
#include "ReportsManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::profile;

namespace {

// Stores like the wallet layer: switching on passes only with `authPasses`;
// a password is kept only while biometry is available.
class FakeBiometry final : public IConfidentialityRepository {
public:
    // The defaults describe a device on which everything works, so a case below changes just the
    // condition it is about.
    bool available = true;
    bool authPasses = true;
    bool enabled = false;
    bool face = false;
    QString keyPassword = QStringLiteral("wallet pw");
    std::optional<QString> kept;
    QStringList calls;

    bool biometryAvailable() const override { return available; }
    bool biometryEnabled() const override { return enabled; }
    QCoro::Task<bool> useFaceBiometry() override { co_return face; }
    QCoro::Task<bool> passwordStored() override
    {
        // The coroutine methods that the switch goes through note themselves before they answer,
        // so `calls` keeps the order in which the model asked. The plain getters are not noted,
        // and the model may read them as often as it likes.
        calls << QStringLiteral("stored?");
        co_return kept.has_value();
    }
    QCoro::Task<bool> checkPassword(QString password) override
    {
        calls << QStringLiteral("check");
        co_return password == keyPassword;
    }
    QCoro::Task<> storePassword(QString password) override
    {
        // Noted even when nothing is then kept, which is why the case without biometry still
        // expects "keep" in its list.
        calls << QStringLiteral("keep");
        if (available)
            kept = password;
        co_return;
    }
    QCoro::Task<> setBiometryEnabled(bool on) override
    {
        calls << (on ? QStringLiteral("on") : QStringLiteral("off"));
        // A refusal is silent: no exception and no signal. The model can tell it only by reading
        // biometryEnabled() again, which still gives the old value.
        if (on && !(available && authPasses))
            co_return;
        if (!on)
            kept.reset();
        // The value changes before the signal goes out, so a listener that reads biometryEnabled()
        // from its slot gets the new one.
        enabled = on;
        emit biometryEnabledChanged();
    }
};

} // namespace

TEST(ConfidentialityBiometryTest, TheSwitchAsksForAPasswordOnlyWhenNoneIsKeptAndKeepsOnlyOneThatUnlocksTheKey)
{
    struct Case {
        const char *name;
        std::function<void(FakeBiometry &)> set;
        std::optional<QString> typed; // none: no password asked; empty: the request dismissed
        // The whole list is compared, so an extra or missing call fails a case just as a wrong
        // order does.
        QStringList calls;
        bool enabled;
        bool refused;
        bool asked;
    };
    const QList<Case> cases{
        {"the right password", nullptr, QStringLiteral("wallet pw"), {"stored?", "check", "keep", "on"}, true, false, true},
        {"a wrong password keeps nothing", nullptr, QStringLiteral("guess"), {"stored?", "check"}, false, true, true},
        {"the request dismissed", nullptr, QString(), {"stored?"}, false, false, true},
        {"a kept password goes straight to the biometric check",
         [](FakeBiometry &b) { b.kept = QStringLiteral("wallet pw"); }, std::nullopt, {"stored?", "on"}, true, false,
         false},
        {"no biometry on this device: asked, not kept, stays off",
         [](FakeBiometry &b) { b.available = false; }, QStringLiteral("wallet pw"), {"stored?", "check", "keep", "on"},
         false, false, true},
        {"the biometric check refused", [](FakeBiometry &b) { b.authPasses = false; }, QStringLiteral("wallet pw"),
         {"stored?", "check", "keep", "on"}, false, false, true},
        {"switching off stores at once and forgets the passwords",
         [](FakeBiometry &b) {
             b.enabled = true;
             b.kept = QStringLiteral("wallet pw");
         },
         std::nullopt, {"off"}, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto biometry = std::make_shared<FakeBiometry>();
        // A case with nullptr holds an empty std::function, and calling one of those throws
        // std::bad_function_call.
        if (c.set)
            c.set(*biometry);
        ConfidentialityModel model(nullptr, nullptr, ReportsManager::instance(), biometry);
        EXPECT_TRUE(model.hasBiometry());
        // Both spies go on before the toggle: the fake's coroutines finish without suspending, so
        // the signals may be out by the time toggleBiometry() returns. For the same reason the
        // results are read below without running an event loop.
        QSignalSpy asked(&model, &ConfidentialityModel::passwordNeeded);
        QSignalSpy refused(&model, &ConfidentialityModel::passwordRefused);
        model.toggleBiometry();
        EXPECT_EQ(asked.size(), c.asked ? 1 : 0);
        if (c.asked) {
            // Tapping again while the password is asked does nothing.
            model.toggleBiometry();
            EXPECT_EQ(asked.size(), 1);
        }
        // An optional that holds an empty string is still set. A dismissed request therefore goes
        // through providePassword() with an empty text, while a case that expects no request skips
        // the call.
        if (c.typed)
            model.providePassword(*c.typed);
        EXPECT_EQ(biometry->calls, c.calls);
        EXPECT_EQ(model.biometryEnabled(), c.enabled);
        EXPECT_EQ(refused.size(), c.refused ? 1 : 0);
        if (c.refused) {
            EXPECT_EQ(refused.first().first().toString(), "Invalid password");
        }
        EXPECT_FALSE(model.biometryBusy());
        if (c.refused || (c.typed && c.typed->isEmpty())) {
            EXPECT_FALSE(biometry->kept.has_value());
        }
    }
}

TEST(ConfidentialityBiometryTest, WithoutTheWalletLayerThereIsNoBiometryAndTheSwitchDoesNothing)
{
    ConfidentialityModel model(nullptr, nullptr, ReportsManager::instance());
    EXPECT_FALSE(model.hasBiometry());
    QSignalSpy asked(&model, &ConfidentialityModel::passwordNeeded);
    model.toggleBiometry();
    // A password that nobody asked for is offered too, and must be ignored as quietly as the tap.
    model.providePassword(QStringLiteral("pw"));
    EXPECT_EQ(asked.size(), 0);
    EXPECT_FALSE(model.biometryEnabled());
}

TEST(ConfidentialityBiometryTest, TheRowShowsFaceWhenTheDeviceOffersIt)
{
    auto biometry = std::make_shared<FakeBiometry>();
    // Set before the model is built, since the answer is read straight after its construction.
    biometry->face = true;
    ConfidentialityModel model(nullptr, nullptr, ReportsManager::instance(), biometry);
    EXPECT_TRUE(model.faceBiometry());
}
