#include "mac/linux/modules.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "base/executable.hpp"

namespace mac::modules {
namespace {

namespace fs = std::filesystem;

struct Module {
    void* handle = nullptr;
    std::string why;
};

// A module opened once; never closed, as the services it hands out live until the program ends.
const Module& opened(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, Module, std::less<>> modules;
    std::lock_guard hold{mutex};
    if (const auto found = modules.find(name); found != modules.end()) return found->second;
    Module out;
    if (const auto executable = base::executable()) {
        const fs::path path = executable->parent_path() / name;
        out.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!out.handle) {
            const char* said = ::dlerror();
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
    void* found = ::dlsym(loaded.handle, symbol);
    if (!found) return std::unexpected(std::string(symbol) + " is not in " + std::string(module));
    return found;
}

}  // namespace mac::modules
