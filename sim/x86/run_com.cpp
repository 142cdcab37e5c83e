#include "sim/x86/run_com.h"

#include <stdexcept>

#include "sim/x86/bios.h"
#include "sim/x86/dos.h"
#include "sim/x86/keyboard.h"

namespace sim::x86 {
namespace {

// What the loader leaves in the program's segment above the image, where
// real DOS leaves whatever was there before.
constexpr uint8_t kUntouched = 0xA5;
constexpr uint32_t kInitialSp = 0xFFFE;

uint32_t segment_base() {
    return uint32_t{kPspSegment} * 16;
}

void fill_above_image(Cpu& cpu, uint32_t image_end) {
    const std::vector<uint8_t> fill(kInitialSp - image_end, kUntouched);
    cpu.write(segment_base() + image_end, fill.data(), fill.size());
}

// Between .bss (or the image) and the stack the longest run of untouched
// bytes lies; where it ends the stack's deepest point begins.  Without one
// the stack took all there was.
StackUse stack_use(Cpu& cpu, const Dos& dos, uint32_t image_end) {
    StackUse use;
    use.top = std::min(dos.program_block_bytes(), kInitialSp);
    if (use.top <= image_end) {
        return use;
    }
    std::vector<uint8_t> bytes(use.top - image_end);
    cpu.read(segment_base() + image_end, bytes.data(), bytes.size());
    size_t longest = 0;
    size_t longest_end = 0;
    size_t run = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        run = bytes[i] == kUntouched ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            longest_end = i + 1;
        }
    }
    use.deepest = static_cast<uint32_t>(bytes.size() - longest_end);
    return use;
}

}  // namespace

Ending run_com(Machine& machine, Console& console, const ComProgram& program, StackUse* stack) {
    auto cpu = std::make_unique<Cpu>(machine);
    Keyboard keyboard(console);
    Bios bios(*cpu, console, keyboard);
    Dos dos(*cpu, console, keyboard);
    if (const std::string refused = dos.load(program.bytes, program.path, program.args, program.env,
                                             program.hardware_files);
        !refused.empty()) {
        throw std::invalid_argument(refused);
    }
    const auto image_end = static_cast<uint32_t>(kComEntry + program.bytes.size());
    fill_above_image(*cpu, image_end);
    const uint32_t entry = segment_base() + kComEntry;
    cpu->watch_code(entry, entry + static_cast<uint32_t>(program.bytes.size()));
    const auto after_run = [&] {
        dos.flush_console();
        if (stack != nullptr) {
            *stack = stack_use(*cpu, dos, image_end);
        }
    };
    try {
        const Ending ending = cpu->run(kPspSegment, kComEntry);
        after_run();
        return ending;
    } catch (const PowerCut&) {
        dos.power_off();
        throw;
    } catch (...) {
        after_run();
        throw;
    }
}

}  // namespace sim::x86
