/*
 * Defines the uc_ functions itself and forwards each call to the real one, whose address is looked
 * up at run time. The first call to reach library(), from a wrapper or from unicorn_missing(),
 * opens libunicorn and fills the table; later calls reuse that result, a failure included. Code
 * that wants to report an absent library in its own way asks unicorn_missing() first, because a
 * wrapper called without the library throws std::invalid_argument instead of returning a uc_err.
 */
#include "sim/x86/unicorn_library.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <cstdarg>
#include <stdexcept>

namespace sim::x86 {
namespace {

// The library's functions the x86 CPU calls, found by name.
struct Api {
    // Each slot takes its type from the header's declaration, so the signatures stay in step with
    // it. A new slot also needs a row in open_library()'s symbols, or it stays null.
    decltype(&uc_open) open = nullptr;
    decltype(&uc_close) close = nullptr;
    decltype(&uc_strerror) strerror = nullptr;
    decltype(&uc_mem_map_ptr) mem_map_ptr = nullptr;
    decltype(&uc_mmio_map) mmio_map = nullptr;
    decltype(&uc_hook_add) hook_add = nullptr;
    decltype(&uc_reg_read) reg_read = nullptr;
    decltype(&uc_reg_write) reg_write = nullptr;
    decltype(&uc_emu_start) emu_start = nullptr;
    decltype(&uc_emu_stop) emu_stop = nullptr;
};

struct Library {
    Api api;
    // Empty only when every slot of api was filled; otherwise api may be null or partly filled and
    // must not be called through.
    std::string missing;
};

Library open_library() {
    Library library;
    Api& api = library.api;
    const struct {
        const char* name;
        void** slot;
    } symbols[] = {
        {"uc_open", reinterpret_cast<void**>(&api.open)},
        {"uc_close", reinterpret_cast<void**>(&api.close)},
        {"uc_strerror", reinterpret_cast<void**>(&api.strerror)},
        {"uc_mem_map_ptr", reinterpret_cast<void**>(&api.mem_map_ptr)},
        {"uc_mmio_map", reinterpret_cast<void**>(&api.mmio_map)},
        {"uc_hook_add", reinterpret_cast<void**>(&api.hook_add)},
        {"uc_reg_read", reinterpret_cast<void**>(&api.reg_read)},
        {"uc_reg_write", reinterpret_cast<void**>(&api.reg_write)},
        {"uc_emu_start", reinterpret_cast<void**>(&api.emu_start)},
        {"uc_emu_stop", reinterpret_cast<void**>(&api.emu_stop)},
    };
    // By its name where the loader looks, else where the build found it.
    const char* const paths[] = {ZELKOV_UNICORN_SONAME,
                                 ZELKOV_UNICORN_LIBDIR "/" ZELKOV_UNICORN_SONAME};
    // Never closed: the table's pointers lead into the library until the process ends.
    void* handle = nullptr;
    for (const char* path : paths) {
        // RTLD_NOW makes a library with unresolvable functions fail here rather than in the middle
        // of a run; RTLD_LOCAL keeps its names out of the lookups of libraries loaded later.
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            break;
        }
    }
    if (handle == nullptr) {
        // dlerror() tells of the latest failure, so the reason shown is the second path's.
        library.missing =
            std::string("--exe needs the x86 CPU's library " ZELKOV_UNICORN_SONAME
                        ", which is not installed (Debian package " ZELKOV_UNICORN_PACKAGE "): ") +
            dlerror();
        return library;
    }
    for (const auto& symbol : symbols) {
        *symbol.slot = dlsym(handle, symbol.name);
        // The first absent name ends the search. Slots before it are already set, but api()
        // refuses the whole table once missing has text.
        if (*symbol.slot == nullptr) {
            library.missing =
                std::string("--exe needs the x86 CPU's library, and this " ZELKOV_UNICORN_SONAME
                            " has no ") +
                symbol.name;
            return library;
        }
    }
    return library;
}

const Library& library() {
    // A local static is initialised once, even if threads arrive together, and a failed opening is
    // not tried again in this process.
    static const Library opened = open_library();
    return opened;
}

const Api& api() {
    const Library& opened = library();
    if (!opened.missing.empty()) {
        throw std::invalid_argument(opened.missing);
    }
    return opened.api;
}

}  // namespace

const std::string& unicorn_missing() {
    return library().missing;
}

}  // namespace sim::x86

// The functions of unicorn.h, each a call through the table: the CPU's code
// calls them as if the library were linked.
using sim::x86::api;

uc_err uc_open(uc_arch arch, uc_mode mode, uc_engine** uc) {
    return api().open(arch, mode, uc);
}

uc_err uc_close(uc_engine* uc) {
    return api().close(uc);
}

const char* uc_strerror(uc_err code) {
    return api().strerror(code);
}

uc_err uc_mem_map_ptr(uc_engine* uc, uint64_t address, size_t size, uint32_t perms, void* ptr) {
    return api().mem_map_ptr(uc, address, size, perms, ptr);
}

uc_err uc_mmio_map(uc_engine* uc, uint64_t address, size_t size, uc_cb_mmio_read_t read_cb,
                   void* user_data_read, uc_cb_mmio_write_t write_cb, void* user_data_write) {
    return api().mmio_map(uc, address, size, read_cb, user_data_read, write_cb, user_data_write);
}

// An instruction hook takes the instruction as its one argument more.
uc_err uc_hook_add(uc_engine* uc, uc_hook* hh, int type, void* callback, void* user_data,
                   uint64_t begin, uint64_t end, ...) {
    // Only this type brings the extra argument; reading one that was not passed is undefined
    // behaviour, so the other types never touch the list.
    if (type != UC_HOOK_INSN) {
        return api().hook_add(uc, hh, type, callback, user_data, begin, end);
    }
    va_list more;
    va_start(more, end);
    const int instruction = va_arg(more, int);
    va_end(more);
    return api().hook_add(uc, hh, type, callback, user_data, begin, end, instruction);
}

uc_err uc_reg_read(uc_engine* uc, int regid, void* value) {
    return api().reg_read(uc, regid, value);
}

uc_err uc_reg_write(uc_engine* uc, int regid, const void* value) {
    return api().reg_write(uc, regid, value);
}

uc_err uc_emu_start(uc_engine* uc, uint64_t begin, uint64_t until, uint64_t timeout, size_t count) {
    return api().emu_start(uc, begin, until, timeout, count);
}

uc_err uc_emu_stop(uc_engine* uc) {
    return api().emu_stop(uc);
}
