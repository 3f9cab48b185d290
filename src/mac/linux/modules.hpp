// The modules this build keeps beside the program (wenlox-media.so, wenlox-records.so): libraries heavy
// enough at start-up that the program loads them only when an act first needs one of their services. A
// program that links a module's sources in (the tests, the benchmarks) is served by those directly.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mac::modules {

// The entry `symbol` of the module named `module` beside the executable, which is loaded the first time one
// of its entries is asked for and kept for the run; the loader's words when it cannot be.
std::expected<void*, std::string> entry(std::string_view module, const char* symbol);

// The entry `symbol` of the module named `module` only where this program loaded that module already (for
// its own use): a program that never loaded it never maps it for this. Nothing otherwise.
std::optional<void*> loaded_entry(std::string_view module, const char* symbol);

// The service the entry hands out (a new one, which the caller owns): the one linked in when `linked` is
// there, else the module's.
template <class Service>
std::expected<Service*, std::string> made(Service* (*linked)(), std::string_view module, const char* symbol) {
    if (linked) return linked();
    auto found = entry(module, symbol);
    if (!found) return std::unexpected(std::move(found.error()));
    return reinterpret_cast<Service* (*)()>(*found)();
}

}  // namespace mac::modules
