/*
 * Defines what the security screen can ask for and be shown during the key bootstrap, as plain
 * value structs in two variants, and the component that turns the one into the other. Macros build
 * most of the structs by the fields they carry. Data needed across steps travels in these values:
 * a request state holds the auth request that the matching submit event brings back, and a success
 * state holds the key that a complete event returns. A new event needs a struct, a place in its
 * variant and a branch in onEvent, which does nothing for a type it does not test.
 */
#pragma once

#include "Bloc.h"
#include "ISecureBootstrapRepository.h"
#include "UiaRequest.h"
#include "UnionText.h"

#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quelt {

// Twelve groups of four ASCII letters or digits separated by single blanks,
// nothing before or after. Lower-case letters are accepted.
bool isValidRecoveryKey(const QString &text);

// A failure carried by an error state: its text, compared by value. A
// recovery key or a password never goes into it.
struct SecureBootstrapError {
    QString text;
    // The exception itself is not kept, so a handler that wants to rethrow has to hold on to the
    // pointer.
    static SecureBootstrapError of(const std::exception_ptr &failure);
    QString toString() const { return text; }
    // Two failures of different exception types are equal when their texts are.
    bool operator==(const SecureBootstrapError &) const = default;
};

// The pending auth request as printed: its first next stage, or null.
struct SecureBootstrapUiaRef {
    // Does not own the request: when that object is destroyed the pointer turns null, even inside
    // a state already emitted. Two refs whose requests are both gone therefore compare equal,
    // though they once pointed to different ones.
    QPointer<matrix::UiaRequest> request;
    QString toString() const;
    // Auth requests are equal by identity.
    bool operator==(const SecureBootstrapUiaRef &other) const { return request.data() == other.request.data(); }
};

// Events and states below leave every recovery key and password out of the
// printed form: `fields()` names only the other fields.

#define QUELT_SB_EVENT_NONE(Type, name)                                                                              \
    struct Type {                                                                                                    \
        static constexpr const char *unionName = "SecureBootstrapEvent";                                           \
        static constexpr const char *memberName = name;                                                            \
        bool operator==(const Type &) const = default;                                                             \
    };
// The key is the only field, so there is no fields() at all. Equality does look at the key: two
// unlock events with different keys differ but have the same names to print.
#define QUELT_SB_EVENT_KEY(Type, name)                                                                               \
    struct Type {                                                                                                    \
        static constexpr const char *unionName = "SecureBootstrapEvent";                                           \
        static constexpr const char *memberName = name;                                                            \
        QString recoveryKey;                                                                                        \
        bool operator==(const Type &) const = default;                                                             \
    };
// Events are filled by position, so the password comes first and the request second. The password
// counts for equality but is missing from fields(); a field added here has to be weighed for
// printing in the same way.
#define QUELT_SB_EVENT_PASSWORD(Type, name)                                                                          \
    struct Type {                                                                                                    \
        static constexpr const char *unionName = "SecureBootstrapEvent";                                           \
        static constexpr const char *memberName = name;                                                            \
        QString password;                                                                                           \
        SecureBootstrapUiaRef uiaRequest;                                                                           \
        QString fields() const { return FieldList().add("uiaRequest", uiaRequest); }                               \
        bool operator==(const Type &) const = default;                                                             \
    };
// For the SSO answers, which have no secret to carry: onEvent passes std::nullopt where the
// password would be, and that selects the SSO call in submit.
#define QUELT_SB_EVENT_UIA(Type, name)                                                                               \
    struct Type {                                                                                                    \
        static constexpr const char *unionName = "SecureBootstrapEvent";                                           \
        static constexpr const char *memberName = name;                                                            \
        SecureBootstrapUiaRef uiaRequest;                                                                           \
        QString fields() const { return FieldList().add("uiaRequest", uiaRequest); }                               \
        bool operator==(const Type &) const = default;                                                             \
    };

