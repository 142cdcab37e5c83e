/*
 * Serves the BIOS interrupts 10h (screen), 16h (keyboard) and 1Ah (time and PCI) for an emulated
 * CPU. The constructor fills in the screen size in the BIOS data area and registers one handler
 * per vector; each handler picks the function from AH or AX and answers in registers and flags.
 * The cursor position and the blink setting persist between video calls: the drawing functions
 * start from them and put the console's cursor back afterwards. Functions not handled here end in
 * unsupported().
 */
#include "sim/x86/bios.h"

#include <algorithm>
#include <string>

namespace sim::x86 {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
// One bit above the four colour bits, so it can be ORed into a text colour.
constexpr uint8_t kBlinking = 16;
constexpr uint32_t kPciSignature = 0x20494350;  // "PCI "
constexpr uint8_t kPciSuccessful = 0x00;
constexpr uint8_t kPciDeviceNotFound = 0x86;
constexpr uint64_t kTicksPerDay = 0x1800B0;
constexpr uint32_t kBiosDataColumns = 0x44A;
constexpr uint32_t kBiosDataLastRow = 0x484;

// Does not return, so the default cases that call it need no break.
[[noreturn]] void unsupported(Cpu& cpu, uint8_t vector, uint32_t function) {
    cpu.unsupported(vector, function, 2, "PC's BIOS");
}

}  // namespace

Bios::Bios(Cpu& cpu, Console& console, Keyboard& keyboard)
    : console_(console), keyboard_(keyboard) {
    // The BIOS data area's screen size: 80 columns, 25 rows (the last 24).
    const uint8_t columns[2] = {kColumns, 0};
    const uint8_t last_row = kRows - 1;
    cpu.write(kBiosDataColumns, columns, 2);
    cpu.write(kBiosDataLastRow, &last_row, 1);
    // The handlers capture this, so the object must stay alive and in place for as long as the CPU
    // can call them.
    cpu.serve(0x10, [this](Cpu& c) { video(c); });
    cpu.serve(0x16, [this](Cpu& c) { keys(c); });
    cpu.serve(0x1A, [this](Cpu& c) { time_and_pci(c); });
}

void Bios::video(Cpu& cpu) {
    const uint32_t ebx = cpu.reg(Reg::kEbx);
    const uint32_t edx = cpu.reg(Reg::kEdx);
    switch (cpu.ah()) {
        case 0x00:  // set mode: the 80 x 25 colour text modes
            // Bit 7 is masked off, so mode 83h is accepted like 03h.
            if ((cpu.al() & 0x7F) > 3) {
                cpu.refuse("int 10h: video mode " + hex(cpu.al(), 2) + "h is not a text mode");
            }
            console_.clear_screen(7, 0);
            row_ = column_ = 0;
            console_.move_cursor(0, 0);
            break;
        case 0x01:  // cursor shape: nothing to show
            break;
        case 0x02:
            // DH is the row and DL the column, both from 0. Positions off the screen are clamped,
            // row 30 to 24 for instance, which put() relies on when it counts the cells left.
            row_ = std::min<int>(edx >> 8 & 0xFF, kRows - 1);
            column_ = std::min<int>(edx & 0xFF, kColumns - 1);
            console_.move_cursor(row_, column_);
            break;
        case 0x03:
            cpu.set_16(Reg::kEdx, static_cast<uint16_t>(row_ << 8 | column_));
            // A fixed shape, because function 01h stores none.
            cpu.set_16(Reg::kEcx, 0x0607);
            break;
        case 0x06:
        case 0x07:
            blank(cpu);
            break;
        case 0x09:
            put(cpu);
            break;
        case 0x0F:
            cpu.set_ax(kColumns << 8 | 0x03);
            cpu.set_8(Reg::kEbx, true, 0);
            break;
        case 0x10:
            if (cpu.al() != 0x03) {
                unsupported(cpu, 0x10, cpu.reg(Reg::kEax) & 0xFFFF);
            }
            // Decides whether put() takes bit 7 of an attribute as blinking.
            blink_ = (ebx & 0xFF) != 0;
            break;
        default:
            unsupported(cpu, 0x10, cpu.ah());
    }
}

// Function 09h: the character in AL with the attribute in BL, CX times from
// the cursor, which stays where it is.
void Bios::put(Cpu& cpu) {
    const uint8_t attribute = static_cast<uint8_t>(cpu.reg(Reg::kEbx));
    // Stops at the end of the screen: from row 24, column 70, at most 80 - 70 = 10 cells are
    // written.
    const int count =
        std::min<int>(cpu.reg(Reg::kEcx) & 0xFFFF, (kRows - row_) * kColumns - column_);
    // Low four bits for the text, bits 4 to 6 for the background: with blinking on, 9Fh gives text
    // 1Fh on background 1.
    uint8_t text = attribute & 0x0F;
    if (blink_ && (attribute & 0x80) != 0) {
        text |= kBlinking;
    }
    const auto background = static_cast<uint8_t>(attribute >> 4 & 7);
    const char ch = static_cast<char>(cpu.al());
    int row = row_;
    int column = column_;
    for (int left = count; left > 0;) {
        // One run per row, since a count can wrap: 25 characters from column 70 become 10 there
        // and 15 from column 0 of the next row.
        const int run = std::min(left, kColumns - column);
        console_.put_cells(row, column, ch, text, background, run);
        left -= run;
        ++row;
        column = 0;
    }
    console_.move_cursor(row_, column_);
}

