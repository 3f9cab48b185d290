// How the Mac's services are installed. Each service is a narrow interface with one header in src/mac/; this
// build's implementation (src/mac/linux/) serves until something else is installed, and a test installs a
// fake for one scope:
//
//     mac::Installed<mac::Host> fake{std::make_unique<FakeHost>()};
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace mac {

// This build's own implementation of a service. Each service header declares the specialisation for its
// service and a source in src/mac/linux/ defines it.
template <class Service>
std::unique_ptr<Service> built_in();

template <class Service>
class Slot {
public:
    static Service& get() {
        std::lock_guard hold{mutex()};
        auto& current = holder();
        if (!current) current = built_in<Service>();
        return *current;
    }
    static std::unique_ptr<Service> swap(std::unique_ptr<Service> next) {
        std::lock_guard hold{mutex()};
        return std::exchange(holder(), std::move(next));
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::unique_ptr<Service>& holder() {
        static std::unique_ptr<Service> h;
        return h;
    }
};

// Installs a service for as long as it lives; the one before comes back when it ends.
template <class Service>
class Installed {
public:
    explicit Installed(std::unique_ptr<Service> service) : before_(Slot<Service>::swap(std::move(service))) {}
    ~Installed() { Slot<Service>::swap(std::move(before_)); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    std::unique_ptr<Service> before_;
};

}  // namespace mac
