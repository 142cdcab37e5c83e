// The BIOS services the guest's firmware offers: video (int 10h) onto the
// console's text screen, the keyboard (int 16h), and the time of day and the
// PCI BIOS (int 1Ah).
#pragma once

#include "sim/x86/console.h"
#include "sim/x86/cpu.h"
#include "sim/x86/keyboard.h"

namespace sim::x86 {

inline constexpr uint64_t kSecondsPerDay = 24 * 3600;
// A BIOS or DOS call takes time, so a loop that waits on the time of day ends.
inline constexpr uint64_t kFirmwareCallNs = 1000;

class Bios {
public:
    Bios(Cpu& cpu, Console& console, Keyboard& keyboard);

private:
    void video(Cpu& cpu);
    void keys(Cpu& cpu);
    void time_and_pci(Cpu& cpu);
    void put(Cpu& cpu);
    void blank(Cpu& cpu);

    Console& console_;
    Keyboard& keyboard_;
    int row_ = 0;
    int column_ = 0;
    bool blink_ = true;
};

}  // namespace sim::x86