// The macro bodies end with their own semicolon, so none follows a use. The string is the member
// name as printed and is independent of the type's name, which is what onEvent tests.
QUELT_SB_EVENT_NONE(SecureBootstrapCheckEvent, "check")
QUELT_SB_EVENT_KEY(SecureBootstrapUnlockEvent, "unlock")
struct SecureBootstrapCreateEvent {
    // Written out because no event macro has a flag; the union name must be repeated exactly as
    // the macros spell it.
    static constexpr const char *unionName = "SecureBootstrapEvent";
    static constexpr const char *memberName = "create";
    // A default-built event asks for a fresh bootstrap. The value goes unchanged to the
    // repository's createRecoveryKey and is repeated in the start and start error states.
    bool createNewBootstrap = true;
    QString fields() const { return FieldList().add("createNewBootstrap", createNewBootstrap); }
    bool operator==(const SecureBootstrapCreateEvent &) const = default;
};
// Each submit event answers a request state: createRequestPassword is followed by
// createSubmitPassword, createRequestSso by createSubmitSso, with the request from that state. The
// plain complete event leads straight to the complete state; the saving one stores the key and,
// when that works, leads back to the success state. The recover events pair up in the same way.
QUELT_SB_EVENT_PASSWORD(SecureBootstrapCreateSubmitPasswordEvent, "createSubmitPassword")
QUELT_SB_EVENT_UIA(SecureBootstrapCreateSubmitSsoEvent, "createSubmitSso")
QUELT_SB_EVENT_KEY(SecureBootstrapCompleteCreateEvent, "completeCreate")
QUELT_SB_EVENT_KEY(SecureBootstrapCompleteCreateAndSaveEvent, "completeCreateAndSaveRecoveryKeyIntoLocalStorage")
QUELT_SB_EVENT_NONE(SecureBootstrapRecoverEvent, "recover")
QUELT_SB_EVENT_PASSWORD(SecureBootstrapRecoverSubmitPasswordEvent, "recoverSubmitPassword")
QUELT_SB_EVENT_UIA(SecureBootstrapRecoverSubmitSsoEvent, "recoverSubmitSso")
QUELT_SB_EVENT_KEY(SecureBootstrapCompleteRecoverEvent, "completeRecover")
QUELT_SB_EVENT_KEY(SecureBootstrapCompleteRecoverAndSaveEvent, "completeRecoverAndSaveRecoveryKeyIntoLocalStorage")

#undef QUELT_SB_EVENT_NONE
#undef QUELT_SB_EVENT_KEY
#undef QUELT_SB_EVENT_PASSWORD
#undef QUELT_SB_EVENT_UIA

using SecureBootstrapEvent =
    std::variant<SecureBootstrapCheckEvent, SecureBootstrapUnlockEvent, SecureBootstrapCreateEvent,
                 SecureBootstrapCreateSubmitPasswordEvent, SecureBootstrapCreateSubmitSsoEvent,
                 SecureBootstrapCompleteCreateEvent, SecureBootstrapCompleteCreateAndSaveEvent,
                 SecureBootstrapRecoverEvent, SecureBootstrapRecoverSubmitPasswordEvent,
                 SecureBootstrapRecoverSubmitSsoEvent, SecureBootstrapCompleteRecoverEvent,
                 SecureBootstrapCompleteRecoverAndSaveEvent>;

// Stands at the top of a state struct, before its fields. The defaulted comparison still covers
// fields declared after it, as it works on the finished class. `Type` must be the enclosing struct
// itself, or the comparison does not compile. With no constructor added, the structs stay
// aggregates that are filled by position.
#define QUELT_SB_STATE_HEAD(Type, name)                                                                              \
    static constexpr const char *unionName = "SecureBootstrapState";                                               \
    static constexpr const char *memberName = name;                                                                \
    bool operator==(const Type &) const = default;

// No fields.
#define QUELT_SB_STATE_NONE(Type, name)                                                                              \
    struct Type {                                                                                                    \
        QUELT_SB_STATE_HEAD(Type, name)                                                                              \
    };
// A recovery key only (not printed).
#define QUELT_SB_STATE_KEY(Type, name)                                                                               \
    struct Type {                                                                                                    \
        QUELT_SB_STATE_HEAD(Type, name)                                                                              \
        QString recoveryKey;                                                                                        \
    };
// A password only (not printed).
#define QUELT_SB_STATE_PASSWORD(Type, name)                                                                          \
    struct Type {                                                                                                    \
        QUELT_SB_STATE_HEAD(Type, name)                                                                              \
        QString password;                                                                                           \
    };
