#include "sim/x86/cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>

#include "sim/x86/instruction_length.h"

namespace sim::x86 {
namespace {

constexpr uint32_t kAddressMask = 0xFFFFF;
constexpr uint32_t kUpperBase = 0xA0000;  // A0000-FFFFF: the machine's memory map
constexpr uint32_t kUpperSize = 0x100000 - kUpperBase;
constexpr uint32_t kCr0PowerOn = 0x00000010;
constexpr uint32_t kFlagInterrupt = 1u << 9;
constexpr uint8_t kHlt = 0xF4;

constexpr int kUnicornReg[] = {
    UC_X86_REG_EAX, UC_X86_REG_EBX,    UC_X86_REG_ECX, UC_X86_REG_EDX,
    UC_X86_REG_ESI, UC_X86_REG_EDI,    UC_X86_REG_EBP, UC_X86_REG_ESP,
    UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_DS,
    UC_X86_REG_ES,  UC_X86_REG_SS,     UC_X86_REG_FS,  UC_X86_REG_GS,
};

const char* const kExceptionNames[] = {
    "divide error",   "single step",         "NMI", "breakpoint", "overflow", "bound range",
    "invalid opcode", "no math coprocessor",
};

void check(uc_err error, const char* what) {
    if (error != UC_ERR_OK) {
        throw std::invalid_argument(std::string("the x86 CPU cannot ") + what + ": " +
                                    uc_strerror(error));
    }
}

}  // namespace

std::string hex(uint32_t value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The callbacks Unicorn calls.  An exception must not unwind through it: each
// one is kept and the run stopped, to be thrown once Unicorn has returned.
struct Cpu::Hooks {
    template <typename F>
    static auto guarded(Cpu& cpu, F&& body) -> decltype(body()) {
        if (!cpu.stopping_) {
            try {
                cpu.charge_code();
                cpu.sync_machine();
                return body();
            } catch (...) {
                cpu.fail(std::current_exception());
            }
        }
        return decltype(body())(~0u);
    }

    // The delays spin on these: reading the interrupt flag (the costly part
    // of a sync) is left to the next access that needs it, and the rest is
    // out of line, so that this one saves next to no registers.
    static uint32_t port_in(uc_engine*, uint32_t port, int size, void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        const auto p = static_cast<uint16_t>(port);
        if (!cpu.stopping_ && size == 1) [[likely]] {
            cpu.charge_code();
            if (cpu.machine_.quiet_port_read(p)) [[likely]] {
                return cpu.machine_.in8(p);
            }
        }
        return port_in_synced(cpu, p, size);
    }

    [[gnu::noinline]] static uint32_t port_in_synced(Cpu& cpu, uint16_t p, int size) {
        return guarded(cpu, [&] {
            Machine& m = cpu.machine_;
            return size == 1 ? m.in8(p) : size == 2 ? uint32_t{m.in16(p)} : m.in32(p);
        });
    }

    static void port_out(uc_engine*, uint32_t port, int size, uint32_t value, void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        guarded(cpu, [&] {
            const auto p = static_cast<uint16_t>(port);
            Machine& m = cpu.machine_;
            if (size == 1) {
                m.out8(p, static_cast<uint8_t>(value));
            } else if (size == 2) {
                m.out16(p, static_cast<uint16_t>(value));
            } else {
                m.out32(p, value);
            }
            return 0u;
        });
    }

    static uint64_t upper_read(uc_engine*, uint64_t offset, unsigned size, void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        return guarded(cpu, [&] {
            uint32_t value = 0;
            for (unsigned i = 0; i < size; ++i) {
                value |=
                    uint32_t{cpu.machine_.load8(static_cast<uint32_t>(kUpperBase + offset + i))}
                    << (8 * i);
            }
            return value;
        });
    }

    static void store_upper(Cpu& cpu, uint32_t phys, unsigned size, uint32_t value) {
        guarded(cpu, [&] {
            cpu.machine_.store(phys, size, value);
            return 0u;
        });
    }

    // Unicorn splits a store that is not aligned into byte stores before
    // the memory map sees it.  Most boards take a store byte by byte anyway,
    // and for them stores come from the memory map.
    static void upper_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                            void* data) {
        store_upper(*static_cast<Cpu*>(data), static_cast<uint32_t>(kUpperBase + offset), size,
                    static_cast<uint32_t>(value));
    }

    // A board that tells a word store from two byte stores (the Morva) maps
    // the area read-only and has its stores whole from the hook of stores
    // that meet read-only memory: Unicorn calls it before it splits a store
    // that is not aligned, and again for each of the bytes, which are passed
    // over.  A plain store hook would do too, but while one exists every
    // load of the guest takes Unicorn's slow path.
    static bool store(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value,
                      void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        const auto phys = static_cast<uint32_t>(address);
        const auto bytes = static_cast<unsigned>(size);
        if (bytes == 1 && phys == cpu.split_next_ && phys < cpu.split_end_) {
            ++cpu.split_next_;
            return true;
        }
        if ((phys & (bytes - 1)) != 0) {
            cpu.split_next_ = phys;
            cpu.split_end_ = phys + bytes;
        }
        store_upper(cpu, phys, bytes, static_cast<uint32_t>(value));
        return true;
    }

    // Goes on the clock at the next access (charge_code), the first moment
    // the machine can see it; a loop that reaches no bus puts its time there
    // now and then, so that a deadline comes for it too.
    static void block(uc_engine*, uint64_t, uint32_t size, void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        cpu.code_ps_ += uint64_t{size} * kCodePsPerByte;
        if (cpu.code_ps_ >= kUnchargedCodePs) [[unlikely]] {
            cpu.charge_code();
        }
    }

    // Reading EFLAGS is the costly part of a sync: it is read again only
    // after an instruction that may have changed IF.  The hook runs before
    // the instruction, and another hook of the same instruction may sync
    // after it, so the flag is read at the next two syncs.
    static void flags_change(uc_engine*, uint64_t, uint32_t, void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        cpu.flags_stale_ = true;
        cpu.flags_change_pending_ = true;
    }

    static void interrupt(uc_engine*, uint32_t vector, void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        guarded(cpu, [&] {
            if (const Service& service = cpu.services_[vector & 0xFF]) {
                service(cpu);
                cpu.flags_stale_ = true;
            } else if (vector < std::size(kExceptionNames)) {
                cpu.refuse("the guest raised exception " + hex(vector, 2) + "h (" +
                           kExceptionNames[vector] + ")");
            } else {
                cpu.refuse("the guest called int " + hex(vector, 2) +
                           "h, which this PC's firmware does not offer");
            }
            return 0u;
        });
    }

    // The instructions the machine must see as they run: WBINVD, and MOV to
    // or from CR0 and SMSW, which under a memory manager (virtual-8086 mode)
    // fault or show PE.  Such an SMSW runs as it is; its result gains PE at
    // the next instruction.
    static void privileged(uc_engine*, uint64_t address, uint32_t, void* data) {
        Cpu& cpu = *static_cast<Cpu*>(data);
        guarded(cpu, [&] {
            if (cpu.smsw_target_ && address == cpu.smsw_next_) {
                cpu.set_16(*cpu.smsw_target_,
                           static_cast<uint16_t>(cpu.reg(*cpu.smsw_target_) | kCr0Pe));
            }
            cpu.smsw_target_.reset();
            uint8_t code[8];
            cpu.read(static_cast<uint32_t>(address), code, sizeof code);
            size_t at = 0;
            while (at < 2 && (code[at] == 0x66 || code[at] == 0x67)) {
                ++at;
            }
            if (code[at] != 0x0F) {
                return 0u;
            }
            constexpr Reg kRegisters[] = {Reg::kEax, Reg::kEcx, Reg::kEdx, Reg::kEbx,
                                          Reg::kEsp, Reg::kEbp, Reg::kEsi, Reg::kEdi};
            const uint8_t op = code[at + 1];
            const uint8_t modrm = code[at + 2];
            const bool cr0 = (modrm >> 3 & 7) == 0;
            Machine& m = cpu.machine_;
            if (op == 0x01 && (modrm >> 3 & 7) == 4 && m.faults().v86) {
                if (modrm >> 6 != 3) {
                    cpu.refuse("smsw to memory");
                }
                cpu.smsw_target_ = kRegisters[modrm & 7];
                cpu.smsw_next_ = address + at + 3;
            } else if (op == 0x20 && cr0) {
                m.read_cr0();
            } else if (op == 0x22 && cr0) {
                m.write_cr0(cpu.reg(kRegisters[modrm & 7]));
            } else if (op == 0x09) {
                m.wbinvd();
            }
            return 0u;
        });
    }
};

Cpu::Cpu(Machine& machine)
    : machine_(machine), ram_(kRamTop, 0), whole_stores_(machine.board().decodes_store_shape()) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "open");
    check(uc_mem_map_ptr(uc_, 0, kRamTop, UC_PROT_ALL, ram_.data()), "map RAM");
    check(uc_mmio_map(uc_, kUpperBase, kUpperSize, Hooks::upper_read, this,
                      whole_stores_ ? nullptr : Hooks::upper_write, this),
          "map the upper memory area");
    uc_hook hook;
    if (whole_stores_) {
        check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(Hooks::store),
                          this, kUpperBase, 0xFFFFF),
              "hook stores");
    }
    check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(Hooks::port_in), this, 1, 0,
                      UC_X86_INS_IN),
          "hook IN");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(Hooks::port_out), this, 1,
                      0, UC_X86_INS_OUT),
          "hook OUT");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(Hooks::interrupt), this, 1,
                      0),
          "hook INT");
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(Hooks::block), this, 1, 0),
          "hook blocks");
    set_reg(Reg::kEflags, 0x0002 | kFlagInterrupt);
    uint64_t cr0 = kCr0PowerOn;
    check(uc_reg_write(uc_, UC_X86_REG_CR0, &cr0), "set CR0");
    machine_.set_cr0(kCr0PowerOn);
}

