#include "computer/computer.hpp"

#include <utility>

namespace computer {
namespace {

std::mutex halt_mutex;
HaltCoding halt_hook;

}  // namespace

void set_halt_coding(HaltCoding halt) {
    std::lock_guard hold{halt_mutex};
    halt_hook = std::move(halt);
}

void halt_coding(std::optional<std::string_view> folder, std::string_view reason) {
    HaltCoding halt;
    {
        std::lock_guard hold{halt_mutex};
        halt = halt_hook;
    }
    if (halt) halt(folder, reason);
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
    std::string text;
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
    std::string trimmed;
    update([&](Config& config) { trimmed = changes::take_full_coding(config, folder); });
    halt_coding(trimmed, kTakenBack);
}

void Computer::write(const std::string& text, unsigned long long generation) {
    std::lock_guard hold{write_mutex_};
    // Two updates may reach this point in either order; the older text must not land over the newer.
    if (generation <= written_) return;
    written_ = generation;
    (void)write_config(path_, text);
}

}  // namespace computer
