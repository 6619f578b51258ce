#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt {

class Clock;
class ILoginWalletRepository;
class LoginWalletBLoC;

// Seed-phrase sign-in: the phrase page, the new-password page, then
// full-page progress, success or error.
class LoginWalletViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its view-model factory")
    // "init", "seed", "password", "process", "success" or "error".
    Q_PROPERTY(QString page READ page NOTIFY stateChanged)
    // The phrase is being checked.
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY stateChanged)
    // The error type of the error page ("web3Error", "limitExceeded", "unknown", …).
    Q_PROPERTY(QString errorType READ errorType NOTIFY stateChanged)
    // The wait of a rate limit, in whole seconds.
    Q_PROPERTY(int limitSeconds READ limitSeconds NOTIFY stateChanged)
public:
    static inline const QString factoryName = QStringLiteral("login_wallet");

    using RepositoryFactory = std::function<std::shared_ptr<ILoginWalletRepository>(const QString &server)>;

    LoginWalletViewModel(RepositoryFactory makeRepository, Clock &clock, QObject *parent = nullptr);
    ~LoginWalletViewModel() override;

    // Starts the wallet layer for sign-in on the server given by its address text.
    Q_INVOKABLE void open(const QString &server);
    // Checks the typed phrase: twelve words of the word list, else the
    // error sheet ("invalidSeed") without any request.
    Q_INVOKABLE void submitSeed(const QString &phraseText);
    // The clipboard's phrase when it holds exactly twelve valid words after
    // collapsing white space; else an empty text.
    Q_INVOKABLE QString clipboardPhrase() const;
    // An empty text when the new password was taken, else the key of the
    // error text to show ("login_wallet_password_required" or
    // "login_wallet_password_match").
    Q_INVOKABLE QString submitPassword(const QString &password, const QString &confirmation);

    QString page() const;
    bool isProcessing() const;
    QString errorType() const;
    int limitSeconds() const;

    // Twelve words, each in the word list.
    static bool isTwelveWordPhrase(const QStringList &words);

signals:
    void stateChanged();
    // The phrase was refused: the error sheet shows the type's message.
    void seedRefused(const QString &errorType, int limitSeconds);

private:
    void onState();

    RepositoryFactory m_makeRepository;
    Clock &m_clock;
    std::unique_ptr<LoginWalletBLoC> m_bloc;
};

} // namespace quelt
