#pragma once

#include <QString>

#include <stdexcept>

namespace quelt::walletcore::keystore {

// A keystore operation failed: wrong password, unknown key, rejected phrase.
// The message never holds secret material.
class KeyStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words are not a phrase of the kind asked for (a word off the list, a
// wrong checksum or count).
class InvalidPhraseError : public KeyStoreError {
public:
    InvalidPhraseError() : KeyStoreError("Invalid mnemonic phrase") {}
};

// The password does not open the stored key.
class InvalidPasswordError : public KeyStoreError {
public:
    InvalidPasswordError() : KeyStoreError("Invalid password") {}
};

// The phrase's key is stored already; `publicKey` names it (hex).
class KeyExistsError : public KeyStoreError {
public:
    explicit KeyExistsError(QString publicKey) : KeyStoreError("Key already exists"), m_publicKey(std::move(publicKey)) {}
    const QString &publicKey() const { return m_publicKey; }

private:
    QString m_publicKey;
};

// The keys could not be written to this computer's store; nothing changed.
class KeyStoreWriteError : public KeyStoreError {
public:
    KeyStoreWriteError() : KeyStoreError("Failed to save the keystore") {}
};

} // namespace quelt::walletcore::keystore
