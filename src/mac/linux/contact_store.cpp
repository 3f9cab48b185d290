// No Linux program keeps the member's contacts in a store this program could be let into: the store answers
// as a Mac where the member never let wenlox in, and a question asked anyway is answered no at once.
#include <memory>

#include "mac/contact_store.hpp"

namespace mac {
namespace {

// The framework's number for a permission the member refused.
constexpr int kDenied = 2;

struct LinuxContactStore final : ContactStore {
    int status() override { return kDenied; }
    void request(std::function<void(bool)> done) override {
        if (done) done(false);
    }
};

}  // namespace

template <>
std::unique_ptr<ContactStore> built_in<ContactStore>() {
    return std::make_unique<LinuxContactStore>();
}

}  // namespace mac
