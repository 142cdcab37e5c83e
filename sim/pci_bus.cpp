/*
 * Keeps the PCI functions that the bus owns sorted by pfa, and finds them by a linear walk, either
 * by pfa or by the ids read back from configuration bytes 0 to 3, low byte first.
 */
#include "sim/pci_bus.h"

#include <algorithm>

namespace sim {

PciFunction::PciFunction(uint16_t pfa, uint16_t vendor, uint16_t device) : pfa_(pfa) {
    config_[0] = static_cast<uint8_t>(vendor);
    config_[1] = static_cast<uint8_t>(vendor >> 8);
    config_[2] = static_cast<uint8_t>(device);
    config_[3] = static_cast<uint8_t>(device >> 8);
}

uint16_t PciFunction::vendor() const {
    return static_cast<uint16_t>(config_[0] | config_[1] << 8);
}

uint16_t PciFunction::device() const {
    return static_cast<uint16_t>(config_[2] | config_[3] << 8);
}

// The function must not be null. One with a pfa already present goes after it, so find() keeps
// returning the earlier one.
PciFunction& PciBus::add(std::unique_ptr<PciFunction> function) {
    // Kept in pfa order, the order in which the BIOS search finds functions.
    const auto at = std::upper_bound(
        functions_.begin(), functions_.end(), function->pfa(),
        [](uint16_t pfa, const std::unique_ptr<PciFunction>& f) { return pfa < f->pfa(); });
    return **functions_.insert(at, std::move(function));
}

PciFunction* PciBus::find(uint16_t pfa) const {
    for (const auto& f : functions_) {
        if (f->pfa() == pfa) {
            return f.get();
        }
    }
    return nullptr;
}

PciFunction* PciBus::find_device(uint16_t vendor, uint16_t device, uint16_t index) const {
    for (const auto& f : functions_) {
        // The index counts down on matching ids alone: index 1 passes over the first match and
        // returns the second.
        if (f->vendor() == vendor && f->device() == device && index-- == 0) {
            return f.get();
        }
    }
    return nullptr;
}

}  // namespace sim
