#pragma once

#include "generated/Opcode.h"

#include <array>
#include <cstdint>

namespace quelt::tvm {

enum class OperandKind : std::uint8_t { None, Uint, Int, Ref, PushIntLong, Subslice };

// How one operand of an instruction is laid out after its prefix.
struct OperandSpec {
    OperandKind kind = OperandKind::None;
    std::uint8_t size = 0;            // Uint, Int: width in bits
    std::uint8_t bitsLengthSize = 0;  // Subslice: width of the data length field
    std::uint8_t bitsPadding = 0;     // Subslice: data bits = 8 * length + padding
    std::uint8_t refsLengthSize = 0;  // Subslice: width of the reference count field (0: none)
    std::uint8_t refsAdd = 0;         // Subslice: references = count + refsAdd
    bool completionTag = false;       // Subslice: data ends with a 1 bit followed by zeros
};

struct OpcodeInfo {
    Opcode opcode;
    const char *mnemonic;
    // The 32-bit left-aligned code windows [start, end) that decode to this instruction.
    std::uint32_t start;
    std::uint64_t end;
    std::uint8_t prefixBits;
    // Prefix and fixed-width operand bits: what basic gas counts.
    std::uint8_t fixedBits;
    std::uint8_t operandCount;
    std::uint16_t sinceVersion;
    std::array<OperandSpec, 3> operands;
    // The stack entries the instruction needs before it reads any: with
    // fewer it fails with a stack underflow, whatever the entries are.
    std::uint8_t stackInputs;
};

// Sorted by start; the ranges do not overlap. Windows between ranges are
// invalid opcodes.
extern const std::array<OpcodeInfo, kOpcodeCount> kOpcodeTable;

} // namespace quelt::tvm
