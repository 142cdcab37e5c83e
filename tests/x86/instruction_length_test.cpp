// Instruction lengths in 16-bit mode, from encodings g++ -m16 emits and the
// corners of ModR/M, SIB and the operand and address sizes.
#include "sim/x86/instruction_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One encoding and what the decoder must say of it. The cases cover prefixes, opcode maps, ModR/M
// forms, SIB, displacements and immediates, and input that stops too early.
struct LengthCase {
    const char* what;
    // The last three cases hold fewer bytes than their instruction needs.
    std::vector<uint8_t> bytes;
    // Total bytes, prefixes included; 0 means that the bytes end before the instruction does.
    uint32_t length;
    // Offset of the first opcode byte, which equals the number of prefix bytes: 2 after 67 66. For
    // a two-byte opcode it is the offset of the 0F.
    uint32_t opcode;
};

// Lengths add up part by part. For "mov eax, [esp+0xb0]" that is two prefixes, the opcode, ModR/M
// 84, SIB 24 and a four-byte displacement: 2 + 1 + 1 + 1 + 4 = 9.
TEST(InstructionLength, DecodesEachPartOfAnInstruction) {
    const LengthCase cases[] = {
        {"cli", {0xFA}, 1, 0},
        {"popfd", {0x66, 0x9D}, 2, 1},
        {"mov [disp16], esi", {0x66, 0x8B, 0x36, 0xD4, 0xB1}, 5, 1},
        {"mov eax, [esp+0xb0]", {0x67, 0x66, 0x8B, 0x84, 0x24, 0xB0, 0, 0, 0}, 9, 2},
        {"lea ebp, [ebx+eax-1]", {0x67, 0x66, 0x8D, 0x6C, 0x03, 0xFF}, 6, 2},
        {"mov eax, [disp32] (SIB, no base)", {0x67, 0x66, 0x8B, 0x04, 0x25, 1, 2, 3, 4}, 9, 2},
        {"mov al, [fs:ebx]", {0x64, 0x67, 0x8A, 0x03}, 4, 2},
        {"mov [bp+si], al (mod 0, rm 2)", {0x88, 0x02}, 2, 0},
        {"mov ax, [bp+disp8]", {0x8B, 0x46, 0xFE}, 3, 0},
        {"mov al, [moffs16]", {0xA0, 0x34, 0x12}, 3, 0},
        {"mov al, [moffs32]", {0x67, 0xA0, 1, 2, 3, 4}, 6, 1},
        {"mov eax, imm32", {0x66, 0xB8, 1, 2, 3, 4}, 6, 1},
        {"add word [bx], imm16", {0x81, 0x07, 0x34, 0x12}, 4, 0},
        {"test byte [bx], imm8", {0xF6, 0x07, 0x80}, 3, 0},
        {"neg byte [bx]", {0xF6, 0x1F}, 2, 0},
        {"test edx, imm32", {0x66, 0xF7, 0xC2, 1, 2, 3, 4}, 7, 1},
        {"call rel32", {0x66, 0xE8, 1, 2, 3, 4}, 6, 1},
        {"jmp far ptr16:16", {0xEA, 0, 1, 0, 0xF0}, 5, 0},
        {"enter", {0xC8, 0x10, 0x00, 0x00}, 4, 0},
        {"mov cr0, eax", {0x0F, 0x22, 0xC0}, 3, 0},
        {"mov eax, cr0, mod bits ignored", {0x0F, 0x20, 0x00}, 3, 0},
        {"smsw ax", {0x0F, 0x01, 0xE0}, 3, 0},
        {"wbinvd", {0x0F, 0x09}, 2, 0},
        {"jne rel16", {0x0F, 0x85, 0x10, 0x00}, 4, 0},
        {"movzx eax, byte [esi+disp8]", {0x67, 0x66, 0x0F, 0xB6, 0x46, 0x04}, 6, 2},
        {"shld eax, edx, imm8", {0x66, 0x0F, 0xA4, 0xD0, 0x04}, 5, 1},
        {"rep movsb", {0xF3, 0xA4}, 2, 1},
        {"in al, imm8", {0xE4, 0x61}, 2, 0},
        {"the bytes end in the displacement", {0x8B, 0x46}, 0, 0},
        {"the bytes end after the prefixes", {0x66, 0x67}, 0, 0},
        {"the bytes end in the SIB", {0x67, 0x8B, 0x04}, 0, 0},
    };
    for (const LengthCase& c : cases) {
        const sim::x86::Instruction decoded = sim::x86::decode_instruction(c.bytes);
        EXPECT_EQ(decoded.length, c.length) << c.what;
        // A truncated case checks the length alone, so the zero in its opcode column is a filler
        // and not an expected result.
        if (c.length != 0) {
            EXPECT_EQ(decoded.opcode, c.opcode) << c.what;
        }
    }
}

}  // namespace
