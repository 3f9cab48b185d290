// An act as its task runs it through the act table, for the tests of a family's place in it: a loopback
// executor the answer could be posted to, a computer whose settings lie in a folder of the test's own, and
// the headless app.
#pragma once

#include <filesystem>

#include "base/json.hpp"
#include "computer/core/computer.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"

namespace test_support {

class Chain {
public:
    // The settings file lies in `folder`; This computer starts switched off.
    explicit Chain(const std::filesystem::path& folder);

    // The act's answer as it would be posted, through the whole chain.
    base::Json answered(base::Json act);

    computer::Computer& computer() { return computer_; }
    Executor& executor() { return executor_; }

private:
    Executor executor_;
    computer::Computer computer_;
    shell::Headless app_;
    computer::Pairing pairing_;
};

}  // namespace test_support
