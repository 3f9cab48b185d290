// The contact store, from the records module (mac/linux/records/module.hpp): the desktop's shared store,
// Evolution Data Server, through the module's own sources when this program links them, else `kContactsModule` beside
// the executable, loaded the first time the store is asked for. When the module cannot be loaded the store
// answers as a Mac where the member never let wenlox in, and a question asked anyway is answered no at once;
// past the permission, as a Mac whose store cannot be opened: every call fails and nothing is written.
#include <memory>

#include "mac/contact_store.hpp"
#include "mac/linux/modules.hpp"
#include "mac/linux/records/module.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::ContactStore* wenlox_records_contact_store();
}

namespace mac {
namespace {

constexpr std::string_view kContactsModule = "wenlox-records.so";

// The framework's number for a permission the member refused.
constexpr int kContactsDenied = 2;

constexpr std::string_view kNoContactStore = "This computer has no contact store.";

template <class T = void>
std::expected<T, std::string> no_contact_store() {
    return std::unexpected(std::string(kNoContactStore));
}

struct ClosedContactStore final : ContactStore {
    int status() override { return kContactsDenied; }
    void request(std::function<void(bool)> done) override {
        if (done) done(false);
    }

    std::optional<std::string> phone(std::string_view) override { return std::nullopt; }
    std::expected<std::vector<Contact>, std::string> matching(const Match&) override {
        return no_contact_store<std::vector<Contact>>();
    }
    std::optional<Contact> contact(std::string_view) override { return std::nullopt; }
    std::expected<std::vector<Group>, std::string> groups() override {
        return no_contact_store<std::vector<Group>>();
    }
    std::expected<void, std::string> walk(const std::function<bool(const Contact&)>&) override {
        return no_contact_store();
    }
    std::expected<std::string, std::string> add(const Contact&) override {
        return no_contact_store<std::string>();
    }
    std::expected<void, std::string> update(const Contact&) override { return no_contact_store(); }
    std::expected<void, std::string> remove(std::string_view) override { return no_contact_store(); }
    std::expected<std::string, std::string> add_group(std::string_view) override {
        return no_contact_store<std::string>();
    }
    std::expected<void, std::string> add_member(std::string_view, std::string_view) override {
        return no_contact_store();
    }
};

}  // namespace

template <>
std::unique_ptr<ContactStore> built_in<ContactStore>() {
    auto made =
        modules::made<ContactStore>(wenlox_records_contact_store, kContactsModule, "wenlox_records_contact_store");
    if (!made) return std::make_unique<ClosedContactStore>();
    return std::unique_ptr<ContactStore>(*made);
}

}  // namespace mac
