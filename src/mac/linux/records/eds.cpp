#include "mac/linux/records/eds.hpp"

#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

namespace mac::records {
namespace {

// However many sources a closing call hands back to the context, they end; this only keeps a context that
// keeps refilling itself from holding the caller for ever.
constexpr int kMostLeftovers = 10000;

// The cancellable of the session the thread is in.
thread_local GCancellable* current = nullptr;

const char* extension(Kind kind) {
    switch (kind) {
        case Kind::events:
            return E_SOURCE_EXTENSION_CALENDAR;
        case Kind::tasks:
            return E_SOURCE_EXTENSION_TASK_LIST;
        case Kind::memos:
            return E_SOURCE_EXTENSION_MEMO_LIST;
        case Kind::contacts:
            return E_SOURCE_EXTENSION_ADDRESS_BOOK;
        case Kind::mail:
            return E_SOURCE_EXTENSION_MAIL_ACCOUNT;
    }
    return E_SOURCE_EXTENSION_CALENDAR;
}

// Texts compared as the member reads them: case folded, then in the order of their language.
int collated(const std::string& a, const std::string& b) {
    const gio::Text fa{g_utf8_casefold(a.c_str(), -1)}, fb{g_utf8_casefold(b.c_str(), -1)};
    return g_utf8_collate(fa.get(), fb.get());
}

void escape_into(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '~')
            out += "%7E";
        else
            out += c;
    }
}

}  // namespace

bool cancelled(const GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

std::string said(const GError* error, std::string_view otherwise) {
    if (cancelled(error)) return std::string(kLate);
    if (error && error->message && *error->message) return error->message;
    return std::string(otherwise);
}

GCancellable* cancellable() {
    return current;
}

std::string taken(gchar* text) {
    const gio::Text owned{text};
    return owned ? std::string(owned.get()) : std::string{};
}

std::expected<std::unique_ptr<Session>, std::optional<std::string>> Session::open(
    std::chrono::seconds limit) {
    if (!gio::session_bus()) return std::unexpected(std::nullopt);
    std::unique_ptr<Session> session{new Session};
    session->context_ = g_main_context_new();
    g_main_context_push_thread_default(session->context_);
    session->cancellable_.reset(g_cancellable_new());
    session->before_ = std::exchange(current, session->cancellable_.get());
    try {
        // The module reaches nothing of the program's (its clock included): the wait is the library's own.
        session->deadline_ =
            std::jthread([cancellable = session->cancellable_.get(), limit](std::stop_token stop) {
                std::mutex mutex;
                std::condition_variable_any ended;
                std::unique_lock hold{mutex};
                ended.wait_for(hold, stop, limit, [] { return false; });
                if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
            });
    } catch (const std::system_error&) {
        // Without a thread to keep it, the call has the store's own limit on each answer.
    }
    GError* error = nullptr;
    session->registry_.reset(e_source_registry_new_sync(session->cancellable_.get(), &error));
    if (!session->registry_) {
        const gio::Error owned{error};
        return std::unexpected(said(error, "The store's registry did not answer."));
    }
    // The registry is made whether or not the store is on the bus, which can start it; where it is not, the
    // registry knows no source at all, where the store always keeps its own address book and calendar.
    GList* known = e_source_registry_list_sources(session->registry_.get(), nullptr);
    const bool served = known != nullptr;
    g_list_free_full(known, g_object_unref);
    if (!served) return std::unexpected(std::nullopt);
    return session;
}

Session::~Session() {
    deadline_ = {};
    clients_.clear();
    registry_.reset();
    if (cancellable_) current = before_;
    if (!context_) return;
    for (int turn = 0; turn < kMostLeftovers && g_main_context_iteration(context_, FALSE); ++turn) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

std::vector<gio::Object<ESource>> Session::sources(Kind kind) {
    struct Listed {
        gio::Object<ESource> source;
        std::string account, name;
    };
    std::vector<Listed> listed;
    GList* all = e_source_registry_list_enabled(registry_.get(), extension(kind));
    for (GList* one = all; one; one = one->next) {
        auto* source = static_cast<ESource*>(one->data);
        listed.push_back(
            {gio::Object<ESource>{source}, account(source), taken(e_source_dup_display_name(source))});
    }
    g_list_free(all);
    std::ranges::stable_sort(listed, [](const Listed& a, const Listed& b) {
        if (const int by_account = collated(a.account, b.account)) return by_account < 0;
        return collated(a.name, b.name) < 0;
    });
    std::vector<gio::Object<ESource>> sources;
    for (Listed& one : listed)
        sources.push_back(std::move(one.source));
    return sources;
}

gio::Object<ESource> Session::source(std::string_view uid, Kind kind) {
    const std::string key(uid);
    gio::Object<ESource> source{e_source_registry_ref_source(registry_.get(), key.c_str())};
    if (!source || !e_source_has_extension(source.get(), extension(kind)) ||
        !e_source_registry_check_enabled(registry_.get(), source.get()))
        return nullptr;
    return source;
}

gio::Object<ESource> Session::preferred(Kind kind) {
    ESource* found = nullptr;
    switch (kind) {
        case Kind::events:
            found = e_source_registry_ref_default_calendar(registry_.get());
            break;
        case Kind::tasks:
            found = e_source_registry_ref_default_task_list(registry_.get());
            break;
        case Kind::memos:
            found = e_source_registry_ref_default_memo_list(registry_.get());
            break;
        case Kind::contacts:
            found = e_source_registry_ref_default_address_book(registry_.get());
            break;
        case Kind::mail:
            found = e_source_registry_ref_default_mail_account(registry_.get());
            break;
    }
    gio::Object<ESource> source{found};
    if (!source) return nullptr;
    // The default the store falls back on may have been switched off.
    return this->source(e_source_get_uid(source.get()), kind);
}

std::string Session::account(ESource* source) {
    const std::string parent = taken(e_source_dup_parent(source));
    if (parent.empty()) return {};
    const gio::Object<ESource> above{e_source_registry_ref_source(registry_.get(), parent.c_str())};
    return above ? taken(e_source_dup_display_name(above.get())) : std::string{};
}

std::expected<EClient*, std::string> Session::client(ESource* source, Kind kind) {
    GCancellable* cancel = cancellable_.get();
    auto key = std::make_pair(std::string(e_source_get_uid(source)), kind);
    if (const auto found = clients_.find(key); found != clients_.end()) return found->second.get();
    // The store is asked not to wait: it would hang on a wait of nothing and sleep through any other.
    constexpr auto kNoWait = static_cast<guint32>(-1);
    GError* error = nullptr;
    EClient* client = nullptr;
    switch (kind) {
        case Kind::events:
            client =
                e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kNoWait, cancel, &error);
            break;
        case Kind::tasks:
            client =
                e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, kNoWait, cancel, &error);
            break;
        case Kind::memos:
            client =
                e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_MEMOS, kNoWait, cancel, &error);
            break;
        case Kind::contacts:
            client = e_book_client_connect_sync(source, kNoWait, cancel, &error);
            break;
        case Kind::mail:
            break;
    }
    if (!client) {
        const gio::Error owned{error};
        return std::unexpected(said(error, "The store did not open it."));
    }
    return clients_.emplace(std::move(key), gio::Object<EClient>{client}).first->second.get();
}

