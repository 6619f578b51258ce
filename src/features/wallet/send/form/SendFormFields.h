#pragma once

#include <UnionText.h>

#include <QString>

#include <optional>
#include <type_traits>
#include <variant>

namespace quelt {

// A token as the flows' text forms print it: with the `Tag`'s own
// `static QString tokenText(const std::optional<Token> &)` when it has one.
template <typename Tag, typename Token>
QString sendTokenText(const std::optional<Token> &token)
{
    if constexpr (requires { Tag::tokenText(token); })
        return Tag::tokenText(token);
    else
        return describeValue(token);
}

// The texts a send form hands between its screens: the coin (none for the
// chain's own coin), the amount and the comment as typed. The flows' events
// and states that carry only these are each a type of their own, named by
// `Tag` (its `unionName` and `memberName`), so every flow's variant of
// events and of states stays closed.
template <typename Token, typename Tag>
struct SendFormFields {
    static constexpr const char *unionName = Tag::unionName;
    static constexpr const char *memberName = Tag::memberName;
    using FormToken = Token;

    std::optional<Token> token;
    std::optional<QString> amount;
    std::optional<QString> comment;

    bool operator==(const SendFormFields &) const = default;
    QString fields() const { return formFieldList(); }

protected:
    FieldList formFieldList() const
    {
        FieldList list;
        list.add("token", sendTokenText<Tag>(token)).add("amount", amount).add("comment", comment);
        return list;
    }
};

// The form's texts of a flow's state when it is one of the form's own
// (built on SendFormFields); none for any other state.
template <typename Token>
struct SendFormTexts {
    std::optional<Token> token;
    std::optional<QString> amount;
    std::optional<QString> comment;
};

template <typename Token, typename... States>
std::optional<SendFormTexts<Token>> sendFormTextsOf(const std::variant<States...> &state)
{
    return std::visit(
        [](const auto &s) -> std::optional<SendFormTexts<Token>> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (requires { typename S::FormToken; })
                return SendFormTexts<Token>{s.token, s.amount, s.comment};
            else
                return std::nullopt;
        },
        state);
}

// The form's Send: its texts as typed with the recipient's and the sender's
// addresses.
template <typename Token, typename Tag>
struct SendFormSubmit {
    static constexpr const char *unionName = Tag::unionName;
    static constexpr const char *memberName = Tag::memberName;

    QString amount;
    QString destinationAddress;
    QString fromAddress;
    std::optional<Token> token;
    std::optional<QString> comment;

    bool operator==(const SendFormSubmit &) const = default;
    QString fields() const
    {
        return FieldList()
            .add("amount", amount)
            .add("destinationAddress", destinationAddress)
            .add("fromAddress", fromAddress)
            .add("token", sendTokenText<Tag>(token))
            .add("comment", comment);
    }
};

} // namespace quelt