// The request sits inside a ref struct, hence the double braces where such a state is built, as in
// RequestSso{{request}}.
#define QUELT_SB_STATE_UIA(Type, name)                                                                               \
    struct Type {                                                                                                    \
        QUELT_SB_STATE_HEAD(Type, name)                                                                              \
        SecureBootstrapUiaRef uiaRequest;                                                                           \
        QString fields() const { return FieldList().add("uiaRequest", uiaRequest); }                               \
    };
// The error text is printed in full through fields(), so whatever goes into it must be fit for a
// log.
#define QUELT_SB_STATE_ERROR(Type, name)                                                                             \
    struct Type {                                                                                                    \
        QUELT_SB_STATE_HEAD(Type, name)                                                                              \
        SecureBootstrapError error;                                                                                 \
        QString fields() const { return FieldList().add("error", error); }                                         \
    };
// Filled as key, then error. The key stays in the state so that a failed unlock or save does not
// lose it, but only the error is listed for printing.
#define QUELT_SB_STATE_KEY_ERROR(Type, name)                                                                         \
    struct Type {                                                                                                    \
        QUELT_SB_STATE_HEAD(Type, name)                                                                              \
        QString recoveryKey;                                                                                        \
        SecureBootstrapError error;                                                                                 \
        QString fields() const { return FieldList().add("error", error); }                                         \
    };
// The flag separates two visits to one state: false when the key has just been made, true after
// save has stored it on this device. A state built from a key alone counts as not saved.
#define QUELT_SB_STATE_KEY_SAVED(Type, name)                                                                         \
    struct Type {                                                                                                    \
        QUELT_SB_STATE_HEAD(Type, name)                                                                              \
        QString recoveryKey;                                                                                        \
        bool savedToStorage = false;                                                                                \
        QString fields() const { return FieldList().add("savedToStorage", savedToStorage); }                       \
    };

