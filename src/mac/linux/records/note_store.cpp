// This build's note store: the memo lists of the desktop's shared store, Evolution Data Server, on the
// session bus. A list is a memo list, named by its source's identifier; a note is one of its memos (an
// iCalendar journal), named by its source's identifier and its own (records::record_id), its title the memo's
// summary and its text the memo's description. The store is present exactly while it answers.
//
// A note removed is kept in its list marked cancelled, which is what a journal withdrawn is: such a note is
// neither listed nor read until it is put back. Every call opens what it needs and lets it go
// (records::Session).
#include <libecal/libecal.h>

#include <memory>
#include <optional>
#include <string_view>

#include "mac/linux/records/calendar.hpp"
#include "mac/linux/records/eds.hpp"
#include "mac/linux/records/module.hpp"

namespace mac {
namespace {

using records::Component;
using records::Kind;
using records::refused;
using records::Session;
using List = NoteStore::List;
using Note = NoteStore::Note;

constexpr std::string_view kMissing = "This computer has no note store.";
constexpr std::string_view kNoList = "That list is not in the note store.";
constexpr std::string_view kNoteGone = "That note is not in the note store.";
constexpr std::string_view kNotReadBack = "The note store kept it but does not give it back.";
constexpr std::string_view kLate = "The note store did not answer in time.";

struct Failure : records::CallFailure {
    std::string words() const { return CallFailure::words(kLate, "The note store did not answer."); }
};

List list_of(Session& session, ESource* source) {
    return List{.id = e_source_get_uid(source),
                .title = records::taken(e_source_dup_display_name(source)),
                .source = session.account(source)};
}

// The list of that identifier, opened; none when it is gone.
std::expected<ECalClient*, std::string> opened(Session& session, std::string_view id) {
    const gio::Object<ESource> source = session.source(id, Kind::memos);
    if (!source) return refused<ECalClient*>(kNoList);
    auto client = session.client(source.get(), Kind::memos);
    if (!client) return std::unexpected(std::move(client.error()));
    return E_CAL_CLIENT(*client);
}

bool withdrawn(ECalComponent* component) {
    return e_cal_component_get_status(component) == I_CAL_STATUS_CANCELLED;
}

std::optional<base::WallTime> wall(ECalClient* client, ICalTime* moment) {
    if (!moment) return std::nullopt;
    const auto at = records::instant(client, moment, nullptr);
    g_object_unref(moment);
    if (!at) return std::nullopt;
    return base::WallTime{std::chrono::seconds{*at}};
}

Note note_of(ECalClient* client, std::string_view list, ECalComponent* component) {
    Note note{.id = records::record_id(list, records::uid_of(component)),
              .title = records::summary_of(component),
              .text = records::notes_of(component),
              .list = std::string(list),
              .created = wall(client, e_cal_component_get_created(component)),
              .modified = wall(client, e_cal_component_get_last_modified(component))};
    GSList* attachments = e_cal_component_get_attachments(component);
    note.attachments = g_slist_length(attachments);
    g_slist_free_full(attachments, g_object_unref);
    return note;
}

// Stamps the component as changed now.
void touched(ECalComponent* component, bool made) {
    ICalTime* now = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
    e_cal_component_set_last_modified(component, now);
    if (made) {
        e_cal_component_set_created(component, now);
        e_cal_component_set_dtstamp(component, now);
    }
    g_object_unref(now);
}

// The journal kept under the uid; none when there is none.
std::expected<Component, std::string> kept(ECalClient* client, const std::string& uid) {
    Failure failure;
    ICalComponent* given = nullptr;
    if (!e_cal_client_get_object_sync(client, uid.c_str(), nullptr, &given, records::cancellable(),
                                      failure.out())) {
        if (failure.not_found()) return Component{};
        return std::unexpected(failure.words());
    }
    if (i_cal_component_isa(given) == I_CAL_VJOURNAL_COMPONENT)
        return Component{e_cal_component_new_from_icalcomponent(given)};
    Component found;
    if (ICalComponent* inner = i_cal_component_get_first_component(given, I_CAL_VJOURNAL_COMPONENT))
        found = Component{e_cal_component_new_from_icalcomponent(i_cal_component_clone(inner))};
    g_object_unref(given);
    return found;
}

// A note found by its identifier, with its list opened.
struct Held {
    ECalClient* client = nullptr;
    std::string list, uid;
    Component component;
};

// The note of that identifier, withdrawn or not; none when there is none.
std::expected<std::optional<Held>, std::string> held(Session& session, std::string_view id) {
    const auto named = records::named(id);
    if (!named || !session.source(named->source, Kind::memos)) return std::nullopt;
    auto client = opened(session, named->source);
    if (!client) return std::unexpected(std::move(client.error()));
    auto component = kept(*client, named->uid);
    if (!component) return std::unexpected(std::move(component.error()));
    if (!*component) return std::nullopt;
    return Held{
        .client = *client, .list = named->source, .uid = named->uid, .component = std::move(*component)};
}

std::expected<void, std::string> modified(const Held& here) {
    Failure failure;
    if (!e_cal_client_modify_object_sync(here.client, e_cal_component_get_icalcomponent(here.component.get()),
                                         E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, records::cancellable(),
                                         failure.out()))
        return std::unexpected(failure.words());
    return {};
}

// The note as the store holds it now.
std::expected<Note, std::string> again(ECalClient* client, std::string_view list, const std::string& uid) {
    auto component = kept(client, uid);
    if (!component) return std::unexpected(std::move(component.error()));
    if (!*component) return refused<Note>(kNotReadBack);
    return note_of(client, list, component->get());
}

// The component added to the list, read back.
std::expected<Note, std::string> created(ECalClient* client, std::string_view list, ECalComponent* made) {
    Failure failure;
    gchar* given = nullptr;
    if (!e_cal_client_create_object_sync(client, e_cal_component_get_icalcomponent(made),
                                         E_CAL_OPERATION_FLAG_NONE, &given, records::cancellable(),
                                         failure.out()))
        return std::unexpected(failure.words());
    std::string uid = records::taken(given);
    if (uid.empty()) uid = records::uid_of(made);
    return again(client, list, uid);
}

std::expected<void, std::string> removed(const Held& here) {
    Failure failure;
    if (!e_cal_client_remove_object_sync(here.client, here.uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                         E_CAL_OPERATION_FLAG_NONE, records::cancellable(), failure.out()))
        return std::unexpected(failure.words());
    return {};
}

// The note filed into the list: a copy made there, then the one here removed.
std::expected<Note, std::string> moved(Session& session, const Held& here, std::string_view list) {
    if (here.list == list) return again(here.client, here.list, here.uid);
    auto there = opened(session, list);
    if (!there) return std::unexpected(std::move(there.error()));
    const Component copy{e_cal_component_clone(here.component.get())};
    auto note = created(*there, list, copy.get());
    if (!note) return note;
    if (auto gone = removed(here); !gone) return std::unexpected(std::move(gone.error()));
    return note;
}

class EdsNoteStore final : public NoteStore {
public:
    bool present() override { return Session::open().has_value(); }

