/*
 * Renders one stack entry as short text by switching on the kind it holds; a tuple calls
 * toString() on each entry, so nested tuples come out as nested brackets.
 */
#include "Value.h"

#include "Continuation.h"

namespace quelt::tvm {

std::string Value::toString() const
{
    switch (type()) {
    case Type::Null:
        return "null";
    case Type::Int:
        return asInt().toDecimal();
    case Type::Cell:
        return "C{" + asCell()->hashHex() + "}";
    case Type::Slice: {
        const Slice &s = asSlice();
        std::string bits;
        for (unsigned i = 0; i < s.bits(); ++i) {
            bits += s.bit(i) ? '1' : '0';
        }
        // With bits 101 and two references this gives CS{101,2 refs}; without references the comma
        // and the count are left out, giving CS{101}.
        return "CS{" + bits + (s.refs() ? "," + std::to_string(s.refs()) + " refs" : std::string()) + "}";
    }
    case Type::Builder:
        return "BC{" + std::to_string(asBuilder()->bits()) + " bits," + std::to_string(asBuilder()->refs()) + " refs}";
    case Type::Cont:
        return "Cont";
    case Type::Tuple: {
        std::string out = "[";
        const Tuple &t = *asTuple();
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (i) out += " ";
            out += t[i].toString();
        }
        return out + "]";
    }
    }
    return "?";
}

} // namespace quelt::tvm
