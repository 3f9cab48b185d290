// The Mac's records: Calendar and Reminders in the event store, Contacts in the contact store, Photos in the
// photo library, Notes in the note store and Mail in the mail store where this computer has them (each
// reached through its service in src/mac/), and Mail and Notes elsewhere through their apps' scripts
// (`MailApp`, `NotesApp`). It keeps
// nothing between calls: every operation opens what it needs and lets it go.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/records.hpp"

namespace computer {
class Computer;
}

namespace computer::records::mac {

class Calendars;
class Contacts;
class Photos;
struct MailSide;
struct NotesSide;

// How long `ask` waits for the member to answer the system's question.
inline constexpr std::chrono::seconds kAskWait{180};

// What making a calendar, a list, a folder or a mailbox answers: the shelf noun, the app.
inline constexpr std::string_view kMadeInApp = "A new {} is made in {} itself.";

// The permission numbers of the frameworks, as `Access`.
Access event_access(int status);
Access contact_access(int status);
Access photo_access(int status);

class ThisMac final : public Records {
public:
    // `clock` times the wait for the member's answer and tells the time now.
    explicit ThisMac(base::Clock& clock = base::system_clock()) : clock_(clock) {}

    // Notes and Mail are always `Full`: their scripts meet the system's Automation permission when they run,
    // and the note store asks for none.
    Access access(Place kind) override;
    // Shows the system's question for the kind and waits for the member at most `kAskWait`, then reads the
    // permission again as `access` does, whatever the question answered.
    Access ask(Place kind) override;
    Civil now() override;

    std::expected<std::vector<Shelf>, std::string> shelves(Place kind) override;
    std::expected<std::vector<Item>, std::string> items(Place kind, const std::optional<Shelf>& shelf,
                                                        const std::optional<Span>& span,
                                                        std::string_view query, std::size_t most) override;
    std::expected<std::optional<Item>, std::string> item(
        Place kind, std::string_view shelf, std::string_view id,
        const std::optional<std::string>& occurrence) override;
    std::expected<Item, std::string> create(Place kind, const std::optional<Shelf>& shelf,
                                            const Fields& fields) override;
    std::expected<Item, std::string> change(Place kind, const Item& item, const Fields& fields) override;
    std::expected<std::optional<std::string>, std::string> put_in(Place kind, const Item& item,
                                                                  const Shelf& shelf) override;
    std::expected<void, std::string> remove(Place kind, const Item& item) override;
    std::expected<Item, std::string> put_back(Place kind, std::string_view id, const Shelf& shelf) override;
    std::expected<Shelf, std::string> make_shelf(Place kind, std::string_view name) override;
    std::expected<Item, std::string> import(const std::filesystem::path& file, const Shelf& album) override;
    std::expected<std::filesystem::path, std::string> export_(const Item& photo,
                                                              const acts::Held& folder) override;
    std::expected<base::Json, std::string> compose(const Outgoing& message, bool send) override;
    std::expected<std::vector<std::filesystem::path>, NotAllSaved> attachments(
        const Item& message, const acts::Held& folder, std::string_view name) override;
    std::expected<void, std::string> picture(const Item& photo, const std::filesystem::path& file) override;

private:
    Calendars calendars();
    Contacts contacts();
    Photos photos();
    // The note store's side when this computer has one, else Notes' script.
    std::unique_ptr<NotesSide> notes();
    // The mail store's side when this computer has one, else Mail's script; one for this act.
    MailSide& mail();

    base::Clock& clock_;
    std::shared_ptr<MailSide> mail_;
};

// A records act through its door: refused while This computer is switched off, otherwise `act_on` with this
// Mac on the blocking pool; a run that does not deliver answers as an act that could not run.
base::Json run(Computer& computer, Door door, const base::Json& act);

}  // namespace computer::records::mac
