#pragma once

#include <stdexcept>
#include <string>

namespace quelt::background {

// A message that cannot be read (truncated, over-long, unknown type, wrong
// shape) or a value that the codec cannot write.
class MessageCodecException : public std::runtime_error {
public:
    explicit MessageCodecException(const std::string &what) : std::runtime_error(what) {}
};

} // namespace quelt::background
