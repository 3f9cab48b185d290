#include "computer/records/erase.hpp"

#include <fmt/format.h>

#include "computer/acts/answers.hpp"
#include "computer/records/dates.hpp"
#include "computer/signoffs/hold.hpp"
#include "computer/signoffs/signoffs.hpp"

namespace computer::records {
namespace {

using base::Json;

// The card's document reference carries this many hex digits of the digest.
constexpr std::size_t kDocDigits = 40;

}  // namespace

std::string where_of(Place kind, const Item& item) {
    std::string where{place::app(kind)};
    if (!item.shelf.empty()) where += " \u203a " + item.shelf;
    switch (kind) {
        case Place::Reminders:
            if (const auto due = item.field("due"); !due.empty()) where += fmt::format(" \u00b7 due {}", due);
            break;
        case Place::Contacts:
            for (const char* name : {"organisation", "email", "phone"}) {
                if (const auto value = item.field(name); !value.empty()) {
                    where += fmt::format(" \u00b7 {}", value);
                    break;
                }
            }
            break;
        case Place::Calendar: {
            if (const std::string when = when_of(item.fields); !when.empty())
                where += fmt::format(" \u00b7 {}", when);
            if (item.invited > 0) where += fmt::format(" \u00b7 {} invited", item.invited);
            const auto repeats = item.field("repeats");
            if (!item.occurrence && !repeats.empty())
                where += fmt::format(" \u00b7 repeats {}, every occurrence", repeats);
            break;
        }
        default:
            break;
    }
    return where;
}

std::expected<std::string, std::string> erase_card(Place kind, const Item& item) {
    Json press = Json::object();
    press["kind"] = "file";
    press["label"] = fmt::format(fmt::runtime(kPressLabel), item.title);
    Json request = Json::object();
    request["class"] = Json::array({kErases});
    request["kind"] = place::item(kind);
    request["press"] = std::move(press);
    request["site"] = item.title;
    request["where"] = where_of(kind, item);
    return base::json::card(request);
}

std::string erase_doc(Place kind, std::string_view card, const Item& item) {
    const std::string digest = signoffs::sha256_hex(fmt::format("{}\n{}", card, printed(kind, item.fields)));
    return "0:" + digest.substr(0, kDocDigits);
}

Answer erase(Records& records, Place kind, const Json& act, std::string_view address) {
    auto found = item_at(records, kind, address);
    if (!found) return std::unexpected(std::move(found.error()));
    const Item& item = found->item;

    auto card = erase_card(kind, item);
    if (!card) return std::unexpected(std::move(card.error()));
    const std::string doc = erase_doc(kind, *card, item);
    auto held = signoffs::hold(act, {std::string(kErases)}, [&](const std::vector<std::string>&) {
        return signoffs::Approval{.drawing = *card,
                                  .doc = doc,
                                  .receipt = fmt::format(fmt::runtime(kEraseWaits), item.title),
                                  .act = "erase",
                                  .subject = item.title};
    });
    if (held) return std::move(*held);

    if (auto removed = records.remove(kind, item); !removed)
        return std::unexpected(std::move(removed.error()));

    std::string receipt = fmt::format(fmt::runtime(kErased), item.title, place::app(kind));
    if (item.occurrence)
        receipt += kThisOccurrence;
    else if (!item.field("repeats").empty())
        receipt += kEveryOccurrence;
    Json record = acts::record("erased", item.title, true);
    left(kind, item.invited, record, receipt);
    return acts::ok(receipt, std::move(record));
}

}  // namespace computer::records
