/*
 * Stands in for the wallet core in tests: it computes no wallet results, but logs arguments as
 * JSON and gives back what the test scripted. The usual path is call() or callWithoutAnswer(),
 * which write the log and let step() run a hook, throw a queued failure or pick an answer, in that
 * order. Handles name entries in an object table; methods that take one check it with
 * requireLive() first, so a handle that is already dead is refused without a log entry. Subscribe
 * methods park their callbacks in the table, where fire() finds them, and an entry lives until
 * release().
 */
#include "FakeKestromCore.h"

#include <transport/OneShot.h>

#include <coroutine>
#include <stdexcept>

namespace quelt::kestrom::test {

using walletcore::NotSupported;
using walletcore::WalletCoreError;

namespace {

using Json = FakeKestromCore::Json;

Json text(const QString &value) { return value.toStdString(); }
// Logs the address in the form it was given, while the object table keeps the raw form; a test
// that compares the two has to allow for that.
Json text(const Address &address) { return address.address().toStdString(); }
// An absent value is logged as null under its key rather than left out, so it can be told from an
// empty string, which stays "".
Json text(const std::optional<std::string> &value) { return value ? Json(*value) : Json(nullptr); }
Json text(const std::optional<Address> &value) { return value ? text(*value) : Json(nullptr); }
// Amounts are logged as strings, not JSON numbers, so a test compares with "1000" and not 1000.
Json text(const std::optional<BigInt> &value) { return value ? Json(value->toString()) : Json(nullptr); }
// Kind and id together identify the handle in the log, so a test can check which of several
// wallets or messages a call was made on.
Json handleJson(CoreHandle handle) { return Json{{"kind", handleKindName(handle.kind)}, {"id", handle.id}}; }

// Turns a parse error into a logic_error that names the method, so a badly scripted answer can be
// traced to its script. Valid JSON of the wrong shape passes here and fails later, in the at() and
// get() calls of the caller, with the JSON library's own exceptions.
Json parsed(const std::string &answer, const std::string &method)
{
    try {
        return Json::parse(answer);
    } catch (const std::exception &) {
        throw std::logic_error("FakeKestromCore: the answer of " + method + " is not JSON");
    }
}

// Works on the raw text: exactly null means no value, and anything else is handed on as it stands.
// answer("getCodeSalt", nullptr) gives nullopt; answerText("getCodeSalt", "abc") gives abc;
// answer("getCodeSalt", "abc") gives "abc" with the quotes still on it.
std::optional<std::string> optionalText(const std::string &answer)
{
    return answer == "null" ? std::nullopt : std::optional(answer);
}

// Expects a JSON array of two strings, such as ["boc", "hash"]. A shorter array or a null element
// throws; elements past the second are ignored.
std::pair<std::string, std::string> pairOf(const std::string &answer, const std::string &method)
{
    const Json j = parsed(answer, method);
    return {j.at(0).get<std::string>(), j.at(1).get<std::string>()};
}

// The counterpart of optionalText() for an element already parsed: here the quotes are gone, and a
// JSON null, not the text null, means no value.
std::optional<std::string> optionalString(const Json &j)
{
    return j.is_null() ? std::nullopt : std::optional(j.get<std::string>());
}

SignedMessage signedOf(const std::string &answer, const std::string &method)
{
    return SignedMessage::fromJson(parsed(answer, method));
}

Json signedJson(const SignedMessage &message) { return message.toJson(); }

} // namespace

FakeKestromCore::~FakeKestromCore()
{
    // Unreleased objects are left allocated on purpose (see the header).
}

// --- Script and log --------------------------------------------------------

void FakeKestromCore::answer(const std::string &method, const Json &value) { answerText(method, value.dump()); }

// Appends to the method's queue and keeps the text byte for byte. Methods that return call()'s
// result unparsed need this for plain strings, since answer() stores the JSON form with its
// quotes.
void FakeKestromCore::answerText(const std::string &method, std::string text)
{
    script_[method].push_back({Step::Kind::Answer, std::move(text)});
}

void FakeKestromCore::answerInstead(const std::string &method, const Json &value)
{
    // The last answer of a queue is never used up, so a plain answer() behind it would first let
    // the old one out once more: with A queued, adding B gives A, then B. Erasing first makes B
    // the very next answer. Queued failures and hooks stay as they are.
    script_.erase(method);
    answer(method, value);
}

void FakeKestromCore::answerTextInstead(const std::string &method, std::string text)
{
    script_.erase(method);
    answerText(method, std::move(text));
}

void FakeKestromCore::fail(const std::string &method, std::string message)
{
    // Failures have a queue apart from the answers. With answer A scripted, one fail() makes the
    // next call throw and the one after it return A; the failing call uses up no answer.
    failures_[method].push_back({Step::Kind::Fail, std::move(message)});
}

void FakeKestromCore::failNotSupported(const std::string &method, std::string subject)
{
    // Shares the queue with fail(), so the two kinds are thrown in the order they were added. The
    // text is handed to NotSupported as its argument.
    failures_[method].push_back({Step::Kind::NotSupported, std::move(subject)});
}

std::vector<std::string> FakeKestromCore::callNames() const
{
    // Lists the calls in the order they were logged, repeats included, and also those that went on
    // to throw from step().
    std::vector<std::string> names;
    for (const auto &c : calls_)
        names.push_back(c.method);
    return names;
}

std::size_t FakeKestromCore::count(const std::string &method) const
{
    std::size_t n = 0;
    for (const auto &c : calls_)
        n += c.method == method;
    return n;
}

const FakeKestromCore::Call *FakeKestromCore::lastCall(const std::string &method) const
{
    // Searches from the newest entry back. The result points into the log itself and is no copy,
    // so it must not be kept beyond the fake; nullptr means the method was not logged.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
        if (it->method == method)
            return &*it;
    return nullptr;
}

std::string FakeKestromCore::call(const std::string &method, Json args)
{
    // Logged before step(), so a call that throws, or finds no answer, can still be seen in the
    // log. A hook that calls the fake again adds its entries after this one.
    calls_.push_back({method, std::move(args)});
    auto answer = step(method);
    if (!answer)
        throw WalletCoreError("FakeKestromCore: no answer scripted for " + method);
    return *answer;
}

void FakeKestromCore::callWithoutAnswer(const std::string &method, Json args)
{
    // For methods that return a new handle or nothing. Hooks and failures work as in call(), but a
    // missing answer is no error. If an answer was scripted all the same, step() takes it from the
    // queue and it is dropped here.
    calls_.push_back({method, std::move(args)});
    (void)step(method);
}

void FakeKestromCore::whenCalled(const std::string &method, std::function<void()> action)
{
    // Hooks are used up one per call, in the order added: two actions for "refresh" run on the
    // first and the second refresh, and the third runs none.
    hooks_[method].push_back(std::move(action));
}

// The order matters: the hook runs first, so it can still queue a failure or an answer for the
// very call that triggered it. A failure then goes before any answer. Returns nullopt when nothing
// is scripted, and leaves it to the caller whether that is an error.
std::optional<std::string> FakeKestromCore::step(const std::string &method)
{
    if (auto hook = hooks_.find(method); hook != hooks_.end() && !hook->second.empty()) {
        // Moved out and popped before it runs, so an action that calls the same method again does
        // not start itself a second time, and one that adds further hooks does not disturb the one
        // running.
        const auto action = std::move(hook->second.front());
        hook->second.pop_front();
        action();
    }
    if (auto failing = failures_.find(method); failing != failures_.end() && !failing->second.empty()) {
        // A copy, since pop_front() destroys the queued step while its text is still needed for
        // the exception.
        const Step failure = failing->second.front();
        failing->second.pop_front();
        if (failure.kind == Step::Kind::NotSupported)
            throw NotSupported(failure.text);
        throw WalletCoreError(failure.text);
    }
    auto it = script_.find(method);
    if (it == script_.end() || it->second.empty())
        return std::nullopt;
    auto &answers = it->second;
    std::string answer = answers.front().text;
    // The last answer stays and repeats: with A and B queued, calls give A, B, B and so on. A test
    // that needs a single answer for many calls therefore scripts it once.
    if (answers.size() > 1)
        answers.pop_front();
    return answer;
}

// --- Objects -----------------------------------------------------------------

CoreHandle FakeKestromCore::make(HandleKind kind)
{
    // Ids count up and are not given out again after a release, so an old handle cannot come to
    // mean a newer object.
    const CoreHandle handle{kind, nextId_++};
    // The table holds a raw pointer. The object stays at its address while the table changes, and
    // release() is what deletes it.
    objects_.emplace(handle.id, new Object{kind, {}, {}, {}, {}});
    return handle;
}

// Needs no script and writes no log entry, so tests can set up a transport without shifting the
// calls they count.
CoreHandle FakeKestromCore::makeTransport() { return make(HandleKind::transport); }

void FakeKestromCore::walletKeyAddress(const PublicKey &publicKey, const Address &address)
{
    // Read by subscribeTonWallet() when it creates the wallet, so it has to be set before that
    // point; wallets that exist already keep what they have. A second address for the same key
    // replaces the first.
    keyAddresses_[publicKey.publicKey().toStdString()] = address.toRaw().toStdString();
}

// Affects subscriptions that reach the gate from now on. Turning it off does not wake those
// already waiting; that takes releaseSubscriptions().
void FakeKestromCore::holdSubscriptions(bool hold) { holding_ = hold; }

void FakeKestromCore::releaseSubscriptions()
{
    // The list is taken out first, because a completed gate may resume a subscriber that
    // subscribes again and adds to held_ while this loop runs. Such a newcomer waits for the next
    // release, as holding_ is not changed here.
    auto held = std::move(held_);
    held_.clear();
    for (const auto &gate : held)
        gate->complete(true);
}

QCoro::Task<void> FakeKestromCore::waitWhileHeld()
{
    // The flag is read once, on arrival. A subscriber that finds it off goes straight through, and
    // one that finds it on waits for its gate even if the flag is cleared later.
    if (!holding_)
        co_return;
    auto gate = walletcore::transport::OneShot<bool>::make();
    // The gate is listed before the wait starts, so that releaseSubscriptions() can find it.
    held_.push_back(gate);
    co_await walletcore::transport::OneShot<bool>::wait(gate);
}

bool FakeKestromCore::isLive(CoreHandle handle) const
{
    const auto it = objects_.find(handle.id);
    // The kind must match as well as the id: a handle with a live id but another kind does not
    // count as live.
    return it != objects_.end() && it->second->kind == handle.kind;
}

// Tests the kind first, then whether the object still exists. Both cases throw CoreReleasedError
// and differ in the message: a live transport passed to estimateFees() gives "Not a handle of this
// kind", a released wallet gives "Use of a released".
void FakeKestromCore::requireLive(CoreHandle handle, std::initializer_list<HandleKind> kinds) const
{
    bool kindOk = false;
    for (const HandleKind kind : kinds)
        kindOk = kindOk || kind == handle.kind;
    if (!kindOk)
        throw CoreReleasedError(std::string("Not a handle of this kind: ") + handleKindName(handle.kind));
    if (!isLive(handle))
        throw CoreReleasedError(std::string("Use of a released ") + handleKindName(handle.kind));
}

// Lookup for handles that should be live by now, so a miss is a logic_error and not the
// CoreReleasedError of requireLive(). The reference holds until release() deletes the object.
FakeKestromCore::Object &FakeKestromCore::object(CoreHandle handle)
{
    const auto it = objects_.find(handle.id);
    if (it == objects_.end() || it->second->kind != handle.kind)
        throw std::logic_error("FakeKestromCore: no live object for this handle");
    return *it->second;
}

void FakeKestromCore::release(CoreHandle handle) noexcept
{
    const auto it = objects_.find(handle.id);
    // An unknown id, a second release or the wrong kind is ignored without an error, and releases_
    // then stays the same. The count is thus of objects really deleted, not of calls made.
    if (it == objects_.end() || it->second->kind != handle.kind)
        return;
    delete it->second;
    objects_.erase(it);
    ++releases_;
}

// Plays the part of a core event: finds the callback by name and runs it at once on the caller's
// thread, with the JSON text unchanged. Neither the log nor the scripts are touched.
void FakeKestromCore::fire(CoreHandle subscription, const std::string &callback, const std::string &json)
{
    Object &target = object(subscription);
    // Names that belong to one callback group. The lookup does not check the kind, so
    // "onBalanceChanged" on a contract finds a slot that no subscribe call filled.
    const std::map<std::string, CoreCallback *> callbacks{
        {"onCustodiansChanged", &target.tonWallet.onCustodiansChanged},
        {"onDetailsChanged", &target.tonWallet.onDetailsChanged},
        {"onUnconfirmedTransactionsChanged", &target.tonWallet.onUnconfirmedTransactionsChanged},
        {"onBalanceChanged", &target.tokenWallet.onBalanceChanged},
    };
    CoreCallback *chosen = nullptr;
    if (const auto it = callbacks.find(callback); it != callbacks.end())
        chosen = it->second;
    const bool tonWallet = target.kind == HandleKind::tonWallet;
    const bool token = target.kind == HandleKind::tokenWallet || target.kind == HandleKind::jettonWallet;
    // These names occur in several groups, so the kind of the object decides. The first three know
    // TON wallet or else contract; onTransactionsFound has a third branch, shared by token and
    // jetton wallets, whose callbacks sit in the same tokenWallet slot.
    if (callback == "onMessageExpired")
        chosen = tonWallet ? &target.tonWallet.onMessageExpired : &target.contract.onMessageExpired;
    else if (callback == "onMessageSent")
        chosen = tonWallet ? &target.tonWallet.onMessageSent : &target.contract.onMessageSent;
    else if (callback == "onStateChanged")
        chosen = tonWallet ? &target.tonWallet.onStateChanged : &target.contract.onStateChanged;
    else if (callback == "onTransactionsFound")
        chosen = tonWallet ? &target.tonWallet.onTransactionsFound
                 : token   ? &target.tokenWallet.onTransactionsFound
                           : &target.contract.onTransactionsFound;
    // A name that matches nothing is a mistake in the test and throws; a known callback that was
    // left unset is skipped in silence.
    if (!chosen)
        throw std::logic_error("FakeKestromCore: no callback " + callback);
    if (*chosen)
        (*chosen)(json);
}

// --- Utilities ---------------------------------------------------------------

bool FakeKestromCore::checkAddress(const std::string &address)
{
    // Compares the text, so answer("checkAddress", true) gives true, while any other answer, 1 or
    // malformed text included, gives false and no error. checkPublicKey() and verifySignature()
    // read their answers the same way.
    return call("checkAddress", {{"address", address}}) == "true";
}

std::string FakeKestromCore::repackAddress(const std::string &address)
{
    // The answer is parsed, so it must be a quoted JSON string, as answer() makes it. The same
    // text without quotes through answerText() is not JSON and throws.
    return parsed(call("repackAddress", {{"address", address}}), "repackAddress").get<std::string>();
}

bool FakeKestromCore::checkPublicKey(const std::string &publicKey)
{
    return call("checkPublicKey", {{"publicKey", publicKey}}) == "true";
}

Address FakeKestromCore::computeTonWalletAddress(const PublicKey &publicKey, const WalletType &walletType,
                                                 int workchain)
{
    const auto answer = call("computeTonWalletAddress", {{"publicKey", text(publicKey.publicKey())},
                                                         {"walletType", walletType.toJson()},
                                                         {"workchain", workchain}});
    return Address::fromJson(parsed(answer, "computeTonWalletAddress"));
}

std::array<std::string, 3> FakeKestromCore::getExpectedAddress(const std::string &tvc, const std::string &abi,
                                                               int workchain, const std::optional<PublicKey> &publicKey,
                                                               const std::string &initData)
{
    // The answer is an array of three strings, none of them null. An absent public key is logged
    // as null.
    const Json j = parsed(call("getExpectedAddress",
                               {{"tvc", tvc},
                                {"abi", abi},
                                {"workchain", workchain},
                                {"publicKey", publicKey ? text(publicKey->publicKey()) : Json(nullptr)},
                                {"initData", initData}}),
                          "getExpectedAddress");
    return {j.at(0).get<std::string>(), j.at(1).get<std::string>(), j.at(2).get<std::string>()};
}

// Returned unparsed, unlike repackAddress(): script it with answerText(), or the hash comes back
// with quotes around it.
std::string FakeKestromCore::getBocHash(const std::string &boc) { return call("getBocHash", {{"boc", boc}}); }

std::pair<std::string, std::string> FakeKestromCore::packIntoCell(const std::string &params, const std::string &tokens,
                                                                  const std::optional<std::string> &abiVersion)
{
    return pairOf(call("packIntoCell", {{"params", params}, {"tokens", tokens}, {"abiVersion", text(abiVersion)}}),
                  "packIntoCell");
}

std::string FakeKestromCore::unpackFromCell(const std::string &params, const std::string &boc, bool allowPartial,
                                            const std::optional<std::string> &abiVersion)
{
    // The scripted text goes to the caller as it is. It is not checked to be JSON here, so a
    // broken script shows up only where the caller parses it.
    return call("unpackFromCell",
                {{"params", params}, {"boc", boc}, {"allowPartial", allowPartial}, {"abiVersion", text(abiVersion)}});
}

std::pair<std::string, std::string> FakeKestromCore::mergeTvc(const std::string &code, const std::string &data)
{
    return pairOf(call("mergeTvc", {{"code", code}, {"data", data}}), "mergeTvc");
}

std::pair<std::string, std::string> FakeKestromCore::codeToTvc(const std::string &code)
{
    return pairOf(call("codeToTvc", {{"code", code}}), "codeToTvc");
}

std::pair<std::optional<std::string>, std::optional<std::string>> FakeKestromCore::splitTvc(const std::string &tvc)
{
    // Either half may be null: ["code", null] gives the first string and nullopt for the second.
    // Both places must be there, because at() throws on a short array.
    const Json j = parsed(call("splitTvc", {{"tvc", tvc}}), "splitTvc");
    return {optionalString(j.at(0)), optionalString(j.at(1))};
}

std::string FakeKestromCore::extractPublicKey(const std::string &account)
{
    return call("extractPublicKey", {{"account", account}});
}

std::optional<std::string> FakeKestromCore::parseFullAccountBoc(const std::string &account)
{
    return optionalText(call("parseFullAccountBoc", {{"account", account}}));
}

std::pair<std::string, std::string> FakeKestromCore::setCodeSalt(const std::string &code, const std::string &salt)
{
    return pairOf(call("setCodeSalt", {{"code", code}, {"salt", salt}}), "setCodeSalt");
}

std::optional<std::string> FakeKestromCore::getCodeSalt(const std::string &code)
{
    return optionalText(call("getCodeSalt", {{"code", code}}));
}

std::pair<std::optional<std::string>, std::string> FakeKestromCore::unpackInitData(const std::string &abi,
                                                                                   const std::string &data)
{
    // Only the first element may be null, for data without a public key; a null in second place
    // throws.
    const Json j = parsed(call("unpackInitData", {{"abi", abi}, {"data", data}}), "unpackInitData");
    return {optionalString(j.at(0)), j.at(1).get<std::string>()};
}

std::optional<std::string> FakeKestromCore::unpackContractFields(const std::string &abi, const std::string &account)
{
    return optionalText(call("unpackContractFields", {{"abi", abi}, {"account", account}}));
}

void FakeKestromCore::updateClockOffset(std::int64_t offsetMs)
{
    // The offset goes into the log and changes nothing else in the fake, so a test checks it
    // there.
    callWithoutAnswer("updateClockOffset", {{"offsetMs", offsetMs}});
}

// --- Keys and phrases --------------------------------------------------------

bool FakeKestromCore::verifySignature(const PublicKey &publicKey, const std::string &dataHash,
                                      const std::string &signature, std::optional<std::int32_t> signatureId)
{
    // No signature is checked: the result is the scripted one, whatever the key and the hash are.
    return call("verifySignature", {{"publicKey", text(publicKey.publicKey())},
                                    {"dataHash", dataHash},
                                    {"signature", signature},
                                    {"signatureId", signatureId ? Json(*signatureId) : Json(nullptr)}})
           == "true";
}

QStringList FakeKestromCore::getHints(const QString &prefix)
{
    // Expects an array of strings and keeps its order; an empty array gives an empty list.
    QStringList hints;
    for (const auto &word : parsed(call("getHints", {{"prefix", text(prefix)}}), "getHints"))
        hints << QString::fromStdString(word.get<std::string>());
    return hints;
}

// Answers {"words": [...], "public": hex, "secret": hex}; the phrase and the
// type are not logged.
QCoro::Task<Mnemonic::GeneratedKey> FakeKestromCore::generateKey(MnemonicType)
{
    const Json j = parsed(call("generateKey", Json::object()), "generateKey");
    Mnemonic::GeneratedKey key;
    for (const auto &word : j.at("words"))
        key.words << QString::fromStdString(word.get<std::string>());
    key.keypair.publicKey = QString::fromStdString(j.at("public").get<std::string>());
    key.keypair.secret = QString::fromStdString(j.at("secret").get<std::string>());
    co_return key;
}

QCoro::Task<Keypair> FakeKestromCore::deriveFromPhrase(QString, MnemonicType)
{
    // Answers {"public": hex, "secret": hex}. The phrase and type parameters have no names and the
    // logged arguments are an empty object, so a test can see that the call was made but not with
    // what.
    const Json j = parsed(call("deriveFromPhrase", Json::object()), "deriveFromPhrase");
    co_return Keypair{QString::fromStdString(j.at("public").get<std::string>()),
                      QString::fromStdString(j.at("secret").get<std::string>())};
}

// --- ABI and messages --------------------------------------------------------

std::string FakeKestromCore::encodeInternalInput(const std::string &abi, const std::string &method,
                                                 const std::string &input)
{
    return call("encodeInternalInput", {{"abi", abi}, {"method", method}, {"input", input}});
}

std::string FakeKestromCore::encodeInternalMessage(const std::optional<Address> &source, const Address &destination,
                                                   bool bounce, std::optional<bool> bounced,
                                                   const std::optional<std::string> &stateInit,
                                                   const std::optional<std::string> &body, const BigInt &amount)
{
    // bounced has three states in the log, true, false and null for not given, while bounce is a
    // plain bool.
    return call("encodeInternalMessage", {{"source", text(source)},
                                          {"destination", text(destination)},
                                          {"bounce", bounce},
                                          {"bounced", bounced ? Json(*bounced) : Json(nullptr)},
                                          {"stateInit", text(stateInit)},
                                          {"body", text(body)},
                                          {"amount", amount.toString()}});
}

std::optional<std::string> FakeKestromCore::decodeInput(const std::string &body, const std::string &abi,
                                                        const std::string &method, bool internal)
{
    // A scripted null gives nullopt; other text is returned unparsed. The other decode methods
    // that return an optional, and parseKnownPayload(), do the same.
    return optionalText(
        call("decodeInput", {{"body", body}, {"abi", abi}, {"method", method}, {"internal", internal}}));
}

std::optional<std::string> FakeKestromCore::decodeOutput(const std::string &body, const std::string &abi,
                                                         const std::string &method)
{
    return optionalText(call("decodeOutput", {{"body", body}, {"abi", abi}, {"method", method}}));
}

std::optional<std::string> FakeKestromCore::decodeEvent(const std::string &body, const std::string &abi,
                                                        const std::string &event)
{
    return optionalText(call("decodeEvent", {{"body", body}, {"abi", abi}, {"event", event}}));
}

std::optional<std::string> FakeKestromCore::decodeTransaction(const std::string &transaction, const std::string &abi,
                                                              const std::optional<std::string> &method)
{
    return optionalText(
        call("decodeTransaction", {{"transaction", transaction}, {"abi", abi}, {"method", text(method)}}));
}

std::string FakeKestromCore::decodeTransactionEvents(const std::string &transaction, const std::string &abi)
{
    // There is no empty case here: a scripted null comes back as the four-letter text, so a
    // transaction without events is scripted as [].
    return call("decodeTransactionEvents", {{"transaction", transaction}, {"abi", abi}});
}

std::optional<std::string> FakeKestromCore::parseKnownPayload(const std::string &body)
{
    return optionalText(call("parseKnownPayload", {{"body", body}}));
}

CoreHandle FakeKestromCore::createExternalMessage(const Address &destination, const std::string &abi,
                                                  const std::string &method,
                                                  const std::optional<std::string> &stateInit,
                                                  const std::string &input, const PublicKey &publicKey,
                                                  std::int64_t timeoutSeconds)
{
    // Needs no script. A queued failure throws from this line, before make(), so a failed call
    // leaves no object behind that would have to be released.
    callWithoutAnswer("createExternalMessage", {{"destination", text(destination)},
                                         {"abi", abi},
                                         {"method", method},
                                         {"stateInit", text(stateInit)},
                                         {"input", input},
                                         {"publicKey", text(publicKey.publicKey())},
                                         {"timeoutSeconds", timeoutSeconds}});
    // The object carries nothing of the message. Its hash, expiry and signed form come from the
    // scripts of the methods below, and the caller releases the handle.
    return make(HandleKind::unsignedMessage);
}

SignedMessage FakeKestromCore::createExternalMessageWithoutSignature(const Address &destination,
                                                                     const std::string &abi, const std::string &method,
                                                                     const std::optional<std::string> &stateInit,
                                                                     const std::string &input,
                                                                     std::int64_t timeoutSeconds)
{
    // Yields a finished SignedMessage and no handle, so unlike createExternalMessage() it needs a
    // scripted answer, in the JSON form that SignedMessage::fromJson() reads.
    return signedOf(call("createExternalMessageWithoutSignature", {{"destination", text(destination)},
                                                                   {"abi", abi},
                                                                   {"method", method},
                                                                   {"stateInit", text(stateInit)},
                                                                   {"input", input},
                                                                   {"timeoutSeconds", timeoutSeconds}}),
                    "createExternalMessageWithoutSignature");
}

SignedMessage FakeKestromCore::createRawExternalMessage(const Address &destination,
                                                        const std::optional<std::string> &stateInit,
                                                        const std::optional<std::string> &body,
                                                        std::int64_t timeoutSeconds)
{
    return signedOf(call("createRawExternalMessage", {{"destination", text(destination)},
                                                      {"stateInit", text(stateInit)},
                                                      {"body", text(body)},
                                                      {"timeoutSeconds", timeoutSeconds}}),
                    "createRawExternalMessage");
}

// --- Unsigned messages -------------------------------------------------------

std::string FakeKestromCore::unsignedMessageHash(CoreHandle message)
{
    requireLive(message, {HandleKind::unsignedMessage});
    return call("unsignedMessageHash", {{"message", handleJson(message)}});
}

std::uint32_t FakeKestromCore::unsignedMessageExpireAt(CoreHandle message)
{
    requireLive(message, {HandleKind::unsignedMessage});
    // The answer must be a JSON number: answer("unsignedMessageExpireAt", 1000) works, while the
    // quoted "1000" parses but throws in get().
    return parsed(call("unsignedMessageExpireAt", {{"message", handleJson(message)}}), "unsignedMessageExpireAt")
        .get<std::uint32_t>();
}

CoreHandle FakeKestromCore::refreshUnsignedMessage(CoreHandle message)
{
    requireLive(message, {HandleKind::unsignedMessage});
    callWithoutAnswer("refreshUnsignedMessage", {{"message", handleJson(message)}});
    // A refresh makes a second object and leaves the first one live, so both handles have to be
    // released.
    return make(HandleKind::unsignedMessage);
}

SignedMessage FakeKestromCore::signUnsignedMessage(CoreHandle message, const std::string &signature)
{
    requireLive(message, {HandleKind::unsignedMessage});
    // Signing does not use up the handle: it stays live, can be signed again and still needs its
    // release.
    return signedOf(call("signUnsignedMessage", {{"message", handleJson(message)}, {"signature", signature}}),
                    "signUnsignedMessage");
}

SignedMessage FakeKestromCore::signUnsignedMessageFake(CoreHandle message)
{
    requireLive(message, {HandleKind::unsignedMessage});
    return signedOf(call("signUnsignedMessageFake", {{"message", handleJson(message)}}), "signUnsignedMessageFake");
}

// --- Execution ---------------------------------------------------------------

QCoro::Task<std::string> FakeKestromCore::runLocal(std::string account, std::string abi, std::string method,
                                                   std::string input, bool responsible,
                                                   std::optional<std::int64_t> signatureId)
{
    // A QCoro task runs as soon as it is called, so the entry is in the log before the caller
    // awaits. What call() throws is kept in the task and comes out at the co_await, and that goes
    // for the other coroutines here too.
    co_return call("runLocal", {{"account", account},
                                {"abi", abi},
                                {"method", method},
                                {"input", input},
                                {"responsible", responsible},
                                {"signatureId", signatureId ? Json(*signatureId) : Json(nullptr)}});
}

QCoro::Task<std::string> FakeKestromCore::runGetter(std::string account, std::string abi, std::string getter,
                                                    std::string params, std::optional<std::int64_t> signatureId)
{
    co_return call("runGetter", {{"account", account},
                                 {"abi", abi},
                                 {"getter", getter},
                                 {"params", params},
                                 {"signatureId", signatureId ? Json(*signatureId) : Json(nullptr)}});
}

QCoro::Task<std::pair<std::string, std::string>>
FakeKestromCore::executeLocal(std::string config, std::string account, std::string message, std::uint32_t unixTime,
                              bool disableSignatureCheck, std::int64_t globalId, std::optional<BigInt> overrideBalance)
{
    // The answer is an array of two strings, read by pairOf(). Without an override the balance is
    // logged as null, not as zero.
    co_return pairOf(call("executeLocal", {{"config", config},
                                           {"account", account},
                                           {"message", message},
                                           {"unixTime", unixTime},
                                           {"disableSignatureCheck", disableSignatureCheck},
                                           {"globalId", globalId},
                                           {"overrideBalance", text(overrideBalance)}}),
                     "executeLocal");
}

QCoro::Task<std::string> FakeKestromCore::computeStorageFee(std::string config, std::string account,
                                                            std::uint32_t unixTime, std::optional<bool> masterchain)
{
    // masterchain is logged as null when not given, so a test can tell that from an explicit
    // false.
    co_return call("computeStorageFee", {{"config", config},
                                         {"account", account},
                                         {"unixTime", unixTime},
                                         {"masterchain", masterchain ? Json(*masterchain) : Json(nullptr)}});
}

// --- Subscriptions -----------------------------------------------------------

QCoro::Task<CoreHandle> FakeKestromCore::subscribeTonWallet(CoreHandle transport, PublicKey publicKey,
                                                            WalletType walletType, int workchain,
                                                            TonWalletCallbacks callbacks)
{
    requireLive(transport, {HandleKind::transport});
    // Logged before the wait, so a test that holds subscriptions can already see the call and act
    // while it is pending.
    callWithoutAnswer("subscribeTonWallet", {{"transport", handleJson(transport)},
                                      {"publicKey", text(publicKey.publicKey())},
                                      {"walletType", walletType.toJson()},
                                      {"workchain", workchain}});
    const std::string key = publicKey.publicKey().toStdString();
    co_await waitWhileHeld();
    // The transport may have been released while the subscription was held. Checking again makes
    // the task fail with CoreReleasedError before a wallet is created on a dead transport.
    requireLive(transport, {HandleKind::transport});
    const CoreHandle handle = make(HandleKind::tonWallet);
    // From here fire() can reach the callbacks. They live in the object, so releasing the wallet
    // destroys them as well.
    object(handle).tonWallet = std::move(callbacks);
    // Without an address set through walletKeyAddress() the field stays empty, and a query for the
    // wallet's address then needs a script.
    if (const auto known = keyAddresses_.find(key); known != keyAddresses_.end())
        object(handle).address = known->second;
    co_return handle;
}

QCoro::Task<CoreHandle> FakeKestromCore::subscribeTonWalletByAddress(CoreHandle transport, Address address,
                                                                     TonWalletCallbacks callbacks)
{
    requireLive(transport, {HandleKind::transport});
    callWithoutAnswer("subscribeTonWalletByAddress", {{"transport", handleJson(transport)}, {"address", text(address)}});
    co_await waitWhileHeld();
    // The same second check as in subscribeTonWallet(), for a transport released during the wait.
    requireLive(transport, {HandleKind::transport});
    const CoreHandle handle = make(HandleKind::tonWallet);
    object(handle).tonWallet = std::move(callbacks);
    // The address is known from the call, so tonWalletQuery() can answer it without a script, in
    // raw form.
    object(handle).address = address.toRaw().toStdString();
    co_return handle;
}

namespace {
// The names become part of the script key and the log entry, so tests depend on their spelling.
// The switch has no default, which lets compilers warn about an enumerator without a name; the
// final return covers values outside the enum.
const char *queryName(TonWalletQuery query)
{
    switch (query) {
    case TonWalletQuery::contractState: return "contractState";
    case TonWalletQuery::pendingTransactions: return "pendingTransactions";
    case TonWalletQuery::unconfirmedTransactions: return "unconfirmedTransactions";
    case TonWalletQuery::pollingMethod: return "pollingMethod";
    case TonWalletQuery::custodians: return "custodians";
    case TonWalletQuery::details: return "details";
    case TonWalletQuery::address: return "address";
    case TonWalletQuery::publicKey: return "publicKey";
    case TonWalletQuery::workchain: return "workchain";
    case TonWalletQuery::walletType: return "walletType";
    }
    return "?";
}
// Some names are the same for several query types. The prefix added by the caller keeps them
// apart, as in "tonWallet.contractState" and "tokenWallet.contractState".
const char *queryName(TokenWalletQuery query)
{
    switch (query) {
    case TokenWalletQuery::contractState: return "contractState";
    case TokenWalletQuery::balance: return "balance";
    case TokenWalletQuery::address: return "address";
    case TokenWalletQuery::owner: return "owner";
    case TokenWalletQuery::symbol: return "symbol";
    case TokenWalletQuery::version: return "version";
    }
    return "?";
}
const char *queryName(ContractQuery query)
{
    switch (query) {
    case ContractQuery::contractState: return "contractState";
    case ContractQuery::pendingTransactions: return "pendingTransactions";
    case ContractQuery::pollingMethod: return "pollingMethod";
    case ContractQuery::address: return "address";
    }
    return "?";
}
const char *queryName(TokenContractQuery query)
{
    switch (query) {
    case TokenContractQuery::tip3RootDetails: return "tip3RootDetails";
    case TokenContractQuery::tip3RootDetailsFromTokenWallet: return "tip3RootDetailsFromTokenWallet";
    case TokenContractQuery::tip3WalletDetails: return "tip3WalletDetails";
    case TokenContractQuery::jettonRootDetails: return "jettonRootDetails";
    case TokenContractQuery::jettonWalletDetails: return "jettonWalletDetails";
    }
    return "?";
}
} // namespace

// Queries are scripted per query: "tonWallet.contractState", "tokenWallet.balance", …
QCoro::Task<std::string> FakeKestromCore::tonWalletQuery(CoreHandle wallet, TonWalletQuery query)
{
    requireLive(wallet, {HandleKind::tonWallet});
    const std::string method = std::string("tonWallet.") + queryName(query);
    const auto &own = object(wallet).address;
    // The address kept at subscription answers this query when no script is set for it; a scripted
    // answer goes first. With neither, call() throws.
    if (query == TonWalletQuery::address && own && !script_.contains(method)) {
        // This branch does not go through call(), so it writes the log entry itself.
        calls_.push_back({method, {{"wallet", handleJson(wallet)}}});
        // dump() adds the quotes, since callers get JSON text from a query: the address 0:ab is
        // returned as "0:ab" in quotes.
        co_return Json(*own).dump();
    }
    co_return call(method, {{"wallet", handleJson(wallet)}});
}

QCoro::Task<CoreHandle> FakeKestromCore::prepareTonWalletTransfer(CoreHandle wallet, std::string contractState,
                                                                  PublicKey publicKey, std::string params,
                                                                  std::string expiration)
{
    requireLive(wallet, {HandleKind::tonWallet});
    callWithoutAnswer("prepareTonWalletTransfer", {{"wallet", handleJson(wallet)},
                                            {"contractState", contractState},
                                            {"publicKey", text(publicKey.publicKey())},
                                            {"params", params},
                                            {"expiration", expiration}});
    // The same kind of handle as from createExternalMessage(), so the hash, expiry, refresh and
    // signing methods accept it. The transfer parameters are found in the log only.
    co_return make(HandleKind::unsignedMessage);
}

QCoro::Task<std::string> FakeKestromCore::estimateFees(CoreHandle wallet, SignedMessage message)
{
    requireLive(wallet, {HandleKind::tonWallet});
    // The message is logged in its JSON form, so a test can compare it with toJson() of the
    // message it expects.
    co_return call("estimateFees", {{"wallet", handleJson(wallet)}, {"message", signedJson(message)}});
}

QCoro::Task<std::string> FakeKestromCore::getWalletCustodians(CoreHandle transport, Address address)
{
    // Works on a transport and an address, so no wallet has to be subscribed first.
    requireLive(transport, {HandleKind::transport});
    co_return call("getWalletCustodians", {{"transport", handleJson(transport)}, {"address", text(address)}});
}

QCoro::Task<CoreHandle> FakeKestromCore::subscribeTokenWallet(TokenWalletKind kind, CoreHandle transport,
                                                              Address owner, Address rootTokenContract,
                                                              TokenWalletCallbacks callbacks)
{
    requireLive(transport, {HandleKind::transport});
    callWithoutAnswer("subscribeTokenWallet", {{"kind", kind == TokenWalletKind::tip3 ? "tip3" : "jetton"},
                                        {"transport", handleJson(transport)},
                                        {"owner", text(owner)},
                                        {"rootTokenContract", text(rootTokenContract)}});
    co_await waitWhileHeld();
    requireLive(transport, {HandleKind::transport});
    // tip3 gives a tokenWallet handle, the other kind a jettonWallet handle. This decides later
    // which of the two transfer methods accepts it.
    const CoreHandle handle = make(kind == TokenWalletKind::tip3 ? HandleKind::tokenWallet : HandleKind::jettonWallet);
    object(handle).tokenWallet = std::move(callbacks);
    // Holds the owner here, not the address of the token wallet itself. tokenWalletQuery() answers
    // the owner from it, while the wallet's own address has to be scripted.
    object(handle).address = owner.toRaw().toStdString();
    co_return handle;
}

QCoro::Task<std::string> FakeKestromCore::tokenWalletQuery(CoreHandle wallet, TokenWalletQuery query)
{
    requireLive(wallet, {HandleKind::tokenWallet, HandleKind::jettonWallet});
    const std::string method = std::string("tokenWallet.") + queryName(query);
    const auto &owner = object(wallet).address;
    const auto failing = failures_.find(method);
    const auto hooked = hooks_.find(method);
    // The stored owner is used when nothing at all is waiting for this query. A queue that has
    // been emptied stays in its map, so finding the key is not enough and empty() is asked too:
    // after one fail() the first query throws and the second gives the owner again.
    if (query == TokenWalletQuery::owner && owner && !script_.contains(method)
        && (failing == failures_.end() || failing->second.empty()) && (hooked == hooks_.end() || hooked->second.empty())) {
        calls_.push_back({method, {{"wallet", handleJson(wallet)}}});
        co_return Json(*owner).dump();
    }
    co_return call(method, {{"wallet", handleJson(wallet)}});
}

QCoro::Task<std::string> FakeKestromCore::prepareTokenTransfer(CoreHandle wallet, TokenTransfer transfer)
{
    // A jetton wallet is refused here, just as prepareJettonTransfer() refuses a token wallet, so
    // a mix-up of the two fails in the test.
    requireLive(wallet, {HandleKind::tokenWallet});
    co_return call("prepareTokenTransfer", {{"wallet", handleJson(wallet)},
                                            {"destination", text(transfer.destination)},
                                            {"amount", transfer.amount.toString()},
                                            {"notifyReceiver", transfer.notifyReceiver},
                                            {"attachedAmount", text(transfer.attachedAmount)},
                                            {"payload", text(transfer.payload)},
                                            {"remainingGasTo", text(transfer.remainingGasTo)}});
}

QCoro::Task<std::string> FakeKestromCore::prepareJettonTransfer(CoreHandle wallet, JettonTransfer transfer)
{
    requireLive(wallet, {HandleKind::jettonWallet});
    // Both amounts a jetton transfer can carry along are logged: forwardAmount as a string in any
    // case, attachedAmount as null when not given.
    co_return call("prepareJettonTransfer", {{"wallet", handleJson(wallet)},
                                             {"amount", transfer.amount.toString()},
                                             {"destination", text(transfer.destination)},
                                             {"responseDestination", text(transfer.responseDestination)},
                                             {"customPayload", text(transfer.customPayload)},
                                             {"forwardAmount", transfer.forwardAmount.toString()},
                                             {"forwardPayload", text(transfer.forwardPayload)},
                                             {"attachedAmount", text(transfer.attachedAmount)}});
}

QCoro::Task<std::string> FakeKestromCore::estimateMinAttachedAmount(CoreHandle wallet, std::optional<BigInt> amount,
                                                                    Address destination)
{
    // Takes both wallet kinds, unlike the two prepare methods. A missing amount is logged as null.
    requireLive(wallet, {HandleKind::tokenWallet, HandleKind::jettonWallet});
    co_return call("estimateMinAttachedAmount",
                   {{"wallet", handleJson(wallet)}, {"amount", text(amount)}, {"destination", text(destination)}});
}

QCoro::Task<std::string> FakeKestromCore::tokenContractQuery(CoreHandle transport, TokenContractQuery query,
                                                             Address address)
{
    requireLive(transport, {HandleKind::transport});
    // Scripted under names such as "tokenContract.jettonRootDetails". The details are asked
    // through the transport, so no object is created and there is nothing to release.
    co_return call(std::string("tokenContract.") + queryName(query),
                   {{"transport", handleJson(transport)}, {"address", text(address)}});
}

QCoro::Task<CoreHandle> FakeKestromCore::subscribeContract(CoreHandle transport, Address address,
                                                           ContractCallbacks callbacks)
{
    requireLive(transport, {HandleKind::transport});
    callWithoutAnswer("subscribeContract", {{"transport", handleJson(transport)}, {"address", text(address)}});
    // Contract subscriptions do not pass waitWhileHeld(): they finish even while wallet
    // subscriptions are held. As nothing suspends in between, one check of the transport is
    // enough.
    const CoreHandle handle = make(HandleKind::genericContract);
    object(handle).contract = std::move(callbacks);
    object(handle).address = address.toRaw().toStdString();
    co_return handle;
}

QCoro::Task<std::string> FakeKestromCore::contractQuery(CoreHandle contract, ContractQuery query)
{
    requireLive(contract, {HandleKind::genericContract});
    const std::string method = std::string("contract.") + queryName(query);
    const auto &own = object(contract).address;
    // As for TON wallets, the address from the subscription answers when none is scripted, and the
    // entry is logged here because call() is bypassed.
    if (query == ContractQuery::address && own && !script_.contains(method)) {
        calls_.push_back({method, {{"contract", handleJson(contract)}}});
        co_return Json(*own).dump();
    }
    co_return call(method, {{"contract", handleJson(contract)}});
}

QCoro::Task<std::string> FakeKestromCore::executeTransactionLocally(CoreHandle contract, SignedMessage message,
                                                                    std::string options)
{
    requireLive(contract, {HandleKind::genericContract});
    // Nothing is executed and the contract object does not change; the options are logged as text,
    // without being parsed.
    co_return call("executeTransactionLocally",
                   {{"contract", handleJson(contract)}, {"message", signedJson(message)}, {"options", options}});
}

QCoro::Task<std::string> FakeKestromCore::send(CoreHandle subscription, SignedMessage message)
{
    // Token and jetton wallets are refused. Sending runs no callback either: a test that wants
    // onMessageSent or onMessageExpired calls fire() itself.
    requireLive(subscription, {HandleKind::tonWallet, HandleKind::genericContract});
    co_return call("send", {{"subscription", handleJson(subscription)}, {"message", signedJson(message)}});
}

QCoro::Task<void> FakeKestromCore::refresh(CoreHandle subscription)
{
    // Accepts the four subscription kinds, where send() and handleBlock() take two. New state is
    // not reported from here; that is again left to fire().
    requireLive(subscription,
                {HandleKind::tonWallet, HandleKind::tokenWallet, HandleKind::jettonWallet, HandleKind::genericContract});
    callWithoutAnswer("refresh", {{"subscription", handleJson(subscription)}});
    // Makes the function a coroutine. Without a co_return or co_await in the body it would be a
    // plain function that has to return a Task.
    co_return;
}

QCoro::Task<void> FakeKestromCore::handleBlock(CoreHandle subscription, std::string block)
{
    requireLive(subscription, {HandleKind::tonWallet, HandleKind::genericContract});
    // The block is logged as given and not looked into, so any text will do in a test.
    callWithoutAnswer("handleBlock", {{"subscription", handleJson(subscription)}, {"block", block}});
    co_return;
}

} // namespace quelt::kestrom::test
