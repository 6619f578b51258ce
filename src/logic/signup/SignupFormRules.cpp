#include "SignupFormRules.h"

#include <QLoggingCategory>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>

namespace quelt {

Q_LOGGING_CATEGORY(lcSignupForm, "quelt.auth.signup_form")

namespace {

// The address pattern: a dot-atom or quoted local part, "@", then host
// labels or a bracketed address literal. The dot-atom is only tried where
// no atom character precedes it: any address starting inside a run of atom
// characters also starts at the run's first one, so this finds the same
// addresses while keeping the search linear on long runs.
const char16_t kEmailPattern[] =
    uR"((?:(?<![a-z0-9!#$%&'*+/=?^_`{|}~-])[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*)"
    uR"(|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*"))"
    uR"(@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)"
    uR"(|\[(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3})"
    uR"((?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
    uR"(|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))";

// Ample for any real text; a crafted one stops here instead of stalling
// the UI thread.
constexpr uint32_t kMatchLimit = 200'000;

struct CodeDeleter {
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};
struct ContextDeleter {
    void operator()(pcre2_match_context *context) const { pcre2_match_context_free(context); }
};

const pcre2_code *emailCode()
{
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        const PCRE2_SIZE length = sizeof(kEmailPattern) / sizeof(char16_t) - 1;
        std::unique_ptr<pcre2_code, CodeDeleter> compiled(pcre2_compile(
            reinterpret_cast<PCRE2_SPTR>(kEmailPattern), length, 0, &error, &offset, nullptr));
        if (compiled)
            pcre2_jit_compile(compiled.get(), PCRE2_JIT_COMPLETE);
        else
            qCCritical(lcSignupForm) << "the e-mail pattern does not compile at" << offset << "error" << error;
        return compiled;
    }();
    return code.get();
}

} // namespace

int SignupFormRules::usernameMaxLength(const QString &serverTitle) { return 255 - int(serverTitle.size()); }

SignupFormRules::UsernameCheck SignupFormRules::checkUsername(const QString &text, const QString &serverTitle)
{
    UsernameCheck check;
    check.empty = text.trimmed().isEmpty();
    check.tooLong = text.size() > usernameMaxLength(serverTitle);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_'
            || u == u'=' || u == u'-' || u == u'/' || u == u'+';
        if (!allowed) {
            check.invalid = true;
            break;
        }
    }
    return check;
}

SignupFormRules::EmailCheck SignupFormRules::checkEmail(const QString &text)
{
    EmailCheck check;
    check.empty = text.trimmed().isEmpty();
    check.invalidFormat = !containsEmailAddress(text);
    return check;
}

bool SignupFormRules::containsEmailAddress(const QString &text)
{
    const pcre2_code *code = emailCode();
    if (!code)
        return false;
    thread_local const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create(1, nullptr));
    thread_local const std::unique_ptr<pcre2_match_context, ContextDeleter> context = [] {
        std::unique_ptr<pcre2_match_context, ContextDeleter> made(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(made.get(), kMatchLimit);
        return made;
    }();
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.utf16()), PCRE2_SIZE(text.size()), 0, 0,
                               data.get(), context.get());
    if (rc == PCRE2_ERROR_MATCHLIMIT)
        qCInfo(lcSignupForm) << "an e-mail text of" << text.size() << "characters hit the match limit";
    return rc >= 0;
}

} // namespace quelt
