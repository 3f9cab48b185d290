// The mail store, from the records module (mac/linux/records/module.hpp): the mail accounts the member set up
// in the desktop's shared store, Evolution Data Server, read and sent through its mail library, through the
// module's own sources when this program links them, else `kMailModule` beside the executable, loaded the
// first time the store is asked for. Without the module there is no mail store, and mail is reached through
// its app, as on a Mac.
#include <memory>

#include "mac/linux/modules.hpp"
#include "mac/linux/records/module.hpp"
#include "mac/mail_store.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::MailStore* wenlox_records_mail_store();
}

namespace mac {
namespace {

constexpr std::string_view kMailModule = "wenlox-records.so";
constexpr std::string_view kNoMailStore = "This computer has no mail store.";

template <class T = void>
std::expected<T, std::string> no_mail_store() {
    return std::unexpected(std::string(kNoMailStore));
}

struct AbsentMailStore final : MailStore {
    bool present() override { return false; }
    std::expected<std::vector<Account>, std::string> accounts() override {
        return no_mail_store<std::vector<Account>>();
    }
    std::expected<std::vector<Mailbox>, std::string> mailboxes() override {
        return no_mail_store<std::vector<Mailbox>>();
    }
    std::expected<std::vector<std::vector<Message>>, std::string> messages(const std::vector<Mailbox>&,
                                                                           base::WallTime,
                                                                           base::WallTime) override {
        return no_mail_store<std::vector<std::vector<Message>>>();
    }
    std::expected<std::optional<Message>, std::string> message(const Mailbox&, std::string_view) override {
        return no_mail_store<std::optional<Message>>();
    }
    std::expected<std::string, std::string> attachment(const Mailbox&, std::string_view,
                                                       std::size_t) override {
        return no_mail_store<std::string>();
    }
    std::expected<void, std::string> mark(const Mailbox&, std::string_view, std::optional<bool>,
                                          std::optional<bool>) override {
        return no_mail_store();
    }
    std::expected<std::optional<std::string>, std::string> move(const Mailbox&, std::string_view,
                                                                const Mailbox&) override {
        return no_mail_store<std::optional<std::string>>();
    }
    std::expected<Mailbox, std::string> make_mailbox(const Account&, std::string_view) override {
        return no_mail_store<Mailbox>();
    }
    std::expected<void, std::string> send(const Draft&) override { return no_mail_store(); }
    std::expected<void, std::string> keep(const Draft&) override { return no_mail_store(); }
};

}  // namespace

template <>
std::unique_ptr<MailStore> built_in<MailStore>() {
    auto made = modules::made<MailStore>(wenlox_records_mail_store, kMailModule, "wenlox_records_mail_store");
    if (!made) return std::make_unique<AbsentMailStore>();
    return std::unique_ptr<MailStore>(*made);
}

}  // namespace mac
