// PCI functions with 256-byte configuration spaces, reached by configuration
// mechanism #1 (0xCF8 address latch, readable back; 0xCFC-0xCFF data) and by
// the BIOS find-device call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sim {

class PciFunction {
public:
    PciFunction(uint16_t pfa, uint16_t vendor, uint16_t device);
    virtual ~PciFunction() = default;

    uint16_t pfa() const { return pfa_; }  // bus << 8 | device << 3 | function
    uint16_t vendor() const;
    uint16_t device() const;

    // Raw register access, as tests and boards see it; no side effects.
    uint8_t reg(uint8_t index) const { return config_[index]; }
    void set_reg(uint8_t index, uint8_t value) { config_[index] = value; }

    // What a configuration cycle does; boards override to add behaviour
    // (read-only bits, registers that route the BIOS window).
    virtual uint8_t config_read(uint8_t index) { return config_[index]; }
    virtual void config_write(uint8_t index, uint8_t value) { config_[index] = value; }

private:
    uint16_t pfa_;
    std::array<uint8_t, 256> config_{};
};

class PciBus {
public:
    PciFunction& add(std::unique_ptr<PciFunction> function);
    PciFunction* find(uint16_t pfa) const;  // null if absent
    // The index-th function (in bus/device/function order) with these ids.
    PciFunction* find_device(uint16_t vendor, uint16_t device, uint16_t index) const;
    const std::vector<std::unique_ptr<PciFunction>>& functions() const { return functions_; }

private:
    std::vector<std::unique_ptr<PciFunction>> functions_;
};

}  // namespace sim
