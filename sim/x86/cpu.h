// An 80486 in real mode (Unicorn) wired to the emulated PC: conventional
// memory as plain RAM, A0000-FFFFF through the machine's memory map, every IN
// and OUT to its port bus, and software interrupts to the firmware's services.
// CR0 and the interrupt flag are the CPU's own; the machine sees them at each
// of its bus accesses, so its flash-safety checks judge the guest's state.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

struct uc_struct;

namespace sim::x86 {

// Virtual time of executed code: a 486DX2-66 takes about two clocks (30 ns)
// an instruction, and 16-bit code built from 32-bit C++ (g++ -m16, operand
// and address-size prefixes throughout) averages four bytes an instruction,
// so a block is charged 7.5 ns a byte.
inline constexpr uint64_t kCodePsPerByte = 7500;
// Code time is put on the clock at the next bus access, or once this much
// has run without one (1 ms).
inline constexpr uint64_t kUnchargedCodePs = 1'000'000'000;

enum class Reg {
    kEax,
    kEbx,
    kEcx,
    kEdx,
    kEsi,
    kEdi,
    kEbp,
    kEsp,
    kEip,
    kEflags,
    kCs,
    kDs,
    kEs,
    kSs,
    kFs,
    kGs
};

inline constexpr uint32_t kFlagCarry = 1u << 0;
inline constexpr uint32_t kFlagZero = 1u << 6;

// How a run of the guest ended.
struct Ending {
    enum class Kind { kExit, kHalt } kind = Kind::kExit;
    int code = 0;
};

// value in upper-case hex, at least digits long.
std::string hex(uint32_t value, int digits);

class Cpu {
public:
    // A service for one interrupt vector: reads and writes the registers,
    // may end the run.  The instruction pointer is already past the INT.
    using Service = std::function<void(Cpu&)>;

    explicit Cpu(Machine& machine);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    uint32_t reg(Reg r);
    void set_reg(Reg r, uint32_t value);
    uint8_t ah() { return static_cast<uint8_t>(reg(Reg::kEax) >> 8); }
    uint8_t al() { return static_cast<uint8_t>(reg(Reg::kEax)); }
    void set_ax(uint16_t value);  // keeps the high half of EAX
    void set_16(Reg r, uint16_t value);
    void set_8(Reg r, bool high, uint8_t value);  // AL/AH, BL/BH, CL/CH, DL/DH
    void set_flag(uint32_t flag, bool on);

    // Physical memory as the CPU sees it (20 address lines).
    void read(uint32_t phys, uint8_t* dst, size_t count);
    void write(uint32_t phys, const uint8_t* src, size_t count);
    std::string read_string(uint32_t phys, size_t limit);  // ASCIIZ, at most limit bytes

    void serve(uint8_t vector, Service service) { services_[vector] = std::move(service); }
    // Has the machine see, as they run, the instructions of the code loaded
    // at physical addresses begin to end that change what it judges bus
    // accesses by: WBINVD, CR0 and SMSW, and those that may change IF (CLI,
    // STI, POPF, IRET).  Code written at run time is not watched.
    void watch_code(uint32_t begin, uint32_t end);
    // Ends the run from within a service.
    void finish(Ending ending);
    // Goes on at cs:ip once the service returns, as a far jump would.
    void jump(uint16_t cs, uint16_t ip);
    // Pushes a word on the guest's stack (SS:SP).
    void push(uint16_t value);
    // Stops the run with an error that names what the guest did.
    [[noreturn]] void refuse(const std::string& what);
    // The same for a firmware call ("DOS", "PC's BIOS") it does not offer.
    [[noreturn]] void unsupported(uint8_t vector, uint32_t function, int digits,
                                  const std::string& firmware);

    // Runs from cs:ip until the guest exits or halts.  Throws Crash when the
    // machine crashes or the guest does what this PC cannot do.
    Ending run(uint16_t cs, uint16_t ip);

    Machine& machine() { return machine_; }

private:
    struct Hooks;
    void charge_code();  // the code time run since the last access onto the clock
    void sync_machine();
    void fail(std::exception_ptr error);

    Machine& machine_;
    uc_struct* uc_ = nullptr;
    std::vector<uint8_t> ram_;
    const bool whole_stores_;  // stores above RAM from a store hook, not from the memory map
    uint32_t split_next_ = 0;  // the next byte of the split store last seen whole
    uint32_t split_end_ = 0;
    std::array<Service, 256> services_;
    bool stopping_ = false;
    bool jumped_ = false;
    Ending ending_;
    std::exception_ptr error_;
    uint64_t code_ps_ = 0;               // code time not yet on the clock
    bool flags_stale_ = true;            // IF may differ from the machine's
    bool flags_change_pending_ = false;  // an instruction that may change IF is about to run
    std::optional<Reg> smsw_target_;     // virtual-8086 mode: an SMSW just ran
    uint64_t smsw_next_ = 0;             // and the address after it
};

}  // namespace sim::x86
