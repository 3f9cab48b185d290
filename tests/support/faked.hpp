// Installs a fake Mac service for as long as it lives and lends it to the test:
//
//     test_support::Faked<mac::Workspace, FakeWorkspace> workspace;
//     workspace->running = {…};
#pragma once

#include <memory>
#include <utility>

#include "mac/installed.hpp"

namespace test_support {

template <class Service, class Fake>
class Faked {
public:
    template <class... Args>
    explicit Faked(Args&&... args)
        : fake_(new Fake(std::forward<Args>(args)...)), installed_(std::unique_ptr<Service>(fake_)) {}

    Fake& operator*() const { return *fake_; }
    Fake* operator->() const { return fake_; }

private:
    Fake* fake_;  // owned by the installed slot
    mac::Installed<Service> installed_;
};

}  // namespace test_support