// Functions 06h and 07h: blank a window in the attribute in BH (AL = 0), or
// scroll the whole screen up by AL rows.
void Bios::blank(Cpu& cpu) {
    const uint8_t attribute = static_cast<uint8_t>(cpu.reg(Reg::kEbx) >> 8);
    const uint32_t ecx = cpu.reg(Reg::kEcx);
    const uint32_t edx = cpu.reg(Reg::kEdx);
    const int top = ecx >> 8 & 0xFF;
    const int left = ecx & 0xFF;
    const int bottom = std::min<int>(edx >> 8 & 0xFF, kRows - 1);
    const int right = std::min<int>(edx & 0xFF, kColumns - 1);
    const uint8_t text = attribute & 0x0F;
    const auto background = static_cast<uint8_t>(attribute >> 4 & 7);
    const bool whole = top == 0 && left == 0 && bottom == kRows - 1 && right == kColumns - 1;
    const uint8_t lines = cpu.al();
    // Refuses a scroll of part of the screen, and function 07h with a nonzero AL. What passes with
    // a nonzero AL covers the whole screen.
    if (lines != 0 && (!whole || cpu.ah() != 0x06)) {
        cpu.refuse("int 10h function " + hex(cpu.ah(), 2) +
                   "h: scrolling other than the whole screen up is not offered");
    }
    // Scrolling by 25 rows or more leaves nothing of the old text, so it falls through to the
    // clearing below.
    if (lines != 0 && lines < kRows) {
        for (int i = 0; i < lines; ++i) {
            console_.scroll_up(text, background);
        }
    } else if (whole) {
        console_.clear_screen(text, background);
    } else {
        // Top and left are not clamped; a window that starts beyond its bottom or right edge draws
        // nothing.
        for (int row = top; row <= bottom && left <= right; ++row) {
            console_.put_cells(row, left, ' ', text, background, right - left + 1);
        }
    }
    console_.move_cursor(row_, column_);
}

void Bios::keys(Cpu& cpu) {
    switch (cpu.ah()) {
        case 0x00:
        case 0x10: {
            const int key = keyboard_.take();
            if (key == kKeyEnd) {
                cpu.refuse("int 16h waits for a key after the end of the input");
            }
            // AL gets the character; AH, where a PC's BIOS returns the scan code, is 0.
            cpu.set_ax(static_cast<uint16_t>(key & 0xFF));
            break;
        }
        case 0x01:
        case 0x11: {
            const bool waiting = keyboard_.key_waiting();
            // The zero flag set means that no key waits. AX is left as it was.
            cpu.set_flag(kFlagZero, !waiting);
            break;
        }
        case 0x02:
            // Reports no shift key as held.
            cpu.set_8(Reg::kEax, false, 0);
            break;
        default:
            unsupported(cpu, 0x16, cpu.ah());
    }
}

void Bios::time_and_pci(Cpu& cpu) {
    Machine& machine = cpu.machine();
    const uint32_t eax = cpu.reg(Reg::kEax);
    // Tested on AH alone, before the switch on all of AX, because AL does not matter for this
    // function.
    if (cpu.ah() == 0x00) {
        machine.clock().advance(kFirmwareCallNs);
        // Multiplies first to keep precision, in 64 bits because the product outgrows 32. Noon,
        // 43200000 ms, gives C0058h ticks: CX = 000Ch, DX = 0058h.
        const uint64_t ticks = machine.time_of_day_ms() * kTicksPerDay / (kSecondsPerDay * 1000);
        cpu.set_16(Reg::kEcx, static_cast<uint16_t>(ticks >> 16));
        cpu.set_16(Reg::kEdx, static_cast<uint16_t>(ticks));
        // AL is the midnight flag, always reported clear.
        cpu.set_8(Reg::kEax, false, 0);
        return;
    }
    switch (eax & 0xFFFF) {
        case 0xB101:  // PCI BIOS present: version 2.10, mechanism #1, bus 0 only
            cpu.set_reg(Reg::kEdx, kPciSignature);
            cpu.set_ax(0x0001);
            cpu.set_16(Reg::kEbx, 0x0210);
            cpu.set_8(Reg::kEcx, false, 0);
            cpu.set_flag(kFlagCarry, false);
            break;
        case 0xB102: {
            uint8_t bus = 0;
            uint8_t devfn = 0;
            const bool found =
                machine.pci_find_device(static_cast<uint16_t>(cpu.reg(Reg::kEdx)),
                                        static_cast<uint16_t>(cpu.reg(Reg::kEcx)),
                                        static_cast<uint16_t>(cpu.reg(Reg::kEsi)), bus, devfn);
            if (found) {
                // BH is the bus, BL the device and function: device 7, function 1 on bus 0 gives
                // 0039h. BX keeps its value if nothing is found.
                cpu.set_16(Reg::kEbx, static_cast<uint16_t>(bus << 8 | devfn));
            }
            // The outcome is given twice, as a status in AH and in the carry flag, so a caller may
            // test either.
            cpu.set_8(Reg::kEax, true, found ? kPciSuccessful : kPciDeviceNotFound);
            cpu.set_flag(kFlagCarry, !found);
            break;
        }
        default:
            unsupported(cpu, 0x1A, eax & 0xFFFF);
    }
}

}  // namespace sim::x86
