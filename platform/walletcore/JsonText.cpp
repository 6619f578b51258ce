#include "JsonText.h"

namespace quelt::walletcore {

JsonTextParser::JsonTextParser(std::size_t maxDepth)
{
    if (const auto error = parser_.allocate(64 * 1024, maxDepth))
        throw JsonReadError(JsonReadError::Kind::Format, "JSON", "", simdjson::error_message(error));
}

JsonTextParser &threadJsonTextParser()
{
    thread_local JsonTextParser parser;
    return parser;
}

json::FastView JsonTextParser::parse(std::string_view text)
{
    simdjson::dom::element root;
    if (const auto error = parser_.parse(text.data(), text.size()).get(root)) {
        throw JsonReadError(JsonReadError::Kind::Format, "JSON", "",
                            error == simdjson::DEPTH_ERROR ? "nested too deeply" : simdjson::error_message(error));
    }
    return json::FastView(root);
}

} // namespace quelt::walletcore
