#include "computer/core/computer.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "base/hook.hpp"
#include "base/say.hpp"
#include "computer/core/paths.hpp"

namespace computer {
namespace {

// The line on standard error for settings that could not be written, with the system's reason.
constexpr std::string_view kNotWritten = "[wenlox] The settings were not saved to {}: {}\n";

base::Hook<void(std::optional<std::string_view>, std::string_view)> halt_hook;

}  // namespace

void set_halt_coding(HaltCoding halt) {
    halt_hook.set(std::move(halt));
}

void halt_coding(std::optional<std::string_view> folder, std::string_view reason) {
    halt_hook(folder, reason);
}

Computer::Computer(std::filesystem::path path, Config config)
    : path_(std::move(path)), config_(std::move(config)) {}

Config Computer::snapshot() const {
    std::lock_guard hold{config_mutex_};
    return config_;
}

bool Computer::enabled() const {
    std::lock_guard hold{config_mutex_};
    return config_.enabled;
}

void Computer::update(const std::function<void(Config&)>& change) {
    std::expected<std::string, std::string> text;
    unsigned long long generation;
    {
        std::lock_guard hold{config_mutex_};
        change(config_);
        text = serialise(config_);
        generation = ++generation_;
    }
    write(text, generation);
    changed_.notify();
}

void Computer::take_full_coding(std::string_view folder) {
    std::optional<std::string> halted;
    update([&](Config& config) { halted = changes::take_full_coding(config, folder); });
    if (halted) halt_coding(*halted, kTakenBack);
}

void Computer::write(const std::expected<std::string, std::string>& text, unsigned long long generation) {
    std::lock_guard hold{write_mutex_};
    // Two updates may reach this point in either order; the older text must not land over the newer.
    if (generation <= written_) return;
    written_ = generation;
    // The change stays in memory either way, and the next one writes everything again.
    auto written = text ? write_config(path_, *text) : std::unexpected(text.error());
    if (!written) base::say(kNotWritten, tilde(path_), written.error());
}

}  // namespace computer
