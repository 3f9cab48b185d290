// An application builder that records what the program registers, in order, as lines of one log
// ("plugin single-instance", "handler", "state desktop::update::Pending", "setup", "build", "run"), and
// builds a `FakeApp` whose run hands the setup step and the run events to the test.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/builder.hpp"
#include "support/fake_app.hpp"

namespace test_support {

class FakeBuilder final : public shell::Builder {
public:
    void plugin(shell::Plugin plugin) override;
    void invoke_handler(shell::HandlerFor handler) override;
    void setup(shell::Setup setup) override;
    shell::Result<std::unique_ptr<shell::Application>> build(shell::Blueprint blueprint) override;

    // Adds a line of the test's own to the log (a context maker saying it ran, say).
    void note(std::string line);
    std::vector<std::string> log() const;

    std::vector<shell::Plugin> plugins;
    shell::HandlerFor handler;
    shell::Setup set_up;
    std::optional<shell::Blueprint> blueprint;
    // The build fails with this text when set.
    std::optional<std::string> failing;
    // What the run does with the built app: by default nothing, and it gives 0.
    std::function<int(shell::App& app, const shell::OnRunEvent& on_run_event)> running;

protected:
    void add_state(std::type_index type, std::function<void(shell::App& app)> registration) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::vector<std::function<void(shell::App& app)>> states_;
};

}  // namespace test_support
