#include "support/shared_store.hpp"

#include <gtest/gtest.h>
#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace test_support {
namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, Unref>;

std::string words_of(GError* error) {
    std::string words = error && error->message ? error->message : "no reason given";
    g_clear_error(&error);
    return words;
}

std::vector<std::string> with(std::vector<std::string> all, std::string_view words) {
    std::erase_if(all, [&](const std::string& text) { return text.find(words) == std::string::npos; });
    return all;
}

// iCalendar and vCard texts fold long lines; a test looks for words in them unfolded.
std::string unfolded(std::string text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r') continue;
        if (text[at] == '\n' && at + 1 < text.size() && (text[at + 1] == ' ' || text[at + 1] == '\t')) {
            ++at;
            continue;
        }
        out += text[at];
    }
    return out;
}

}  // namespace

// The store's objects, on a main context of this client's own.
struct SharedStore::Held {
    GMainContext* context = g_main_context_new();
    Object<ESourceRegistry> registry;
    Object<ECalClient> calendar, tasks;
    Object<EBookClient> book;

    Held() { g_main_context_push_thread_default(context); }
    ~Held() {
        book.reset();
        tasks.reset();
        calendar.reset();
        registry.reset();
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::vector<std::string> components(ECalClient* client) const {
        GSList* found = nullptr;
        GError* error = nullptr;
        std::vector<std::string> texts;
        if (!e_cal_client_get_object_list_sync(client, "#t", &found, nullptr, &error)) {
            ADD_FAILURE() << "the store gave no components: " << words_of(error);
            return texts;
        }
        for (GSList* one = found; one; one = one->next) {
            gchar* text = i_cal_component_as_ical_string(static_cast<ICalComponent*>(one->data));
            texts.push_back(unfolded(text));
            g_free(text);
        }
        g_slist_free_full(found, g_object_unref);
        std::ranges::sort(texts);
        return texts;
    }

    // The memo list of that identifier, opened; none (and a test failure) when it cannot be.
    Object<ECalClient> memos(std::string_view list) const {
        const Object<ESource> source{e_source_registry_ref_source(registry.get(), std::string(list).c_str())};
        if (!source) {
            ADD_FAILURE() << "the store has no memo list " << list;
            return nullptr;
        }
        GError* error = nullptr;
        Object<ECalClient> client{E_CAL_CLIENT(e_cal_client_connect_sync(
            source.get(), E_CAL_CLIENT_SOURCE_TYPE_MEMOS, static_cast<guint32>(-1), nullptr, &error))};
        if (!client) ADD_FAILURE() << "the memo list did not open: " << words_of(error);
        return client;
    }

    // Lays the component's text in the client's store; its identifier, or empty (and a test failure).
    static std::string created(ECalClient* client, std::string_view ics) {
        ICalComponent* component = i_cal_component_new_from_string(std::string(ics).c_str());
        if (!component) {
            ADD_FAILURE() << "not a component: " << ics;
            return {};
        }
        gchar* uid = nullptr;
        GError* error = nullptr;
        const bool made = e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, &uid,
                                                          nullptr, &error);
        g_object_unref(component);
        if (!made) {
            ADD_FAILURE() << "the store refused it: " << words_of(error);
            return {};
        }
        std::string out = uid ? uid : "";
        g_free(uid);
        return out;
    }
};

SharedStore::SharedStore() : held_(std::make_unique<Held>()) {}

SharedStore::~SharedStore() = default;