void Session::cancel() {
    g_cancellable_cancel(cancellable_.get());
}

std::vector<std::string> Session::addresses(ESource* source) {
    std::vector<std::string> found;
    GList* identities = e_source_registry_list_sources(registry_.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList* one = identities; one; one = one->next) {
        auto* identity = static_cast<ESourceMailIdentity*>(
            e_source_get_extension(static_cast<ESource*>(one->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        if (std::string address = taken(e_source_mail_identity_dup_address(identity)); !address.empty())
            found.push_back(std::move(address));
    }
    g_list_free_full(identities, g_object_unref);
    if (source && e_source_has_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND)) {
        auto* webdav =
            static_cast<ESourceWebdav*>(e_source_get_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND));
        if (std::string address = taken(e_source_webdav_dup_email_address(webdav)); !address.empty())
            found.push_back(std::move(address));
    }
    return found;
}

std::string record_id(std::string_view source, std::string_view uid) {
    std::string id(source);
    id += '/';
    escape_into(id, uid);
    return id;
}

std::optional<Named> named(std::string_view id) {
    const std::size_t slash = id.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == id.size()) return std::nullopt;
    Named out{.source = std::string(id.substr(0, slash)), .uid = {}};
    const std::string_view rest = id.substr(slash + 1);
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] == '%' && rest.substr(at, 3) == "%25") {
            out.uid += '%';
            at += 2;
        } else if (rest[at] == '%' && rest.substr(at, 3) == "%7E") {
            out.uid += '~';
            at += 2;
        } else {
            out.uid += rest[at];
        }
    }
    return out;
}

}  // namespace mac::records
