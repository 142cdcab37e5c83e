// The I/O port space: one handler per port number; unclaimed ports float
// (reads give all ones, writes vanish).
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    // width is 1, 2 or 4; the value is in the low bytes.
    virtual uint32_t port_read(uint16_t port, unsigned width) = 0;
    virtual void port_write(uint16_t port, unsigned width, uint32_t value) = 0;
};

class PortBus {
public:
    PortBus() { handlers_.fill(nullptr); }
    void claim(uint16_t port, PortDevice* device) { handlers_[port] = device; }
    PortDevice* device_at(uint16_t port) const { return handlers_[port]; }

private:
    std::array<PortDevice*, 65536> handlers_;
};

}  // namespace sim