std::expected<std::unique_ptr<SharedStore>, std::string> SharedStore::open() {
    std::unique_ptr<SharedStore> store{new SharedStore};
    Held& held = *store->held_;
    GError* error = nullptr;
    held.registry.reset(e_source_registry_new_sync(nullptr, &error));
    if (!held.registry) return std::unexpected("the store's registry did not answer: " + words_of(error));
    const Object<ESource> calendar{e_source_registry_ref_default_calendar(held.registry.get())};
    const Object<ESource> tasks{e_source_registry_ref_default_task_list(held.registry.get())};
    const Object<ESource> book{e_source_registry_ref_default_address_book(held.registry.get())};
    const Object<ESource> memos{e_source_registry_ref_default_memo_list(held.registry.get())};
    if (!calendar || !tasks || !book || !memos)
        return std::unexpected("the store has no default calendar, task list, book or memo list");
    constexpr auto kNoWait = static_cast<guint32>(-1);
    held.calendar.reset(E_CAL_CLIENT(e_cal_client_connect_sync(
        calendar.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kNoWait, nullptr, &error)));
    if (!held.calendar) return std::unexpected("the calendar did not open: " + words_of(error));
    held.tasks.reset(E_CAL_CLIENT(
        e_cal_client_connect_sync(tasks.get(), E_CAL_CLIENT_SOURCE_TYPE_TASKS, kNoWait, nullptr, &error)));
    if (!held.tasks) return std::unexpected("the task list did not open: " + words_of(error));
    held.book.reset(E_BOOK_CLIENT(e_book_client_connect_sync(book.get(), kNoWait, nullptr, &error)));
    if (!held.book) return std::unexpected("the address book did not open: " + words_of(error));
    store->calendar_ = e_source_get_uid(calendar.get());
    store->tasks_ = e_source_get_uid(tasks.get());
    store->book_ = e_source_get_uid(book.get());
    store->memo_list_ = e_source_get_uid(memos.get());
    return store;
}

std::vector<std::string> SharedStore::events() const {
    return held_->components(held_->calendar.get());
}

std::vector<std::string> SharedStore::todos() const {
    return held_->components(held_->tasks.get());
}

std::vector<std::string> SharedStore::cards() const {
    GSList* found = nullptr;
    GError* error = nullptr;
    std::vector<std::string> texts;
    const char* any = "(contains \"x-evolution-any-field\" \"\")";
    if (!e_book_client_get_contacts_sync(held_->book.get(), any, &found, nullptr, &error)) {
        ADD_FAILURE() << "the store gave no cards: " << words_of(error);
        return texts;
    }
    for (GSList* one = found; one; one = one->next) {
        gchar* text = e_vcard_to_string(E_VCARD(one->data), EVC_FORMAT_VCARD_30);
        texts.push_back(unfolded(text));
        g_free(text);
    }
    g_slist_free_full(found, g_object_unref);
    std::ranges::sort(texts);
    return texts;
}

std::vector<std::string> SharedStore::events_with(std::string_view words) const {
    return with(events(), words);
}

std::vector<std::string> SharedStore::todos_with(std::string_view words) const {
    return with(todos(), words);
}

std::vector<std::string> SharedStore::cards_with(std::string_view words) const {
    return with(cards(), words);
}

std::vector<std::string> SharedStore::memos(std::string_view list) const {
    const auto client = held_->memos(list);
    return client ? held_->components(client.get()) : std::vector<std::string>{};
}

std::string SharedStore::add_event(std::string_view ics) {
    return Held::created(held_->calendar.get(), ics);
}

std::string SharedStore::add_memo(std::string_view list, std::string_view ics) {
    const auto client = held_->memos(list);
    return client ? Held::created(client.get(), ics) : std::string{};
}

std::string SharedStore::add_card(std::string_view vcard) {
    Object<EContact> contact{e_contact_new_from_vcard(std::string(vcard).c_str())};
    gchar* uid = nullptr;
    GError* error = nullptr;
    if (!e_book_client_add_contact_sync(held_->book.get(), contact.get(), E_BOOK_OPERATION_FLAG_NONE, &uid,
                                        nullptr, &error)) {
        ADD_FAILURE() << "the store refused the card: " << words_of(error);
        return {};
    }
    std::string out = uid ? uid : "";
    g_free(uid);
    return out;
}

std::string SharedStore::lay_memo_list(std::string_view name) {
    const std::string uid = "memos-" + std::string(name);
    const std::filesystem::path sources =
        std::filesystem::path(g_get_user_config_dir()) / "evolution" / "sources";
    std::filesystem::create_directories(sources);
    std::ofstream{sources / (uid + ".source")} << "[Data Source]\nDisplayName=" << name
                                               << "\nEnabled=true\nParent=local-stub\n\n"
                                                  "[Memo List]\nBackendName=local\n";
    return uid;
}

}  // namespace test_support
