#include "sim/x86/run_com.h"

#include <stdexcept>

#include "sim/x86/bios.h"
#include "sim/x86/dos.h"
#include "sim/x86/keyboard.h"

namespace sim::x86 {

Ending run_com(Machine& machine, Console& console, const ComProgram& program) {
    auto cpu = std::make_unique<Cpu>(machine);
    Keyboard keyboard(console);
    Bios bios(*cpu, console, keyboard);
    Dos dos(*cpu, console, keyboard);
    if (const std::string refused = dos.load(program.bytes, program.path, program.args, program.env,
                                             program.hardware_files);
        !refused.empty()) {
        throw std::invalid_argument(refused);
    }
    const uint32_t entry = uint32_t{kPspSegment} * 16 + kComEntry;
    cpu->watch_code(entry, entry + static_cast<uint32_t>(program.bytes.size()));
    try {
        const Ending ending = cpu->run(kPspSegment, kComEntry);
        dos.flush_console();
        return ending;
    } catch (const PowerCut&) {
        dos.power_off();
        throw;
    } catch (...) {
        dos.flush_console();
        throw;
    }
}

}  // namespace sim::x86