// The first type in the variant, so a default-built SecureBootstrapState is this one. The init
// error covers both an exception during check and a bootstrap step that check does not expect.
QUELT_SB_STATE_NONE(InitialSecureBootstrapState, "initial")
QUELT_SB_STATE_ERROR(InitErrorStoredSecureBootstrapState, "initError")
struct RecoveryKeyExistsSecureBootstrapState {
    // Has no fields(), so a state with a stored key and one without print alike, yet they compare
    // as different. An empty key does not mean the account has none, only that this device does
    // not keep it.
    QUELT_SB_STATE_HEAD(RecoveryKeyExistsSecureBootstrapState, "recoveryKeyExists")
    // The key kept on this device, when one is.
    std::optional<QString> recoveryKey;
};
struct RecoveryKeyNotExistsSecureBootstrapState {
    // Emitted by check when the bootstrap asks for new storage and the server holds no keys for
    // the account; if it held some, the state above would be sent instead.
    QUELT_SB_STATE_HEAD(RecoveryKeyNotExistsSecureBootstrapState, "recoveryKeyNotExists")
    bool createNewBootstrap = true;
    QString fields() const { return FieldList().add("createNewBootstrap", createNewBootstrap); }
};
// An unlock emits the process state and then exactly one of the other two, unless the component is
// gone by then. All three carry the key as entered.
QUELT_SB_STATE_KEY(UnlockProcessSecureBootstrapState, "unlockProcess")
QUELT_SB_STATE_KEY_ERROR(UnlockErrorSecureBootstrapState, "unlockError")
QUELT_SB_STATE_KEY(UnlockCompleteSecureBootstrapState, "unlockComplete")
struct CreateStartProcessSecureBootstrapState {
    // Repeats the flag of the create event, so the screen can tell which kind of creation is
    // running without remembering it.
    QUELT_SB_STATE_HEAD(CreateStartProcessSecureBootstrapState, "createStartProcess")
    bool createNewBootstrap = true;
    QString fields() const { return FieldList().add("createNewBootstrap", createNewBootstrap); }
};
struct CreateStartErrorSecureBootstrapState {
    // Covers a creation that failed before any submit: the repository threw, preparing SSO failed,
    // or the answer held neither a key nor a request. The flag is kept so that a retry can send
    // the same event.
    QUELT_SB_STATE_HEAD(CreateStartErrorSecureBootstrapState, "createStartError")
    bool createNewBootstrap = true;
    SecureBootstrapError error;
    QString fields() const
    {
        return FieldList().add("createNewBootstrap", createNewBootstrap).add("error", error);
    }
};
// After the start, creation goes through a request state, a process state and then invalid
// password, error or success. The complete process and complete error states belong to saving the
// key. The complete success state comes from the plain complete event, where nothing is stored.
// The recover states below follow the same order, and the flow structs in the source file pair the
// two sets.
QUELT_SB_STATE_UIA(CreateRequestPasswordSecureBootstrapState, "createRequestPassword")
QUELT_SB_STATE_UIA(CreateRequestSsoSecureBootstrapState, "createRequestSso")
QUELT_SB_STATE_PASSWORD(CreateProcessSecureBootstrapState, "createProcess")
QUELT_SB_STATE_UIA(CreateProcessSsoSecureBootstrapState, "createProcessSso")
QUELT_SB_STATE_UIA(CreateInvalidPasswordErrorSecureBootstrapState, "createInvalidPasswordError")
QUELT_SB_STATE_ERROR(CreateErrorSecureBootstrapState, "createError")
QUELT_SB_STATE_KEY_SAVED(CreateSuccessSecureBootstrapState, "createSuccess")
QUELT_SB_STATE_KEY(CreateCompleteProcessSecureBootstrapState, "createCompleteProcess")
QUELT_SB_STATE_KEY_ERROR(CreateCompleteErrorSecureBootstrapState, "createCompleteError")
QUELT_SB_STATE_KEY(CreateCompleteSuccessSecureBootstrapState, "createCompleteSuccess")
QUELT_SB_STATE_NONE(RecoverStartProcessSecureBootstrapState, "recoverStartProcess")
QUELT_SB_STATE_ERROR(RecoverStartErrorProcessSecureBootstrapState, "recoverStartError")
QUELT_SB_STATE_UIA(RecoverRequestPasswordSecureBootstrapState, "recoverRequestPassword")
QUELT_SB_STATE_UIA(RecoverRequestSsoSecureBootstrapState, "recoverRequestSso")
QUELT_SB_STATE_PASSWORD(RecoverProcessSecureBootstrapState, "recoverProcess")
QUELT_SB_STATE_UIA(RecoverProcessSsoSecureBootstrapState, "recoverProcessSso")
QUELT_SB_STATE_UIA(RecoverInvalidPasswordErrorSecureBootstrapState, "recoverInvalidPasswordError")
struct RecoverErrorSecureBootstrapState {
    // Written out because its error is optional: it is empty when the recovery call returned no
    // key without throwing. The create flow uses a fixed text for that case.
    QUELT_SB_STATE_HEAD(RecoverErrorSecureBootstrapState, "recoverError")
    std::optional<SecureBootstrapError> error;
    QString fields() const { return FieldList().add("error", error); }
};
// As in the create flow, submit emits the success state with false and save emits it again with
// true.
QUELT_SB_STATE_KEY_SAVED(RecoverSuccessSecureBootstrapState, "recoverSuccess")
QUELT_SB_STATE_KEY(RecoverCompleteProcessSecureBootstrapState, "recoverCompleteProcess")
QUELT_SB_STATE_KEY_ERROR(RecoverCompleteErrorSecureBootstrapState, "recoverCompleteError")
QUELT_SB_STATE_KEY(RecoverCompleteSuccessSecureBootstrapState, "recoverCompleteSuccess")

#undef QUELT_SB_STATE_NONE
#undef QUELT_SB_STATE_KEY
#undef QUELT_SB_STATE_PASSWORD
#undef QUELT_SB_STATE_UIA
#undef QUELT_SB_STATE_ERROR
#undef QUELT_SB_STATE_KEY_ERROR
#undef QUELT_SB_STATE_KEY_SAVED
#undef QUELT_SB_STATE_HEAD