    std::expected<std::vector<List>, std::string> lists() override {
        auto session = Session::open();
        if (!session) return refused<std::vector<List>>(records::unreached(session.error(), kMissing));
        std::vector<List> found;
        for (const auto& source : (*session)->sources(Kind::memos))
            found.push_back(list_of(**session, source.get()));
        return found;
    }

    std::expected<std::optional<List>, std::string> default_list() override {
        auto session = Session::open();
        if (!session) return refused<std::optional<List>>(records::unreached(session.error(), kMissing));
        const auto source = (*session)->preferred(Kind::memos);
        if (!source) return std::nullopt;
        return list_of(**session, source.get());
    }

    std::expected<std::vector<Note>, std::string> notes(const std::vector<List>& lists) override {
        auto session = Session::open();
        if (!session) return refused<std::vector<Note>>(records::unreached(session.error(), kMissing));
        // A list that cannot be read is passed over, unless none can be.
        std::vector<Note> notes;
        std::optional<std::string> why;
        bool read = false;
        for (const List& list : lists) {
            auto client = opened(**session, list.id);
            if (!client) {
                why = std::move(client.error());
                continue;
            }
            Failure failure;
            GSList* listed = nullptr;
            if (!e_cal_client_get_object_list_as_comps_sync(*client, "#t", &listed, records::cancellable(),
                                                            failure.out())) {
                why = failure.words();
                continue;
            }
            read = true;
            for (GSList* one = listed; one; one = one->next) {
                auto* component = static_cast<ECalComponent*>(one->data);
                if (e_cal_component_get_vtype(component) == E_CAL_COMPONENT_JOURNAL &&
                    !withdrawn(component) && !e_cal_component_is_instance(component))
                    notes.push_back(note_of(*client, list.id, component));
            }
            g_slist_free_full(listed, g_object_unref);
        }
        if (!read && why) return std::unexpected(std::move(*why));
        return notes;
    }

