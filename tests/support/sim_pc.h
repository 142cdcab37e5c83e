// SimPC: an emulated PC attached to the hosted seam, for in-process tests of
// the system.  The console is captured, keys come from a script (empty at
// first: end of input), the screen is not drawn on any terminal, and the
// process's hosted state is reset when the object goes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

struct SimSetup {
    std::string board = "quarl";
    std::string chip;                           // empty: the board's own
    uint16_t window_segment = 0xD000;           // a card's jumpered window
    std::vector<std::string> faults;            // --fault texts
    std::optional<std::vector<uint8_t>> flash;  // the chip's bytes; default the factory image
    bool keep_trace = false;                    // needed by the trace helpers below
};

struct PortAccess {
    uint16_t port;
    uint32_t value;
    bool operator==(const PortAccess&) const = default;
};

struct ConfigAccess {
    uint16_t pfa;
    uint8_t reg;
    uint32_t value;
    bool operator==(const ConfigAccess&) const = default;
};

struct FlashAccess {
    uint32_t address;  // chip address
    uint8_t value;
    bool operator==(const FlashAccess&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PortAccess& access);
std::ostream& operator<<(std::ostream& out, const ConfigAccess& access);
std::ostream& operator<<(std::ostream& out, const FlashAccess& access);

class SimPC {
public:
    // Throws std::invalid_argument for a fault text, board or chip the
    // emulator refuses.
    explicit SimPC(SimSetup setup = {});
    ~SimPC();
    SimPC(const SimPC&) = delete;
    SimPC& operator=(const SimPC&) = delete;

    sim::Machine& machine() { return *machine_; }
    std::span<uint8_t> chip_bytes() { return {image_.data(), image_.size()}; }

    // What the system printed on standard output and standard error.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    void clear_console();

    // The keys the system will read next; after them, end of input.
    void keys(std::string_view keys);

    // Runs system code.  The exit code, as the system passed it to plat_exit
    // (-1, not 255), if it ended the process; nullopt if it returned or
    // halted (then halted() is true).  sim::Crash passes through.
    std::optional<int> run(const std::function<void()>& code);
    bool halted() const { return halted_; }

    // What the emulated PC says when DOS goes on after the system: empty if
    // interrupts are on and the chipset and the BIOS area are as at power-on,
    // else the crash naming what differs.
    std::string after_exit();

    // Trace helpers, over the events since the last mark (or since power-on).
    void mark();
    std::span<const sim::Event> events() const;
    std::vector<PortAccess> port_writes() const;
    std::vector<PortAccess> port_reads() const;
    std::vector<ConfigAccess> config_writes() const;
    std::vector<FlashAccess> flash_writes() const;

private:
    sim::FlashImage image_;
    std::unique_ptr<sim::Machine> machine_;
    std::string out_;
    std::string err_;
    bool halted_ = false;
    size_t mark_ = 0;
    bool keep_trace_;
};
