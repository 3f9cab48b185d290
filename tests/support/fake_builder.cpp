#include "support/fake_builder.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <utility>

namespace test_support {

namespace {

std::string readable(const std::type_index& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : type.name();
    std::free(name);
    return text;
}

class Built final : public shell::Application {
public:
    explicit Built(FakeBuilder& builder) : builder_(builder) {}
    shell::App& app() override { return app_; }
    int run(shell::OnRunEvent on_run_event) override {
        builder_.note("run");
        return builder_.running ? builder_.running(app_, on_run_event) : 0;
    }

private:
    FakeBuilder& builder_;
    FakeApp app_;
};

}  // namespace

void FakeBuilder::plugin(shell::Plugin plugin) {
    note("plugin " + std::string(shell::name_of(plugin)));
    plugins.push_back(std::move(plugin));
}

void FakeBuilder::invoke_handler(shell::HandlerFor given) {
    note("handler");
    handler = std::move(given);
}

void FakeBuilder::setup(shell::Setup given) {
    note("setup");
    set_up = std::move(given);
}

void FakeBuilder::add_state(std::type_index type, std::function<void(shell::App& app)> registration) {
    note("state " + readable(type));
    states_.push_back(std::move(registration));
}

shell::Result<std::unique_ptr<shell::Application>> FakeBuilder::build(shell::Blueprint given) {
    note("build");
    blueprint = std::move(given);
    if (failing) return std::unexpected(*failing);
    auto built = std::make_unique<Built>(*this);
    for (const auto& registration : states_)
        registration(built->app());
    return built;
}

void FakeBuilder::note(std::string line) {
    std::lock_guard hold{mutex_};
    log_.push_back(std::move(line));
}

std::vector<std::string> FakeBuilder::log() const {
    std::lock_guard hold{mutex_};
    return log_;
}

}  // namespace test_support
