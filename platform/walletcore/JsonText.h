#pragma once

// Records read straight from JSON text on the fast path: the text is parsed
// by simdjson (no tree of allocated nodes) and the records' own readers run
// over the parsed document. For the big batches the core reports (found
// transactions, pages of transactions) and for text that web pages send.
// The result is the same as parseJsonText followed by R::fromJson, failures
// included: text that is no JSON, or nests deeper than the bound, fails
// with JsonReadError (kind Format).

#include "JsonRecord.h"

#include <simdjson.h>

#include <string_view>
#include <unordered_map>

namespace quelt::walletcore {
namespace json {

class FastView {
public:
    explicit FastView(simdjson::dom::element element) : element_(element) {}

    bool isNull() const { return element_.type() == simdjson::dom::element_type::NULL_VALUE; }
    bool isString() const { return element_.type() == simdjson::dom::element_type::STRING; }
    bool isBool() const { return element_.type() == simdjson::dom::element_type::BOOL; }
    bool isObject() const { return element_.type() == simdjson::dom::element_type::OBJECT; }
    bool isArray() const { return element_.type() == simdjson::dom::element_type::ARRAY; }
    bool isInt() const { return element_.type() == simdjson::dom::element_type::INT64; }
    bool isUInt() const { return element_.type() == simdjson::dom::element_type::UINT64; }
    bool isDouble() const { return element_.type() == simdjson::dom::element_type::DOUBLE; }

    std::string_view string() const { return element_.get_string().value_unsafe(); }
    bool boolean() const { return element_.get_bool().value_unsafe(); }
    std::int64_t int64() const { return element_.get_int64().value_unsafe(); }
    std::uint64_t uint64() const { return element_.get_uint64().value_unsafe(); }
    double dbl() const { return element_.get_double().value_unsafe(); }

    std::optional<FastView> find(const char *key) const
    {
        std::optional<FastView> found;
        const std::string_view wanted(key);
        const simdjson::dom::object object = element_.get_object().value_unsafe();
        for (const auto member : object)
            if (member.key == wanted)
                found = FastView(member.value);
        return found;
    }
    // The array item at `index`, none past the end.
    std::optional<FastView> item(std::size_t index) const
    {
        const simdjson::dom::array array = element_.get_array().value_unsafe();
        const auto found = array.at(index);
        if (found.error())
            return std::nullopt;
        return FastView(found.value_unsafe());
    }
    std::size_t size() const
    {
        if (isArray()) {
            const simdjson::dom::array array = element_.get_array().value_unsafe();
            return array.size();
        }
        const simdjson::dom::object object = element_.get_object().value_unsafe();
        return object.size();
    }
    template <typename F>
    void forEachItem(F &&f) const
    {
        const simdjson::dom::array array = element_.get_array().value_unsafe();
        for (const auto item : array)
            f(FastView(item));
    }
    // One member per name, at the place of its first appearance, with the
    // value of its last.
    template <typename F>
    void forEachMember(F &&f) const
    {
        std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
        std::unordered_map<std::string_view, std::size_t> seen;
        const simdjson::dom::object object = element_.get_object().value_unsafe();
        for (const auto member : object) {
            const auto [it, added] = seen.emplace(member.key, members.size());
            if (added)
                members.emplace_back(member.key, member.value);
            else
                members[it->second].second = member.value;
        }
        for (const auto &[key, value] : members)
            f(key, FastView(value));
    }
    std::string dump() const { return simdjson::minify(element_); }
    Json toJson() const { return Json::parse(dump()); }

private:
    simdjson::dom::element element_;
};

} // namespace json

// A parser with its buffers, reused from read to read. A view it gives is
// valid until its next parse.
class JsonTextParser {
public:
    explicit JsonTextParser(std::size_t maxDepth = 64);
    json::FastView parse(std::string_view text);

private:
    simdjson::dom::parser parser_;
};

JsonTextParser &threadJsonTextParser();

// Parses `text` on this thread's parser and reads it with R's reader
// (anything with a static fromView).
template <typename R>
R readJsonText(std::string_view text)
{
    return R::fromView(threadJsonTextParser().parse(text));
}

// Parses `text` on this thread's parser and hands its root to `read`, whose
// answer must not keep the view.
template <typename F>
auto withJsonText(std::string_view text, F &&read)
{
    return read(threadJsonTextParser().parse(text));
}

} // namespace quelt::walletcore
