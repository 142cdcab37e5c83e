// The length of one 16-bit-mode x86 instruction (prefixes, opcode, ModR/M,
// SIB, displacement, immediates) as the 486 decodes it, so that a program's
// code can be walked from instruction to instruction.  Only lengths: what an
// instruction does is the CPU's business.
#pragma once

#include <cstdint>
#include <span>

namespace sim::x86 {

struct Instruction {
    uint32_t length = 0;  // 0: the bytes end before the instruction does
    uint32_t opcode = 0;  // offset of the opcode byte, after the prefixes
};

// The instruction that begins at code[0].
Instruction decode_instruction(std::span<const uint8_t> code);

}  // namespace sim::x86
