#pragma once

#include "IMessageContext.h"

#include <QList>
#include <QPair>

#include <functional>

namespace quelt::test {

// Keeps what a controller would have shown and done on a screen.
class RecordingMessageContext : public IMessageContext {
public:
    QList<ShownMessage> shown;
    QStringList actions;
    bool ready = false;
    bool venom = false;
    std::function<bool(const QUrl &)> opener = [](const QUrl &) { return true; };

    void show(const ShownMessage &message) override { shown << message; }
    bool walletReady() const override { return ready; }
    bool isVenom() const override { return venom; }
    void closePopup() override { actions << QStringLiteral("close"); }
    void pushRoute(const QString &name, const QVariantMap &arguments) override
    {
        actions << QStringLiteral("push %1 %2").arg(name, arguments.value(QStringLiteral("link")).toString());
    }
    bool openUrlExternally(const QUrl &url) override
    {
        actions << QStringLiteral("open ") + url.toString();
        return opener(url);
    }

    const WarningMessage *lastWarning() const
    {
        return shown.isEmpty() ? nullptr : std::get_if<WarningMessage>(&shown.last());
    }
    const AlertBottomMessage *lastSheet() const
    {
        return shown.isEmpty() ? nullptr : std::get_if<AlertBottomMessage>(&shown.last());
    }
};

} // namespace quelt::test