// The code is walked from instruction to instruction, so that a hook sits only
// where such an instruction begins: every instruction that runs inside a
// hook's range walks Unicorn's whole list of code hooks.
void Cpu::watch_code(uint32_t begin, uint32_t end) {
    constexpr uint8_t kTwoByteOpcodes[] = {0x01, 0x09, 0x20, 0x22};
    constexpr uint8_t kFlagOpcodes[] = {0xFA, 0xFB, 0x9D, 0xCF};  // CLI, STI, POPF, IRET
    const auto in = [](const auto& set, uint8_t byte) {
        return std::find(std::begin(set), std::end(set), byte) != std::end(set);
    };
    end = std::min(end, kRamTop);
    uc_hook hook;
    for (uint32_t at = begin; at < end;) {
        const std::span<const uint8_t> code(ram_.data() + at, end - at);
        const Instruction instruction = decode_instruction(code);
        if (instruction.length == 0) {
            break;
        }
        const uint8_t opcode = code[instruction.opcode];
        if (opcode == 0x0F && in(kTwoByteOpcodes, code[instruction.opcode + 1])) {
            // With the instruction after it, where an SMSW's result is seen.
            check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::privileged),
                              this, at, at + instruction.length),
                  "hook an instruction");
        } else if (in(kFlagOpcodes, opcode)) {
            check(uc_hook_add(uc_, &hook, UC_HOOK_CODE,
                              reinterpret_cast<void*>(Hooks::flags_change), this, at, at),
                  "hook an instruction");
        }
        at += instruction.length;
    }
}

