#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt {
class ViewModelFactories;
}

namespace quelt::wallet {

class IWalletCreateRepository;

// The create flow's seed step: asks for a new phrase once and holds it while
// the step is shown. Without a create repository the step stays empty.
class WalletCreateSeedModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its factory")
    Q_PROPERTY(QStringList words READ words NOTIFY wordsChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY wordsChanged)
public:
    static inline const QString factoryName = QStringLiteral("wallet_create_seed");
    static void registerFactory(ViewModelFactories &factories);

    explicit WalletCreateSeedModel(std::shared_ptr<IWalletCreateRepository> repository, QObject *parent = nullptr);
    ~WalletCreateSeedModel() override;

    QStringList words() const { return m_words; }
    bool failed() const { return m_failed; }

    // Asks for a phrase the first time only.
    Q_INVOKABLE void generate();
    // The step closes: the phrase goes.
    Q_INVOKABLE void forget();

signals:
    void wordsChanged();

private:
    std::shared_ptr<IWalletCreateRepository> m_repository;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QStringList m_words;
    bool m_asked = false;
    bool m_failed = false;
};

} // namespace quelt::wallet
