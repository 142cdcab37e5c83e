/*
 * Turns the text of one fault option into a setting in Faults. The text is split at its first
 * equals sign, and the name is looked up in the tables for flags, chip offsets, power cuts and
 * disk faults before the two names handled directly. Each table row carries the way to reach its
 * field or to apply its value. The result is empty on success and otherwise a message for the
 * user.
 */
#include "sim/faults.h"

namespace sim {
namespace {

// Hex digits, with or without a leading 0x, as many as the range allows.
std::optional<uint32_t> parse_hex(std::string_view text, size_t min_digits, size_t max_digits) {
    // A bare 0x is not stripped, so it is refused, either for its length or at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    // The length is judged without the prefix. Callers allow at most eight digits, which fill the
    // 32 bits of value exactly.
    if (text.size() < min_digits || text.size() > max_digits) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

struct FlagFault {
    std::string_view name;
    // A function rather than a member pointer, since some flags lie in the nested chip and disk
    // structs.
    bool& (*field)(Faults&);
};

constexpr FlagFault kFlagFaults[] = {
    {"v86", [](Faults& f) -> bool& { return f.v86; }},
    {"smi-locked", [](Faults& f) -> bool& { return f.smi_locked; }},
    {"jumper-off", [](Faults& f) -> bool& { return f.jumper_off; }},
    {"absent", [](Faults& f) -> bool& { return f.chip.absent; }},
    {"write-protect", [](Faults& f) -> bool& { return f.disk.write_protect; }},
};

std::optional<uint64_t> parse_decimal(std::string_view text) {
    // Twelve digits cannot overflow 64 bits, nor can they when microseconds are later multiplied
    // by 1000.
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// The disk's faults that take a value; an empty string, or the reason.
struct DiskFault {
    std::string_view name;
    // Receives an empty value when the option had no equals sign, so a missing value fails the
    // same test as a malformed one.
    std::string (*apply)(std::string_view value, DiskFaults& disk);
};

constexpr DiskFault kDiskFaults[] = {
    {"disk-full",
     [](std::string_view value, DiskFaults& disk) -> std::string {
         // Zero is accepted and means a disk that is already full, while an empty optional means
         // no limit.
         disk.space = parse_decimal(value);
         return disk.space ? "" : "disk-full needs a count of bytes: 'disk-full=65536'";
     }},
    {"not-ready",
     [](std::string_view value, DiskFaults& disk) -> std::string {
         const std::optional<uint64_t> n = parse_decimal(value);
         // Calls are counted from 1, so 0 names none and is refused.
         if (!n || *n == 0) {
             return "not-ready needs the number of a file call, from 1: 'not-ready=5'";
         }
         disk.not_ready_from = n;
         return "";
     }},
    {"bad-sector",
     [](std::string_view value, DiskFaults& disk) -> std::string {
         // Splitting at the last at sign lets a name contain one: A@B@10 gives the name A@B and
         // the offset 10h.
         const size_t at = value.rfind('@');
         const std::optional<uint32_t> offset =
             at == std::string_view::npos ? std::nullopt : parse_hex(value.substr(at + 1), 1, 8);
         // Disk compares only the part of a path after its last slash or colon, so a name given
         // with a directory would never match.
         if (!offset || at == 0 ||
             value.substr(0, at).find_first_of("/\\:") != std::string_view::npos) {
             return "bad-sector needs a file name and a hex offset: 'bad-sector=IMAGE.BIN@8000'";
         }
         disk.bad_sectors.push_back(BadSector{std::string(value.substr(0, at)), *offset});
         return "";
     }},
};

// The power fails once: at a write access to the flash chip, or at a moment.
struct PowerFault {
    std::string_view name;
    uint64_t Faults::*field;
    std::string_view what;
    std::string_view example;
};

constexpr PowerFault kPowerFaults[] = {
    {"power-off", &Faults::power_off_write, "write accesses to the flash chip", "1500"},
    {"power-off-at", &Faults::power_off_us, "emulated microseconds", "250000"},
};

struct OffsetFault {
    std::string_view name;
    // Returns the list to append to, so repeating an option adds another offset instead of
    // replacing the first.
    std::vector<uint32_t>& (*field)(Faults&);
};

constexpr OffsetFault kOffsetFaults[] = {
    {"protect", [](Faults& f) -> std::vector<uint32_t>& { return f.chip.protect; }},
    {"erase-fail", [](Faults& f) -> std::vector<uint32_t>& { return f.chip.erase_fail; }},
    {"program-fail", [](Faults& f) -> std::vector<uint32_t>& { return f.chip.program_fail; }},
    {"stuck", [](Faults& f) -> std::vector<uint32_t>& { return f.chip.stuck; }},
    {"erase-stuck", [](Faults& f) -> std::vector<uint32_t>& { return f.chip.erase_stuck; }},
};

}  // namespace

std::string add_fault(std::string_view text, Faults& faults) {
    const size_t equals = text.find('=');
    const bool has_value = equals != std::string_view::npos;
    // With no equals sign, equals is npos and substr takes the whole text.
    const std::string_view name = text.substr(0, equals);
    const std::string_view value = has_value ? text.substr(equals + 1) : std::string_view{};

    for (const FlagFault& flag : kFlagFaults) {
        if (name == flag.name) {
            // Even an empty value, as in v86=, is refused.
            if (has_value) {
                return std::string(name) + " takes no value: '" + std::string(name) + "'";
            }
            flag.field(faults) = true;
            return {};
        }
    }
    for (const OffsetFault& offset : kOffsetFaults) {
        if (name == offset.name) {
            const std::optional<uint32_t> parsed = parse_hex(value, 1, 8);
            if (!parsed) {
                return std::string(name) + " needs a hex offset: '" + std::string(name) + "=1C000'";
            }
            offset.field(faults).push_back(*parsed);
            return {};
        }
    }
    for (const PowerFault& fault : kPowerFaults) {
        if (name == fault.name) {
            const std::optional<uint64_t> parsed = parse_decimal(value);
            if (!parsed || *parsed == 0) {
                return std::string(name) + " needs a decimal count of " + std::string(fault.what) +
                       ", from 1: '" + std::string(name) + "=" + std::string(fault.example) + "'";
            }
            // The two options share one power cut, so the second is refused whichever kind came
            // first, before anything is stored.
            if (faults.power_off()) {
                return "the power fails only once: one power-off or power-off-at";
            }
            faults.*fault.field = *parsed;
            return {};
        }
    }
    for (const DiskFault& fault : kDiskFaults) {
        if (name == fault.name) {
            return fault.apply(value, faults.disk);
        }
    }
    // Zero is a valid time here, because the optional tells it apart from an option not given.
    if (name == "break") {
        faults.ctrl_break_ms = parse_decimal(value);
        return faults.ctrl_break_ms ? "" : "break needs a time in milliseconds: 'break=250'";
    }
    if (name == "id") {
        const std::optional<uint32_t> parsed = parse_hex(value, 4, 4);
        if (!parsed) {
            return "id needs four hex digits, maker then device: 'id=8920'";
        }
        // Exactly four digits were required, so the cast to 16 bits loses nothing.
        faults.chip.id = static_cast<uint16_t>(*parsed);
        return {};
    }
    return "unknown fault '" + std::string(name) + "'";
}

}  // namespace sim