using SecureBootstrapState = std::variant<
    InitialSecureBootstrapState, InitErrorStoredSecureBootstrapState, RecoveryKeyExistsSecureBootstrapState,
    RecoveryKeyNotExistsSecureBootstrapState, UnlockProcessSecureBootstrapState, UnlockErrorSecureBootstrapState,
    UnlockCompleteSecureBootstrapState, CreateStartProcessSecureBootstrapState, CreateStartErrorSecureBootstrapState,
    CreateRequestPasswordSecureBootstrapState, CreateRequestSsoSecureBootstrapState, CreateProcessSecureBootstrapState,
    CreateProcessSsoSecureBootstrapState, CreateInvalidPasswordErrorSecureBootstrapState,
    CreateErrorSecureBootstrapState, CreateSuccessSecureBootstrapState, CreateCompleteProcessSecureBootstrapState,
    CreateCompleteErrorSecureBootstrapState, CreateCompleteSuccessSecureBootstrapState,
    RecoverStartProcessSecureBootstrapState, RecoverStartErrorProcessSecureBootstrapState,
    RecoverRequestPasswordSecureBootstrapState, RecoverRequestSsoSecureBootstrapState,
    RecoverProcessSecureBootstrapState, RecoverProcessSsoSecureBootstrapState,
    RecoverInvalidPasswordErrorSecureBootstrapState, RecoverErrorSecureBootstrapState,
    RecoverSuccessSecureBootstrapState, RecoverCompleteProcessSecureBootstrapState,
    RecoverCompleteErrorSecureBootstrapState, RecoverCompleteSuccessSecureBootstrapState>;

// Turns the key bootstrap of one account into the states the security
// screen shows: finding out whether the account has a recovery key,
// unlocking old messages with it, creating a first key, replacing a lost
// one, and keeping a shown key on this device. Every event is handled as
// it arrives, also while an earlier one still waits on the repository.
// Unexpected failures are passed on after their error state.
class SecureBootstrapBLoC final : public Bloc<SecureBootstrapEvent, SecureBootstrapState> {
    Q_OBJECT
public:
    // Shares the repository: a running handler holds its own reference, so the repository can
    // outlive this component until that call ends.
    explicit SecureBootstrapBLoC(std::shared_ptr<ISecureBootstrapRepository> repository, QObject *parent = nullptr);
    ~SecureBootstrapBLoC() override;

protected:
    // As events do not wait for each other, states of two handlers can interleave: a check that
    // ends during an unlock puts its result after unlockProcess, and the unlock result follows
    // later.
    QCoro::Task<> onEvent(SecureBootstrapEvent event) override;

private:
    // Maps the loaded step to a state: the wipe question gives recoveryKeyExists, the new storage
    // question gives recoveryKeyExists or recoveryKeyNotExists depending on accountHasKeys, and
    // other steps give initError.
    QCoro::Task<> check();
    // Takes the key by value, as the coroutine goes on after the caller's string may be gone. The
    // same holds for the key in save.
    QCoro::Task<> unlock(QString recoveryKey);
    // Ends at a request state, at success when the server asked for nothing, or at the start
    // error.
    QCoro::Task<> create(bool createNewBootstrap);
    // Ends at a request state or the start error, not at a key; the submit that follows brings the
    // key.
    QCoro::Task<> recover();
    // The steps creating a first key and recovering a lost one share; `Flow`
    // names the states and calls of each.
    template <typename Flow>
    QCoro::Task<> askForAuth(std::shared_ptr<ISecureBootstrapRepository> repository,
                             QPointer<matrix::UiaRequest> request);
    // The password selects the way: set means the password call, std::nullopt the SSO call. A
    // wrong password gets its own state with the same request; every failure seen while the
    // component lives is rethrown.
    template <typename Flow>
    QCoro::Task<> submit(std::optional<QString> password, QPointer<matrix::UiaRequest> request);
    // Unlike submit, reports a failed store only through the complete error state, without
    // rethrowing.
    template <typename Flow>
    QCoro::Task<> save(QString recoveryKey);

    // The only field this class adds. Each handler copies it at its start and uses the copy from
    // then on, since the component may be destroyed during a wait.
    std::shared_ptr<ISecureBootstrapRepository> m_repository;
};

} // namespace quelt