Cpu::~Cpu() {
    uc_close(uc_);
}

uint32_t Cpu::reg(Reg r) {
    uint32_t value = 0;
    uc_reg_read(uc_, kUnicornReg[static_cast<int>(r)], &value);
    return value;
}

void Cpu::set_reg(Reg r, uint32_t value) {
    uc_reg_write(uc_, kUnicornReg[static_cast<int>(r)], &value);
    flags_stale_ = flags_stale_ || r == Reg::kEflags;
}

void Cpu::set_ax(uint16_t value) {
    set_16(Reg::kEax, value);
}

void Cpu::set_16(Reg r, uint16_t value) {
    set_reg(r, (reg(r) & 0xFFFF0000) | value);
}

void Cpu::set_8(Reg r, bool high, uint8_t value) {
    const unsigned shift = high ? 8 : 0;
    set_reg(r, (reg(r) & ~(0xFFu << shift)) | uint32_t{value} << shift);
}

void Cpu::set_flag(uint32_t flag, bool on) {
    const uint32_t flags = reg(Reg::kEflags);
    set_reg(Reg::kEflags, on ? flags | flag : flags & ~flag);
}

void Cpu::read(uint32_t phys, uint8_t* dst, size_t count) {
    while (count > 0) {
        phys &= kAddressMask;
        size_t n = 1;
        if (phys < kRamTop) {
            n = std::min<size_t>(count, kRamTop - phys);
            std::memcpy(dst, &ram_[phys], n);
        } else {
            *dst = machine_.load8(phys);
        }
        dst += n;
        phys += static_cast<uint32_t>(n);
        count -= n;
    }
}

