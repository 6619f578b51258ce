#pragma once

#include <UnionText.h>

#include <QString>

#include <optional>

namespace quelt {

// The texts a send form hands between its screens: the coin (none for the
// chain's own coin), the amount and the comment as typed. The flows' events
// and states that carry only these are each a type of their own, named by
// `Tag` (its `unionName` and `memberName`), so every flow's variant of
// events and of states stays closed. A `Tag` may print the token itself with
// `static QString tokenText(const std::optional<Token> &)`.
template <typename Token, typename Tag>
struct SendFormFields {
    static constexpr const char *unionName = Tag::unionName;
    static constexpr const char *memberName = Tag::memberName;

    std::optional<Token> token;
    std::optional<QString> amount;
    std::optional<QString> comment;

    bool operator==(const SendFormFields &) const = default;
    QString fields() const { return formFieldList(); }

protected:
    FieldList formFieldList() const
    {
        FieldList list;
        if constexpr (requires { Tag::tokenText(token); })
            list.add("token", Tag::tokenText(token));
        else
            list.add("token", token);
        list.add("amount", amount).add("comment", comment);
        return list;
    }
};

} // namespace quelt
