#include "JsonRecord.h"

namespace quelt::walletcore {

Json parseJsonText(std::string_view text, int maxDepth)
{
    // One pass over the text counts the nesting outside strings, so the
    // parser runs without a per-value callback (which halves its speed).
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw JsonReadError(JsonReadError::Kind::Format, "JSON", "", "nested too deeply");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) {
        throw JsonReadError(JsonReadError::Kind::Format, "JSON", "", e.what());
    }
}

void throwInvalidUnionType(const std::string &unionName, const Json &object)
{
    throwInvalidUnionTag(unionName, json::unionTagText(json::JsonView(object)));
}

void throwInvalidUnionTag(const std::string &unionName, const std::string &tag)
{
    throw JsonReadError(JsonReadError::Kind::UnionType, unionName, "type", "Invalid union type \"" + tag + "\"!");
}

} // namespace quelt::walletcore
