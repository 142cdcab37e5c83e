/*
 * Builds an emulated machine from a SimSetup, connects it to the hosted platform and turns its
 * trace into lists that tests can compare. The constructor makes the flash image first, then the
 * machine on it, then attaches the machine and the console buffers. System code ends by throwing,
 * which run() turns into a result; the trace helpers then pick events by kind from the last mark
 * onwards.
 */
#include "sim_pc.h"

#include <iomanip>
#include <stdexcept>

#include "hosted/hosted.h"
#include "launcher/sim_options.h"

namespace {

sim::MachineConfig machine_config(const SimSetup& setup) {
    sim::MachineConfig config;
    config.board = setup.board;
    config.chip = setup.chip;
    config.window_segment = setup.window_segment;
    // Faults add up in config.faults in the order given; the first refused text stops the
    // construction, with the emulator's message in the exception.
    for (const std::string& fault : setup.faults) {
        if (const std::string error = sim::add_fault(fault, config.faults); !error.empty()) {
            throw std::invalid_argument(error);
        }
    }
    return config;
}

std::vector<uint8_t> flash_bytes(const SimSetup& setup) {
    if (setup.flash) {
        return *setup.flash;
    }
    // The chip is looked up only when the setup brings no bytes of its own, as its size is needed
    // for the factory image.
    const sim::ChipInfo* chip = hosted::configured_chip(machine_config(setup));
    if (chip == nullptr) {
        throw std::invalid_argument("no chip '" + setup.chip + "' for the board '" + setup.board +
                                    "'");
    }
    return sim::factory_image(chip->size);
}

// A number to print in upper-case hex, padded with zeros to at least `digits`: {0x61, 4} gives
// 0x0061, while {0x1234, 2} still shows all four digits.
struct Hex {
    uint32_t value;
    int digits;
};

std::ostream& operator<<(std::ostream& out, Hex hex) {
    // Hex and uppercase stay set on a stream, so the caller's flags are put back afterwards.
    const auto flags = out.flags();
    out << "0x" << std::hex << std::uppercase << std::setw(hex.digits) << std::setfill('0')
        << hex.value;
    out.flags(flags);
    return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const PortAccess& access) {
    return out << "{port " << Hex{access.port, 4} << ", " << Hex{access.value, 2} << "}";
}

std::ostream& operator<<(std::ostream& out, const ConfigAccess& access) {
    return out << "{pfa " << Hex{access.pfa, 4} << " reg " << Hex{access.reg, 2} << ", "
               << Hex{access.value, 2} << "}";
}

std::ostream& operator<<(std::ostream& out, const FlashAccess& access) {
    return out << "{flash " << Hex{access.address, 5} << ", " << Hex{access.value, 2} << "}";
}

SimPC::SimPC(SimSetup setup)
    : image_(sim::FlashImage::in_memory(flash_bytes(setup))), keep_trace_(setup.keep_trace) {
    machine_ = std::make_unique<sim::Machine>(machine_config(setup), image_);
    machine_->trace().keep(setup.keep_trace);
    hosted::attach(machine_.get());
    hosted::capture_console(&out_, &err_);
    hosted::script_keys("");
    hosted::draw_screen_on_terminal(false);
}

SimPC::~SimPC() {
    // The hosted platform was given pointers to the machine and to out_ and err_. This body runs
    // before the members are destroyed, so they still exist during the reset.
    hosted::reset();
}

void SimPC::clear_console() {
    out_.clear();
    err_.clear();
}

void SimPC::keys(std::string_view keys) {
    hosted::script_keys(keys);
}

std::optional<int> SimPC::run(const std::function<void()>& code) {
    // Cleared on each run, so that a halt in an earlier run is not reported for this one.
    halted_ = false;
    try {
        code();
    } catch (const hosted::Exit& exit) {
        return exit.code;
    } catch (const hosted::Halt&) {
        halted_ = true;
    }
    return std::nullopt;
}

std::string SimPC::after_exit() {
    try {
        machine_->after_exit();
    } catch (const sim::Crash& crash) {
        return crash.what();
    }
    return "";
}

void SimPC::mark() {
    mark_ = machine_->trace().events().size();
}

std::span<const sim::Event> SimPC::events() const {
    // Without a kept trace the lists would be empty and look like a run that touched no hardware.
    if (!keep_trace_) {
        throw std::logic_error("the trace helpers need SimSetup::keep_trace");
    }
    // mark_ is a count of events: with 7 at the mark and 10 now, the last 3 are returned. It must
    // not exceed the current count, so a test that clears the trace has to mark again.
    return std::span<const sim::Event>(machine_->trace().events()).subspan(mark_);
}

namespace {

template <typename Access, typename Make>
std::vector<Access> select(std::span<const sim::Event> events, sim::EventKind kind, Make make) {
    std::vector<Access> accesses;
    for (const sim::Event& e : events) {
        if (e.kind == kind) {
            accesses.push_back(make(e));
        }
    }
    return accesses;
}

PortAccess port_access(const sim::Event& e) {
    return {static_cast<uint16_t>(e.address), e.value};
}

}  // namespace

std::vector<PortAccess> SimPC::port_writes() const {
    return select<PortAccess>(events(), sim::EventKind::kPortWrite, port_access);
}

std::vector<PortAccess> SimPC::port_reads() const {
    return select<PortAccess>(events(), sim::EventKind::kPortRead, port_access);
}

std::vector<ConfigAccess> SimPC::config_writes() const {
    return select<ConfigAccess>(events(), sim::EventKind::kConfigWrite, [](const sim::Event& e) {
        // The event packs both parts into one address: 0x3802 gives pfa 0x0038 and reg 0x02.
        return ConfigAccess{static_cast<uint16_t>(e.address >> 8),
                            static_cast<uint8_t>(e.address & 0xFF), e.value};
    });
}

std::vector<FlashAccess> SimPC::flash_writes() const {
    return select<FlashAccess>(events(), sim::EventKind::kFlashWrite, [](const sim::Event& e) {
        return FlashAccess{e.address, static_cast<uint8_t>(e.value)};
    });
}
