#include "commands/dispatch.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "base/threads.hpp"
#include "shell/app.hpp"

namespace commands {
namespace {

// Decodes, runs and answers one call.
void run(shell::App& app, const Row& row, const shell::Call& call) {
    Given given{app, call.window, row};
    if (auto failed = given.decode(call.arguments)) {
        call.answer.fail(std::move(*failed));
        return;
    }
    Outcome outcome;
    try {
        outcome = (*row.body)(given);
    } catch (const std::exception& error) {
        outcome = std::unexpected(fmt::format(fmt::runtime(kBodyThrew), row.name, error.what()));
    } catch (...) {
        outcome = std::unexpected(fmt::format(fmt::runtime(kBodyThrew), row.name, "an unknown error"));
    }
    if (outcome)
        call.answer.ok(std::move(*outcome));
    else
        call.answer.fail(std::move(outcome.error()));
}

}  // namespace

base::Hook<Body>& body(std::string_view name) {
    const Row* row = find(name);
    if (!row) throw std::out_of_range(fmt::format("no command {} in the table", name));
    return *row->body;
}

bool handle(shell::App& app, shell::Call& call) {
    const Row* row = find(call.command);
    if (!row || !row->body->filled()) return false;
    if (row->runs == Runs::inline_) {
        run(app, *row, call);
        return true;
    }
    // Nothing keeps the job: it answers when it ends, whatever the page did meanwhile.
    (void)base::blocking().spawn([&app, row, call = std::move(call)] { run(app, *row, call); });
    return true;
}

shell::Handler handler(shell::App& app) {
    return [&app](shell::Call& call) { return handle(app, call); };
}

}  // namespace commands