    std::expected<std::optional<Note>, std::string> note(std::string_view id) override {
        auto session = Session::open();
        if (!session) return refused<std::optional<Note>>(records::unreached(session.error(), kMissing));
        auto found = held(**session, id);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found || withdrawn((*found)->component.get())) return std::nullopt;
        return note_of((*found)->client, (*found)->list, (*found)->component.get());
    }

    std::expected<Note, std::string> save(const Note& note) override {
        auto session = Session::open();
        if (!session) return refused<Note>(records::unreached(session.error(), kMissing));
        if (note.id.empty()) {
            auto client = opened(**session, note.list);
            if (!client) return std::unexpected(std::move(client.error()));
            Component made{e_cal_component_new_vtype(E_CAL_COMPONENT_JOURNAL)};
            e_cal_component_set_uid(made.get(), records::taken(e_util_generate_uid()).c_str());
            written(made.get(), note, true);
            return created(*client, note.list, made.get());
        }
        auto found = live(**session, note.id);
        if (!found) return std::unexpected(std::move(found.error()));
        written(found->component.get(), note, false);
        if (auto done = modified(*found); !done) return std::unexpected(std::move(done.error()));
        return again(found->client, found->list, found->uid);
    }

    std::expected<Note, std::string> move(const Note& note, std::string_view list) override {
        auto session = Session::open();
        if (!session) return refused<Note>(records::unreached(session.error(), kMissing));
        auto found = live(**session, note.id);
        if (!found) return std::unexpected(std::move(found.error()));
        return moved(**session, *found, list);
    }

    std::expected<void, std::string> remove(const Note& note) override {
        auto session = Session::open();
        if (!session) return refused(records::unreached(session.error(), kMissing));
        auto found = live(**session, note.id);
        if (!found) return std::unexpected(std::move(found.error()));
        e_cal_component_set_status(found->component.get(), I_CAL_STATUS_CANCELLED);
        touched(found->component.get(), false);
        return modified(*found);
    }

    std::expected<Note, std::string> put_back(std::string_view id, std::string_view list) override {
        auto session = Session::open();
        if (!session) return refused<Note>(records::unreached(session.error(), kMissing));
        auto found = held(**session, id);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) return refused<Note>(kNoteGone);
        Held& here = **found;
        if (withdrawn(here.component.get())) {
            e_cal_component_set_status(here.component.get(), I_CAL_STATUS_NONE);
            touched(here.component.get(), false);
            if (auto done = modified(here); !done) return std::unexpected(std::move(done.error()));
        }
        return moved(**session, here, list);
    }

private:
    // The note of that identifier that is not kept aside.
    static std::expected<Held, std::string> live(Session& session, std::string_view id) {
        auto found = held(session, id);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found || withdrawn((*found)->component.get())) return refused<Held>(kNoteGone);
        return std::move(**found);
    }

    static void written(ECalComponent* component, const Note& note, bool made) {
        records::set_summary(component, note.title);
        records::set_notes(component, note.text);
        touched(component, made);
    }
};

}  // namespace
}  // namespace mac

extern "C" mac::NoteStore* wenlox_records_note_store() {
    return new mac::EdsNoteStore();
}
