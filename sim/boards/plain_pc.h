// A plain PC: no chipset that any probe recognises, no flash card; the BIOS
// area is shadow RAM and no window reaches the flash chip.
#pragma once

#include "sim/board.h"

namespace sim {

class PlainPc final : public Board {
public:
    explicit PlainPc(const BoardInfo& info) : info_(info) {}

    const BoardInfo& info() const override { return info_; }
    void attach(Machine&) override {}
    void window_store(uint32_t, unsigned, uint32_t) override {}

private:
    const BoardInfo& info_;
};

}  // namespace sim