void Cpu::write(uint32_t phys, const uint8_t* src, size_t count) {
    while (count > 0) {
        phys &= kAddressMask;
        size_t n = 1;
        if (phys < kRamTop) {
            n = std::min<size_t>(count, kRamTop - phys);
            std::memcpy(&ram_[phys], src, n);
        } else {
            machine_.store(phys, 1, *src);
        }
        src += n;
        phys += static_cast<uint32_t>(n);
        count -= n;
    }
}

std::string Cpu::read_string(uint32_t phys, size_t limit) {
    std::string text;
    for (uint8_t c = 0; text.size() < limit; text += static_cast<char>(c)) {
        read(phys++, &c, 1);
        if (c == 0) {
            break;
        }
    }
    return text;
}

void Cpu::finish(Ending ending) {
    ending_ = ending;
    stopping_ = true;
    uc_emu_stop(uc_);
}

void Cpu::jump(uint16_t cs, uint16_t ip) {
    set_reg(Reg::kCs, cs);
    set_reg(Reg::kEip, ip);
    jumped_ = true;
    uc_emu_stop(uc_);
}

void Cpu::push(uint16_t value) {
    const auto sp = static_cast<uint16_t>(reg(Reg::kEsp) - 2);
    set_16(Reg::kEsp, sp);
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    write(((reg(Reg::kSs) & 0xFFFF) << 4) + sp, bytes, 2);
}

void Cpu::refuse(const std::string& what) {
    const uint32_t cs = reg(Reg::kCs);
    const uint32_t ip = reg(Reg::kEip) & 0xFFFF;
    throw Crash(what + " at " + hex(cs, 4) + ":" + hex(ip, 4));
}

void Cpu::unsupported(uint8_t vector, uint32_t function, int digits, const std::string& firmware) {
    refuse("the guest called int " + hex(vector, 2) + "h function " + hex(function, digits) +
           "h, which this " + firmware + " does not offer");
}

void Cpu::fail(std::exception_ptr error) {
    if (!error_) {
        error_ = error;
    }
    stopping_ = true;
    uc_emu_stop(uc_);
}

void Cpu::charge_code() {
    machine_.clock().advance(code_ps_ / 1000);
    code_ps_ %= 1000;
    if (machine_.past_deadline() && !stopping_) [[unlikely]] {
        fail(std::make_exception_ptr(PastDeadline{}));
    }
}

// The machine judges each bus access by the CPU state of that moment.
// CR0 reaches it as each MOV to CR0 runs, IF at the first access after an
// instruction that may change it (watch_code).
void Cpu::sync_machine() {
    if (!flags_stale_) {
        return;
    }
    flags_stale_ = flags_change_pending_;
    flags_change_pending_ = false;
    const bool interrupts = (reg(Reg::kEflags) & kFlagInterrupt) != 0;
    if (interrupts != machine_.interrupts_enabled()) {
        interrupts ? machine_.sti() : machine_.cli();
    }
}

Ending Cpu::run(uint16_t cs, uint16_t ip) {
    set_reg(Reg::kCs, cs);
    set_reg(Reg::kEip, ip);
    stopping_ = false;
    jumped_ = false;
    error_ = nullptr;
    for (;;) {
        const uint64_t start = (uint64_t{reg(Reg::kCs)} << 4) + (reg(Reg::kEip) & 0xFFFF);
        const uc_err error = uc_emu_start(uc_, start, 0, 0, 0);
        charge_code();
        if (error_) {
            std::rethrow_exception(error_);
        }
        if (stopping_) {
            return ending_;
        }
        if (error != UC_ERR_OK) {
            refuse(std::string("the CPU stopped: ") + uc_strerror(error));
        }
        if (jumped_) {
            jumped_ = false;
            continue;
        }
        // Unicorn also returns when it had to stop for itself; only HLT ends
        // a run.  With interrupts masked nothing wakes the CPU again;
        // otherwise the next timer tick does, and the run goes on after it.
        uint8_t previous = 0;
        read(((reg(Reg::kCs) << 4) + (reg(Reg::kEip) & 0xFFFF) - 1) & kAddressMask, &previous, 1);
        if (previous != kHlt) {
            continue;
        }
        if ((reg(Reg::kEflags) & kFlagInterrupt) == 0) {
            sync_machine();
            return Ending{Ending::Kind::kHalt, 0};
        }
        Clock& clock = machine_.clock();
        clock.advance(kTimerTickNs - clock.now_ns() % kTimerTickNs);
    }
}

}  // namespace sim::x86
