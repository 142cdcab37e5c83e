#include "sim/x86/instruction_length.h"

#include <string_view>

namespace sim::x86 {
namespace {

// What follows each opcode, sixteen opcodes a row:
//   n nothing         m ModR/M            b imm8          w imm16
//   z imm16/32        M ModR/M + imm8     Z ModR/M + imm16/32
//   a address (moffs) f far pointer       e imm16 + imm8  r ModR/M, register only
//   x F6's group (imm8 for TEST)          y F7's group (imm16/32 for TEST)
//   p prefix          c the two-byte escape
constexpr std::string_view kOneByte =
    "mmmmbznnmmmmbznc"
    "mmmmbznnmmmmbznn"
    "mmmmbzpnmmmmbzpn"
    "mmmmbzpnmmmmbzpn"
    "nnnnnnnnnnnnnnnn"
    "nnnnnnnnnnnnnnnn"
    "nnmmppppzZbMnnnn"
    "bbbbbbbbbbbbbbbb"
    "MZMMmmmmmmmmmmmm"
    "nnnnnnnnnnfnnnnn"
    "aaaannnnbznnnnnn"
    "bbbbbbbbzzzzzzzz"
    "MMwnmmMZenwnnbnn"
    "mmmmbbnnmmmmmmmm"
    "bbbbbbbbzzfbnnnn"
    "pnppnnxynnnnnnmm";

constexpr std::string_view kTwoByte =
    "mmmmnnnnnnnnnmnn"
    "mmmmmmmmmmmmmmmm"
    "rrrrrrrrmmmmmmmm"
    "nnnnnnnnmmmmmmmm"
    "mmmmmmmmmmmmmmmm"
    "mmmmmmmmmmmmmmmm"
    "mmmmmmmmmmmmmmmm"
    "MMMMmmmnmmmmmmmm"
    "zzzzzzzzzzzzzzzz"
    "mmmmmmmmmmmmmmmm"
    "nnnmMmmmnnnmMmmm"
    "mmmmmmmmmmMmmmmm"
    "mmMmMMMmnnnnnnnn"
    "mmmmmmmmmmmmmmmm"
    "mmmmmmmmmmmmmmmm"
    "mmmmmmmmmmmmmmmm";

static_assert(kOneByte.size() == 256 && kTwoByte.size() == 256);

// Bytes of a ModR/M operand from its ModR/M byte at code[at]: itself, a SIB
// byte and a displacement; 0 when the bytes end first.
uint32_t modrm_length(std::span<const uint8_t> code, uint32_t at, bool address32) {
    if (at >= code.size()) {
        return 0;
    }
    const uint8_t modrm = code[at];
    const unsigned mod = modrm >> 6;
    const unsigned rm = modrm & 7;
    if (mod == 3) {
        return 1;
    }
    if (!address32) {
        return mod == 1 ? 2 : mod == 2 || rm == 6 ? 3 : 1;
    }
    uint32_t length = 1;
    unsigned base = rm;
    if (rm == 4) {
        if (at + 1 >= code.size()) {
            return 0;
        }
        base = code[at + 1] & 7;
        ++length;
    }
    return length + (mod == 1 ? 1 : mod == 2 || base == 5 ? 4 : 0);
}

}  // namespace

Instruction decode_instruction(std::span<const uint8_t> code) {
    bool operand32 = false;
    bool address32 = false;
    uint32_t at = 0;
    while (at < code.size() && kOneByte[code[at]] == 'p') {
        operand32 = operand32 || code[at] == 0x66;
        address32 = address32 || code[at] == 0x67;
        ++at;
    }
    if (at >= code.size()) {
        return {};
    }
    const uint32_t opcode = at;
    char kind = kOneByte[code[at++]];
    if (kind == 'c') {
        if (at >= code.size()) {
            return {};
        }
        kind = kTwoByte[code[at++]];
    }
    const uint32_t operand = operand32 ? 4 : 2;
    uint32_t modrm = 0;
    uint32_t immediate = 0;
    switch (kind) {
        case 'm':
        case 'M':
        case 'Z':
        case 'x':
        case 'y':
            modrm = modrm_length(code, at, address32);
            if (modrm == 0) {
                return {};
            }
            break;
        case 'r':
            modrm = 1;
            break;
        default:
            break;
    }
    const bool test = modrm != 0 && (code[at] >> 3 & 7) < 2;  // F6/F7 /0 and /1
    switch (kind) {
        case 'b':
        case 'M':
            immediate = 1;
            break;
        case 'w':
            immediate = 2;
            break;
        case 'z':
        case 'Z':
            immediate = operand;
            break;
        case 'a':
            immediate = address32 ? 4 : 2;
            break;
        case 'f':
            immediate = operand + 2;
            break;
        case 'e':
            immediate = 3;
            break;
        case 'x':
            immediate = test ? 1 : 0;
            break;
        case 'y':
            immediate = test ? operand : 0;
            break;
        default:
            break;
    }
    const uint32_t length = at + modrm + immediate;
    if (length > code.size()) {
        return {};
    }
    return {.length = length, .opcode = opcode};
}

}  // namespace sim::x86
