#include "computer/records/change.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/ledger.hpp"
#include "computer/records/address.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/exchange.hpp"
#include "computer/records/fields.hpp"
#include "computer/records/read.hpp"

namespace computer::records {
namespace {

namespace fs = std::filesystem;
using base::Json;

const Ledger NOTES_DELETED{kNotesLedger, kMostNotesKept};

// {success, address (when there is one), receipt, record}.
Json changed(std::string_view address, std::string_view receipt, Json record) {
    Json answer = Json::object();
    answer["success"] = true;
    if (!address.empty()) answer["address"] = address;
    answer["receipt"] = receipt;
    answer["record"] = std::move(record);
    return answer;
}

// Which verbs each kind takes; Copy of a kind that is never copied is refused by Copy itself.
bool takes_verb(Place kind, std::string_view verb) {
    if (verb == "Edit" || verb == "Write" || verb == "Copy") return true;
    if (verb == "Move") return kind == Place::Notes || kind == Place::Mail;
    if (verb == "Delete") return kind == Place::Notes || kind == Place::Photos || kind == Place::Mail;
    if (verb == "Restore") return kind == Place::Notes || kind == Place::Mail;
    return false;
}

std::string joined_names(const Fields& fields) {
    std::string names;
    for (const auto& [name, value] : fields)
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

Answer edited(Records& records, Place kind, std::string_view address, const Json& arguments) {
    // The fields are read and checked before any store is asked, so bad input never reaches one.
    const Json* set = base::json::member(arguments, "set");
    if (!set || !set->is_object() || set->empty())
        return std::unexpected(
            no_means(kEditTakesSet, fmt::format("{}", fmt::join(place::edits(kind), ", "))));
    auto fields = fields_of_set(kind, *set);
    if (!fields) return std::unexpected(std::move(fields.error()));
    auto changes = checked(kind, *fields, false);
    if (!changes) return std::unexpected(std::move(changes.error()));

    auto found = item_at(records, kind, address);
    if (!found) return std::unexpected(std::move(found.error()));
    const Item& item = found->item;
    const Fields final_changes = with_ends_kept(kind, item.fields, std::move(*changes));

    auto after = records.change(kind, item, final_changes);
    if (!after) return std::unexpected(std::move(after.error()));

    std::string receipt = fmt::format(fmt::runtime(kChanged), joined_names(final_changes), after->title);
    if (item.occurrence)
        receipt += kOnlyThisOccurrence;
    else if (!item.field("repeats").empty())
        receipt += kEveryOccurrenceChanged;
    Json record = acts::record("edited", after->title, true);
    left(kind, item.invited, record, receipt);
    return changed(address_of(kind, found->shelf, *after), receipt, std::move(record));
}

Answer written(Records& records, Computer& computer, Place kind, std::string_view address,
               const Json& arguments) {
    if (kind == Place::Mail) return compose(records, computer, address, arguments, false);

    // The new record's fields are read and checked before any store is asked.
    auto read_fields = fields_of(kind, base::json::text_at(arguments, "content"));
    if (!read_fields) return std::unexpected(std::move(read_fields.error()));
    auto checked_fields = checked(kind, *read_fields, true);
    if (!checked_fields) return std::unexpected(std::move(checked_fields.error()));
    const Fields fields = with_ends(kind, std::move(*checked_fields));

    auto where = located(records, kind, address);
    if (!where) return std::unexpected(std::move(where.error()));
    std::optional<Shelf> shelf;
    switch (where->at.names) {
        case At::Names::all:
            break;
        case At::Names::shelf: {
            // A contacts group that is not there is made; every other shelf must be there.
            if (kind == Place::Contacts) {
                auto group = shelf_made(records, kind, where->at.shelf);
                if (!group) return std::unexpected(std::move(group.error()));
                shelf = std::move(*group);
                break;
            }
            auto named = shelf_named(records, kind, where->at.shelf);
            if (!named) return std::unexpected(std::move(named.error()));
            if (!*named) return std::unexpected(no_shelf(kind, where->at.shelf));
            shelf = std::move(*named);
            break;
        }
        case At::Names::item:
            return std::unexpected(no_means(kWriteMakesNew, place::item(kind), place::shelf(kind)));
    }
    if (shelf && !shelf->writable) return std::unexpected(no_means(kReadOnly, shelf->name));

    // A person is always made in the default container, then put into the group.
    auto made = records.create(kind, kind == Place::Contacts ? std::nullopt : shelf, fields);
    if (!made) return std::unexpected(std::move(made.error()));
    if (kind == Place::Contacts && shelf) {
        auto put = records.put_in(kind, *made, *shelf);
        if (!put) return std::unexpected(std::move(put.error()));
    }

    const std::string_view shelf_name = shelf ? std::string_view{shelf->name} : std::string_view{made->shelf};
    const std::string when = when_of(made->fields);
    const std::string own_address =
        address_of(kind, kind == Place::Contacts ? shelf_name : std::string_view{made->shelf}, *made);
    const std::string receipt = fmt::format(fmt::runtime(kMade), made->title,
                                            shelf_name.empty() ? "" : " in " + std::string(shelf_name),
                                            when.empty() ? "" : ", " + when, own_address);
    return changed(own_address, receipt, acts::record("created", made->title, true));
}

Answer copied(Records& records, Computer& computer, Place kind, std::string_view address,
              const Json& arguments) {
    if (kind == Place::Photos && !base::text::trim(base::json::text_at(arguments, "from")).empty())
        return import(records, computer, arguments);

    auto found = item_at(records, kind, address);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::string to{base::text::trim(base::json::text_at(arguments, "to"))};
    if (kind == Place::Mail)
        return save_attachments(records, computer, found->item, to,
                                base::json::text_at(arguments, "attachment"));

    const std::string lowered = base::text::ascii_lower(to);
    const bool into_shelf = (kind == Place::Contacts && lowered.starts_with("contacts:")) ||
                            (kind == Place::Photos && lowered.starts_with("photos:"));
    if (kind == Place::Photos && !into_shelf) return export_(records, computer, found->item, to);
    if (!into_shelf) return std::unexpected(no_means(kNotCopied, a(place::item(kind))));

    auto name = rest_of(kind, to);
    if (!name) return std::unexpected(std::move(name.error()));
    if (name->empty() || name->find('/') != std::string::npos)
        return std::unexpected(no_means(kByItsName, a(place::shelf(kind)), place::prefix(kind)));
    auto shelf = shelf_made(records, kind, *name);
    if (!shelf) return std::unexpected(std::move(shelf.error()));
    auto put = records.put_in(kind, found->item, *shelf);
    if (!put) return std::unexpected(std::move(put.error()));
    return changed(address_of(kind, shelf->name, found->item),
                   fmt::format(fmt::runtime(kAdded), found->item.title, shelf->name),
                   acts::record("edited", shelf->name, true));
}

Answer moved_to(Records& records, Place kind, std::string_view address, const Json& arguments) {
    auto found = item_at(records, kind, address);
    if (!found) return std::unexpected(std::move(found.error()));
    auto name = rest_of(kind, base::json::text_at(arguments, "to"));
    if (!name) return std::unexpected(std::move(name.error()));
    auto shelf = shelf_named(records, kind, *name);
    if (!shelf) return std::unexpected(std::move(shelf.error()));
    if (!*shelf) return std::unexpected(no_shelf(kind, *name));

    auto new_id = records.put_in(kind, found->item, **shelf);
    if (!new_id) return std::unexpected(std::move(new_id.error()));
    // Mail files a message as a new one in the other mailbox.
    Item moved = found->item;
    if (*new_id) moved.id = **new_id;
    auto again = records.item(kind, (*shelf)->name, moved.id, std::nullopt);
    if (!again) return std::unexpected(std::move(again.error()));
    if (*again) moved = std::move(**again);

    const std::string moved_address = address_of(kind, (*shelf)->name, moved);
    return changed(moved_address,
                   fmt::format(fmt::runtime(kMoved), moved.title, (*shelf)->name, moved_address),
                   acts::record("moved", moved.title, true));
}

Answer trashed(Records& records, Computer& computer, Place kind, std::string_view address) {
    auto found = item_at(records, kind, address);
    if (!found) return std::unexpected(std::move(found.error()));
    const Item& item = found->item;
    auto removed = records.remove(kind, item);
    if (!removed) return std::unexpected(std::move(removed.error()));

    // The shelf the store says the record lies in, else the one its address named.
    const std::string& shelf = item.shelf.empty() ? found->shelf : item.shelf;
    std::string receipt;
    switch (kind) {
        case Place::Notes:
            remember(computer, item.id, shelf);
            receipt = fmt::format(fmt::runtime(kNoteDeleted), item.title, base::text::trim(address));
            break;
        case Place::Photos:
            receipt = fmt::format(fmt::runtime(kPhotoDeleted), item.title);
            break;
        default:
            receipt = fmt::format(fmt::runtime(kMessageDeleted), item.title, shelf);
            break;
    }
    return changed("", receipt, acts::record("trashed", item.title, true));
}

Answer restored(Records& records, Computer& computer, Place kind, std::string_view address) {
    if (kind == Place::Mail) return std::unexpected(no_means(kMessageBackByMove));
    auto at = records::at(kind, address);
    if (!at) return std::unexpected(std::move(at.error()));
    if (at->names != At::Names::item) return std::unexpected(no_means(kRestoreOneNote));

    const auto pairs = ledger(computer.path());
    const auto pair = std::ranges::find(pairs.rbegin(), pairs.rend(), at->id, &Deleted::first);
    if (pair == pairs.rend()) return std::unexpected(no_means(kNotMovedByUs));
    const std::string& folder = pair->second;

    auto shelf = shelf_named(records, kind, folder);
    if (!shelf) return std::unexpected(std::move(shelf.error()));
    // A folder that is gone gives the note to the default one.
    if (!*shelf) {
        shelf = shelf_named(records, kind, "Notes");
        if (!shelf) return std::unexpected(std::move(shelf.error()));
        if (!*shelf) return std::unexpected(no_shelf(kind, folder));
    }
    auto note = records.put_back(kind, at->id, **shelf);
    if (!note) return std::unexpected(std::move(note.error()));
    forget(computer, at->id);

    const std::string note_address = address_of(kind, (*shelf)->name, *note);
    return changed(note_address,
                   fmt::format(fmt::runtime(kPutBack), note->title, (*shelf)->name, note_address),
                   acts::record("restored", note->title, true));
}

Answer perform(Records& records, Computer& computer, Place kind, std::string_view verb,
               std::string_view address, const Json& arguments) {
    if (!takes_verb(kind, verb)) return std::unexpected(no_means(kNotThisWay, verb, place::prefix(kind)));
    if (verb == "Edit") return edited(records, kind, address, arguments);
    if (verb == "Write") return written(records, computer, kind, address, arguments);
    if (verb == "Copy") return copied(records, computer, kind, address, arguments);
    if (verb == "Move") return moved_to(records, kind, address, arguments);
    if (verb == "Delete") return trashed(records, computer, kind, address);
    return restored(records, computer, kind, address);
}

}  // namespace

decltype(change) change{perform};

std::vector<Deleted> ledger(const fs::path& config) {
    return NOTES_DELETED.read(config);
}

void keep(Computer& computer, const std::vector<Deleted>& pairs) {
    NOTES_DELETED.write(computer.path(), pairs);
}

void remember(Computer& computer, std::string_view id, std::string_view folder) {
    NOTES_DELETED.change(computer.path(), [&](std::vector<Deleted>& pairs) {
        std::erase_if(pairs, [&](const Deleted& pair) { return pair.first == id; });
        pairs.emplace_back(std::string(id), std::string(folder));
        return true;
    });
}

void forget(Computer& computer, std::string_view id) {
    NOTES_DELETED.change(computer.path(), [&](std::vector<Deleted>& pairs) {
        return std::erase_if(pairs, [&](const Deleted& pair) { return pair.first == id; }) > 0;
    });
}

}  // namespace computer::records
