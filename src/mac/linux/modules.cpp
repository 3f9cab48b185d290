#include "mac/linux/modules.hpp"

#include <gmodule.h>

#include <map>
#include <mutex>

#include "base/executable.hpp"

namespace mac::modules {
namespace {

namespace fs = std::filesystem;

struct Module {
    GModule* handle = nullptr;
    std::string why;
};

struct Opened {
    std::mutex mutex;
    std::map<std::string, Module, std::less<>> modules;  // under mutex
};

Opened& all_opened() {
    static Opened instance;
    return instance;
}

// A module opened once; never closed, as the services it hands out live until the program ends. It is opened
// through GModule, which holds its own lock around the dynamic loader's: the libraries that load their
// plug-ins through GModule (libvips, GIO) take the two locks in that order, and a module whose libraries'
// constructors reach for GModule's lock while the loader's is held would otherwise deadlock with them.
const Module& opened(std::string_view name) {
    auto& [mutex, modules] = all_opened();
    std::lock_guard hold{mutex};
    if (const auto found = modules.find(name); found != modules.end()) return found->second;
    Module out;
    if (const auto executable = base::executable()) {
        const fs::path path = executable->parent_path() / name;
        out.handle = ::g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
        if (!out.handle) {
            const char* said = ::g_module_error();
            out.why = said ? said : "the module could not be loaded";
        }
    } else {
        out.why = "the program's own folder is not known";
    }
    return modules.emplace(std::string(name), std::move(out)).first->second;
}

}  // namespace

std::expected<void*, std::string> entry(std::string_view module, const char* symbol) {
    const Module& loaded = opened(module);
    if (!loaded.handle) return std::unexpected(loaded.why);
    gpointer found = nullptr;
    if (!::g_module_symbol(loaded.handle, symbol, &found) || !found)
        return std::unexpected(std::string(symbol) + " is not in " + std::string(module));
    return found;
}

std::optional<void*> loaded_entry(std::string_view module, const char* symbol) {
    GModule* handle = nullptr;
    {
        auto& [mutex, modules] = all_opened();
        std::lock_guard hold{mutex};
        const auto found = modules.find(module);
        if (found == modules.end() || !found->second.handle) return std::nullopt;
        handle = found->second.handle;
    }
    gpointer entry = nullptr;
    if (!::g_module_symbol(handle, symbol, &entry) || !entry) return std::nullopt;
    return entry;
}

}  // namespace mac::modules
