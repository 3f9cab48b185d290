// This build's mail store: the mail accounts the member set up in the desktop's shared store, Evolution Data
// Server (each an account source, with its identity, the member's address and name, and its transport, the
// way its mail goes out), read and changed through Camel, the store's own mail library, into which each
// kind of account (a maildir or mbox on this computer, IMAP, POP) and of transport (SMTP, sendmail) plugs.
// The store's own mailboxes "On This Computer" and its search folders are no account of the member's.
//
// Every call opens what it needs (records::Session, and a Camel session of its own in it) and lets it go;
// what Camel keeps of a mailbox between calls (its list of messages) lies in this program's cache folder,
// never in another program's. One call runs at a time: two would share those lists. A password comes from
// where the member's mail app keeps it, through the store; a server's certificate that the system does not
// trust is accepted only where the member trusted it in their mail app; nothing is ever asked here.
#include <camel/camel.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libedataserver/libedataserver.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mac/linux/records/eds.hpp"
#include "mac/linux/records/module.hpp"
#include "wenlox/build.hpp"

namespace mac {
namespace {

using records::refused;
using records::Session;
using Account = MailStore::Account;
using At = MailStore::At;
using Draft = MailStore::Draft;
using Mailbox = MailStore::Mailbox;
using Message = MailStore::Message;
using Person = MailStore::Person;
using Role = MailStore::Role;

// A message sent with its files goes out within one call: as long as the Mac's own mail app is given.
constexpr std::chrono::seconds kMailLimit{90};

constexpr std::string_view kMissing = "This computer has no mail store.";
constexpr std::string_view kMailLate = "The mail store did not answer in time.";
constexpr std::string_view kNoAccount = "That account is not in the mail store any more.";
constexpr std::string_view kNoMailbox = "That mailbox is not in the mail store any more.";
constexpr std::string_view kNoMessage = "That message is not in the mail store any more.";
constexpr std::string_view kNoAttachment = "That attachment is not in the message any more.";
constexpr std::string_view kNotPassedOn =
    "That message is not passed on: its parts lie deeper inside one another, or are more, than a "
    "message's may.";
constexpr std::string_view kNoWayOut = "That account has no way to send mail.";
constexpr std::string_view kNoPassword = "No password is kept for it.";
// A sign-in refused or failed where the server's words do not come through (SMTP's do not).
constexpr std::string_view kPasswordRefused = "The mail server refused the password kept for the account.";
constexpr std::string_view kNotSignedIn = "The mail server could not be signed in to.";
constexpr std::string_view kUnreadable = "The file {} could not be read.";
constexpr std::string_view kTooLarge = "The file {} is too large to be sent by mail.";
// Where the store's own account keeps its mail when it says nowhere, as the member's mail app keeps it.
constexpr std::string_view kLocalFolder = "mail/local";
// The store's own account, and its search folders' (no account of the member's).
constexpr std::string_view kLocalAccount = "local";
constexpr std::string_view kSearchFolders = "vfolder";
// Where an identity keeps drafts and what it sent when it says nowhere: the store's own account's.
constexpr std::string_view kLocalDrafts = "folder://local/Drafts";
constexpr std::string_view kLocalSent = "folder://local/Sent";
// Whether a store of this computer's own lists, on opening a mailbox, what it has not listed yet.
constexpr std::string_view kChecksOnOpening = "need-summary-check";

// ---------------------------------------------------------------------------------------------------------
// Small owners and texts

template <class T>
using Object = gio::Object<T>;

std::string text_of(const char* text) {
    return text ? std::string(text) : std::string{};
}

// Bytes as text the program can carry: every sequence that is not UTF-8 becomes U+FFFD.
std::string valid(std::string_view bytes) {
    const gio::Text made{g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()))};
    return text_of(made.get());
}

std::string words_of(GError* error, std::string_view otherwise) {
    const gio::Error owned{error};
    if (records::cancelled(error)) return std::string(kMailLate);
    return records::said(error, otherwise);
}

template <class T = void>
std::expected<T, std::string> failed(GError* error, std::string_view otherwise) {
    return std::unexpected(words_of(error, otherwise));
}

// The one mail call running in this process.
std::timed_mutex& one_call() {
    static std::timed_mutex lock;
    return lock;
}

// A call's turn, waited for within the call's limit; the call then has what is left of its limit. A call that
// runs on past its own limit (in a wait of Camel's that nothing cancels) so holds the others no longer than
// theirs: each is answered that the store did not answer in time.
class Turn {
public:
    Turn() : held_(one_call(), std::defer_lock) { held_.try_lock_until(until_); }

    bool taken() const { return held_.owns_lock(); }
    // What is left of the call's limit, a second at least.
    std::chrono::seconds left() const {
        const auto rest = std::chrono::ceil<std::chrono::seconds>(until_ - std::chrono::steady_clock::now());
        return std::max(rest, std::chrono::seconds{1});
    }

private:
    const std::chrono::steady_clock::time_point until_ = std::chrono::steady_clock::now() + kMailLimit;
    std::unique_lock<std::timed_mutex> held_;
};

// Where Camel keeps its lists of messages for this program.
std::string cache_folder() {
    const gio::Text folder{
        g_build_filename(g_get_user_cache_dir(), std::string(build::kIdentifier).c_str(), "mail", nullptr)};
    return text_of(folder.get());
}

// Camel's own start, and the store's settings of each kind of account made known, once a run.
void readied() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Its certificates' file is only read there, and written only once a certificate is trusted, which
        // nothing here does; the folder itself is made when a store first keeps its lists there.
        camel_init(cache_folder().c_str(), FALSE);
        e_source_camel_register_types();
    });
}

// A folder address as the member's mail app writes it, "folder://ACCOUNT/MAILBOX": the account's identifier
// and the mailbox's name in it; none for any other text.
std::optional<std::pair<std::string, std::string>> folder_address(std::string_view uri) {
    constexpr std::string_view kScheme = "folder://";
    if (!uri.starts_with(kScheme)) return std::nullopt;
    const std::string_view rest = uri.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == rest.size()) return std::nullopt;
    const gio::Text account{g_uri_unescape_string(std::string(rest.substr(0, slash)).c_str(), nullptr)};
    const gio::Text name{g_uri_unescape_string(std::string(rest.substr(slash + 1)).c_str(), nullptr)};
    if (!account || !name) return std::nullopt;
    return std::pair{std::string(account.get()), std::string(name.get())};
}

std::vector<Person> people_of(CamelInternetAddress* addresses) {
    std::vector<Person> people;
    if (!addresses) return people;
    const gint count = camel_address_length(CAMEL_ADDRESS(addresses));
    for (gint at = 0; at < count; ++at) {
        const char* name = nullptr;
        const char* address = nullptr;
        if (camel_internet_address_get(addresses, at, &name, &address))
            people.push_back({.name = valid(text_of(name)), .address = valid(text_of(address))});
    }
    return people;
}

// The people of a header as a listing keeps it ("Name <address>, …").
std::vector<Person> people_of(const char* header) {
    if (!header || !*header) return {};
    const Object<CamelInternetAddress> addresses{camel_internet_address_new()};
    camel_address_unformat(CAMEL_ADDRESS(addresses.get()), header);
    return people_of(addresses.get());
}

Object<CamelInternetAddress> addresses_of(const std::vector<Person>& people) {
    Object<CamelInternetAddress> addresses{camel_internet_address_new()};
    for (const Person& person : people)
        camel_internet_address_add(addresses.get(), person.name.empty() ? nullptr : person.name.c_str(),
                                   person.address.c_str());
    return addresses;
}

std::optional<base::WallTime> wall(gint64 seconds) {
    if (seconds <= 0) return std::nullopt;
    return base::WallTime{std::chrono::seconds{seconds}};
}

// When a message came: received, else sent.
std::optional<base::WallTime> came(CamelMessageInfo* info) {
    if (auto received = wall(camel_message_info_get_date_received(info))) return received;
    return wall(camel_message_info_get_date_sent(info));
}

// A header's value on one line: folded lines joined, each run of blanks one space.
std::string one_line(const char* value) {
    std::string out;
    bool blank = false;
    for (const char* c = value ? value : ""; *c; ++c) {
        const bool space = *c == ' ' || *c == '\t' || *c == '\r' || *c == '\n';
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// The parts of a message

// The bytes of a part once its transfer encoding is undone, as text in UTF-8 when `as_text` (its page's
// words alone for a page).
std::string decoded(CamelMimePart* part, bool as_text) {
    CamelDataWrapper* content = camel_medium_get_content(CAMEL_MEDIUM(part));
    if (!content) return {};
    const Object<CamelStream> memory{camel_stream_mem_new()};
    const Object<CamelStream> filtered{camel_stream_filter_new(memory.get())};
    if (as_text) {
        CamelContentType* type = camel_mime_part_get_content_type(part);
        const char* charset = type ? camel_content_type_param(type, "charset") : nullptr;
        if (charset && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
            g_ascii_strcasecmp(charset, "us-ascii") != 0)
            if (const Object<CamelMimeFilter> filter{camel_mime_filter_charset_new(charset, "UTF-8")})
                camel_stream_filter_add(CAMEL_STREAM_FILTER(filtered.get()), filter.get());
        if (type && camel_content_type_is(type, "text", "html")) {
            const Object<CamelMimeFilter> page{camel_mime_filter_html_new()};
            camel_stream_filter_add(CAMEL_STREAM_FILTER(filtered.get()), page.get());
        }
    }
    camel_data_wrapper_decode_to_stream_sync(content, filtered.get(), records::cancellable(), nullptr);
    camel_stream_flush(filtered.get(), records::cancellable(), nullptr);
    GByteArray* bytes = camel_stream_mem_get_byte_array(CAMEL_STREAM_MEM(memory.get()));
    std::string out =
        bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string{};
    return as_text ? valid(out) : out;
}

// A message's parts as its reader meets them: the text it says, and the parts it carries as files.
struct Walked {
    std::string text;
    bool plain = false;  // the text is a plain part's, not a page's
    std::vector<CamelMimePart*> files;
};

bool attached(CamelMimePart* part) {
    const char* disposition = camel_mime_part_get_disposition(part);
    return (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0) ||
           camel_mime_part_get_filename(part) != nullptr;
}

void walk(CamelMimePart* part, Walked& walked) {
    CamelDataWrapper* content = camel_medium_get_content(CAMEL_MEDIUM(part));
    const CamelContentType* type = camel_mime_part_get_content_type(part);
    if (content && CAMEL_IS_MULTIPART(content)) {
        CamelMultipart* parts = CAMEL_MULTIPART(content);
        const guint count = camel_multipart_get_number(parts);
        if (type && camel_content_type_is(type, "multipart", "alternative")) {
            // One of them is read: the plain text, else the last (the richest), as a reader shows it.
            CamelMimePart* chosen = count > 0 ? camel_multipart_get_part(parts, count - 1) : nullptr;
            for (guint at = 0; at < count; ++at) {
                CamelMimePart* one = camel_multipart_get_part(parts, at);
                const CamelContentType* its = camel_mime_part_get_content_type(one);
                if (its && camel_content_type_is(its, "text", "plain")) chosen = one;
            }
            if (chosen) walk(chosen, walked);
            return;
        }
        for (guint at = 0; at < count; ++at)
            walk(camel_multipart_get_part(parts, at), walked);
        return;
    }
    const bool plain = type && camel_content_type_is(type, "text", "plain");
    const bool page = type && camel_content_type_is(type, "text", "html");
    if (!attached(part) && (plain || page) && (walked.text.empty() || (plain && walked.plain))) {
        if (page && walked.plain) return;
        if (!walked.text.empty()) walked.text += "\n";
        walked.text += decoded(part, true);
        walked.plain = plain;
        return;
    }
    walked.files.push_back(part);
}

std::string file_name(CamelMimePart* part) {
    return valid(text_of(camel_mime_part_get_filename(part)));
}

// ---------------------------------------------------------------------------------------------------------
// Camel's session: passwords, tokens and certificates as the member's mail app left them

struct WenloxMailSession {
    CamelSession parent;
    ESourceRegistry* registry;
};
struct WenloxMailSessionClass {
    CamelSessionClass parent_class;
};

G_DEFINE_TYPE(WenloxMailSession, wenlox_mail_session, CAMEL_TYPE_SESSION)

ESourceRegistry* registry_of(CamelSession* session) {
    return reinterpret_cast<WenloxMailSession*>(session)->registry;
}

// The source whose credentials sign the service in: its collection's, when it belongs to one.
Object<ESource> signing_source(CamelSession* session, CamelService* service) {
    ESourceRegistry* registry = registry_of(session);
    Object<ESource> source{e_source_registry_ref_source(registry, camel_service_get_uid(service))};
    if (!source) return nullptr;
    if (Object<ESource> collection{
            e_source_registry_find_extension(registry, source.get(), E_SOURCE_EXTENSION_COLLECTION)})
        return collection;
    return source;
}

gchar* mail_session_password(CamelSession* session, CamelService* service, const gchar*, const gchar*,
                             guint32 flags, GError** error) {
    // Asked again, the password kept was refused; nobody is asked for another here.
    const Object<ESource> source =
        (flags & CAMEL_SESSION_PASSWORD_REPROMPT) ? nullptr : signing_source(session, service);
    if (source) {
        const Object<ESourceCredentialsProvider> provider{
            e_source_credentials_provider_new(registry_of(session))};
        ENamedParameters* credentials = nullptr;
        if (e_source_credentials_provider_lookup_sync(provider.get(), source.get(), records::cancellable(),
                                                      &credentials, nullptr) &&
            credentials) {
            gchar* password = g_strdup(e_named_parameters_get(credentials, E_SOURCE_CREDENTIAL_PASSWORD));
            e_named_parameters_free(credentials);
            if (password) return password;
        }
    }
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, std::string(kNoPassword).c_str());
    return nullptr;
}

gboolean mail_session_token(CamelSession* session, CamelService* service, gchar** token, gint* expires,
                            GCancellable* cancellable, GError** error) {
    const Object<ESource> source = signing_source(session, service);
    if (!source) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, std::string(kNoAccount).c_str());
        return FALSE;
    }
    return e_source_get_oauth2_access_token_sync(source.get(), cancellable, token, expires, error);
}

CamelCertTrust mail_session_trust(CamelSession* session, CamelService* service, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors) {
    const Object<ESource> source{
        e_source_registry_ref_source(registry_of(session), camel_service_get_uid(service))};
    if (!source || !e_source_has_extension(source.get(), E_SOURCE_EXTENSION_WEBDAV_BACKEND))
        return CAMEL_CERT_TRUST_NEVER;
    const Object<CamelSettings> settings{camel_service_ref_settings(service)};
    const char* host = settings && CAMEL_IS_NETWORK_SETTINGS(settings.get())
                           ? camel_network_settings_get_host(CAMEL_NETWORK_SETTINGS(settings.get()))
                           : nullptr;
    if (!host) return CAMEL_CERT_TRUST_NEVER;
    auto* webdav =
        static_cast<ESourceWebdav*>(e_source_get_extension(source.get(), E_SOURCE_EXTENSION_WEBDAV_BACKEND));
    switch (e_source_webdav_verify_ssl_trust(webdav, host, certificate, errors)) {
        case E_TRUST_PROMPT_RESPONSE_ACCEPT:
            return CAMEL_CERT_TRUST_FULLY;
        case E_TRUST_PROMPT_RESPONSE_ACCEPT_TEMPORARILY:
            return CAMEL_CERT_TRUST_TEMPORARY;
        default:
            return CAMEL_CERT_TRUST_NEVER;
    }
}

// One try with the password kept for the service, as the member's mail app makes with a password it keeps: a
// server that refuses it is not asked again (asked on and on, it would lock the member out of their account),
// and its words are the answer.
gboolean mail_session_authenticate(CamelSession* session, CamelService* service, const gchar* mechanism,
                                   GCancellable* cancellable, GError** error) {
    const CamelServiceAuthType* type = mechanism ? camel_sasl_authtype(mechanism) : nullptr;
    if (!type || type->need_password) {
        gchar* password = camel_session_get_password(session, service, "", "password",
                                                     CAMEL_SESSION_PASSWORD_SECRET, error);
        if (!password) return FALSE;
        camel_service_set_password(service, password);
        g_free(password);
    }
    GError* failed = nullptr;
    const CamelAuthenticationResult result =
        camel_service_authenticate_sync(service, mechanism, cancellable, &failed);
    if (result == CAMEL_AUTHENTICATION_ACCEPTED) {
        g_clear_error(&failed);
        return TRUE;
    }
    if (!failed)
        failed = g_error_new_literal(
            G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
            std::string(result == CAMEL_AUTHENTICATION_REJECTED ? kPasswordRefused : kNotSignedIn).c_str());
    g_propagate_error(error, failed);
    return FALSE;
}

void wenlox_mail_session_class_init(WenloxMailSessionClass* type) {
    type->parent_class.authenticate_sync = mail_session_authenticate;
    type->parent_class.get_password = mail_session_password;
    type->parent_class.get_oauth2_access_token_sync = mail_session_token;
    type->parent_class.trust_prompt = mail_session_trust;
}

void wenlox_mail_session_init(WenloxMailSession* session) {
    session->registry = nullptr;
}

// Enters in a mailbox of this computer's own (a maildir) the messages Camel has not listed yet that would
// cost more to build than a message may, by their header alone (`cost_of`, below), before Camel looks
// at the mailbox and lists the others; defined with the reading.
void entered_by_header(CamelStore* store, CamelFolder* folder);

// ---------------------------------------------------------------------------------------------------------
// One call

// One call's hold on the store and on Camel: the accounts' stores and mailboxes it opened, let go (and every
// store's connection ended) when the call ends.
class Call {
public:
    // The call, or nothing when there is no store to reach; the store's words when it cannot be reached.
    static std::expected<std::unique_ptr<Call>, std::optional<std::string>> open(const Turn& turn) {
        readied();
        auto session = Session::open(turn.left());
        if (!session) return std::unexpected(std::move(session.error()));
        std::unique_ptr<Call> call{new Call};
        call->session_ = std::move(*session);
        const std::string folder = cache_folder();
        call->camel_.reset(
            CAMEL_SESSION(g_object_new(wenlox_mail_session_get_type(), "user-data-dir", folder.c_str(),
                                       "user-cache-dir", folder.c_str(), nullptr)));
        reinterpret_cast<WenloxMailSession*>(call->camel_.get())->registry = call->session_->registry();
        camel_session_set_online(call->camel_.get(), TRUE);
        return call;
    }

    ~Call() {
        folders_.clear();
        for (auto& [uid, service] : services_)
            camel_service_disconnect_sync(service.get(), TRUE, nullptr, nullptr);
        services_.clear();
        if (camel_) camel_session_remove_services(camel_.get());
        camel_.reset();
    }

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    ESourceRegistry* registry() { return session_->registry(); }

    Object<ESource> source(std::string_view uid) {
        return Object<ESource>{e_source_registry_ref_source(registry(), std::string(uid).c_str())};
    }

    // The member's accounts: the enabled mail accounts with an identity, whose kind of store Camel knows.
    std::vector<Account> accounts() {
        const Object<ESource> preferred{e_source_registry_ref_default_mail_account(registry())};
        std::vector<Account> found;
        for (const auto& source : session_->sources(records::Kind::mail)) {
            const std::string uid = e_source_get_uid(source.get());
            if (uid == kLocalAccount || uid == kSearchFolders || !store_kind(source.get())) continue;
            const Object<ESource> identity = identity_of(source.get());
            if (!identity) continue;
            auto* own = static_cast<ESourceMailIdentity*>(
                e_source_get_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            Account account{.id = uid,
                            .name = records::taken(e_source_dup_display_name(source.get())),
                            .addresses = {},
                            .sender = records::taken(e_source_mail_identity_dup_name(own)),
                            .preferred = preferred && uid == e_source_get_uid(preferred.get())};
            if (std::string address = records::taken(e_source_mail_identity_dup_address(own));
                !address.empty())
                account.addresses.push_back(std::move(address));
            if (GHashTable* aliases = e_source_mail_identity_get_aliases_as_hash_table(own)) {
                std::vector<std::string> more;
                GHashTableIter at;
                gpointer key = nullptr;
                g_hash_table_iter_init(&at, aliases);
                while (g_hash_table_iter_next(&at, &key, nullptr))
                    if (key && *static_cast<const char*>(key))
                        more.emplace_back(static_cast<const char*>(key));
                g_hash_table_unref(aliases);
                std::ranges::sort(more);
                for (std::string& alias : more)
                    if (std::ranges::find(account.addresses, alias) == account.addresses.end())
                        account.addresses.push_back(std::move(alias));
            }
            found.push_back(std::move(account));
        }
        return found;
    }

    // The identity of an account: its enabled identity source.
    Object<ESource> identity_of(ESource* account) {
        auto* extension = static_cast<ESourceMailAccount*>(
            e_source_get_extension(account, E_SOURCE_EXTENSION_MAIL_ACCOUNT));
        const std::string uid = records::taken(e_source_mail_account_dup_identity_uid(extension));
        if (uid.empty()) return nullptr;
        Object<ESource> identity = source(uid);
        if (!identity || !e_source_has_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY) ||
            !e_source_registry_check_enabled(registry(), identity.get()))
            return nullptr;
        return identity;
    }

    // The account's store, connected; opened once a call.
    std::expected<CamelStore*, std::string> store(std::string_view uid) {
        if (const auto found = services_.find(std::string(uid)); found != services_.end())
            return CAMEL_STORE(found->second.get());
        const Object<ESource> account = source(uid);
        if (!account || !e_source_has_extension(account.get(), E_SOURCE_EXTENSION_MAIL_ACCOUNT))
            return refused<CamelStore*>(kNoAccount);
        const auto kind = store_kind(account.get());
        if (!kind) return refused<CamelStore*>(kNoAccount);
        auto service = added(account.get(), *kind, CAMEL_PROVIDER_STORE);
        if (!service) return std::unexpected(std::move(service.error()));
        CamelStore* store = CAMEL_STORE(*service);
        if (uid == kLocalAccount) {
            // The store's own account says nowhere; its mail lies where the member's mail app keeps it.
            const Object<CamelSettings> settings{camel_service_ref_settings(*service)};
            if (settings && CAMEL_IS_LOCAL_SETTINGS(settings.get()) &&
                !camel_local_settings_get_path(CAMEL_LOCAL_SETTINGS(settings.get()))) {
                const gio::Text path{
                    g_build_filename(e_get_user_data_dir(), std::string(kLocalFolder).c_str(), nullptr)};
                camel_local_settings_set_path(CAMEL_LOCAL_SETTINGS(settings.get()), path.get());
            }
        }
        // Trash and Junk are mailboxes of their own here, never the library's views over every mailbox.
        camel_store_set_flags(store,
                              camel_store_get_flags(store) & ~(CAMEL_STORE_VTRASH | CAMEL_STORE_VJUNK));
        GError* error = nullptr;
        if (!camel_service_connect_sync(*service, records::cancellable(), &error))
            return failed<CamelStore*>(error, "The account could not be reached.");
        return store;
    }

    // The transport of that identifier, connected.
    std::expected<CamelService*, std::string> transport(std::string_view uid) {
        const Object<ESource> way = source(uid);
        if (!way || !e_source_has_extension(way.get(), E_SOURCE_EXTENSION_MAIL_TRANSPORT))
            return refused<CamelService*>(kNoWayOut);
        auto* extension = static_cast<ESourceBackend*>(
            e_source_get_extension(way.get(), E_SOURCE_EXTENSION_MAIL_TRANSPORT));
        const std::string kind = records::taken(e_source_backend_dup_backend_name(extension));
        if (kind.empty() || kind == "none") return refused<CamelService*>(kNoWayOut);
        auto service = added(way.get(), kind, CAMEL_PROVIDER_TRANSPORT);
        if (!service) return service;
        GError* error = nullptr;
        if (!camel_service_connect_sync(*service, records::cancellable(), &error))
            return failed<CamelService*>(error, "The way out could not be reached.");
        return *service;
    }

    // The mailbox of that name in the account's store, opened once a call; made when `make` and it is not
    // there.
    std::expected<CamelFolder*, std::string> folder(std::string_view account, std::string_view id,
                                                    bool make = false) {
        const auto key = std::pair{std::string(account), std::string(id)};
        if (const auto found = folders_.find(key); found != folders_.end()) return found->second.get();
        auto store = this->store(account);
        if (!store) return std::unexpected(std::move(store.error()));
        // A mailbox of this computer's own is opened before Camel lists what it has not listed yet, which it
        // does by building each such message whole, recursively: those that would cost more than a message
        // may are entered by their header first. It is then listed as Camel lists it on opening.
        GError* error = nullptr;
        CamelFolder* folder = listed(*store, &error, [&] {
            return camel_store_get_folder_sync(*store, key.second.c_str(),
                                               make ? CAMEL_STORE_FOLDER_CREATE : CAMEL_STORE_FOLDER_NONE,
                                               records::cancellable(), &error);
        });
        if (!folder) return failed<CamelFolder*>(error, kNoMailbox);
        return folders_.emplace(key, Object<CamelFolder>{folder}).first->second.get();
    }

    // The mailbox `open` opens in the store (a reference of the caller's), or none, `error` saying why. In a
    // store of this computer's own, where Camel lists on opening what it has not listed yet, it is opened
    // unlisted, what would cost too much is entered by its header, and it is then listed.
    template <class Open>
    static CamelFolder* listed(CamelStore* store, GError** error, Open open) {
        const bool own = g_object_class_find_property(G_OBJECT_GET_CLASS(store), kChecksOnOpening.data());
        if (own) g_object_set(store, kChecksOnOpening.data(), FALSE, nullptr);
        CamelFolder* folder = open();
        if (own) g_object_set(store, kChecksOnOpening.data(), TRUE, nullptr);
        if (!folder || !own) return folder;
        entered_by_header(store, folder);
        if (camel_folder_refresh_info_sync(folder, records::cancellable(), error)) return folder;
        g_object_unref(folder);
        return nullptr;
    }

    std::expected<CamelFolder*, std::string> folder(const Mailbox& mailbox) {
        return folder(mailbox.account, mailbox.id);
    }

    // The mailbox a folder address names (the member's mail app's own form), made when it is not there.
    std::expected<CamelFolder*, std::string> addressed(std::string_view uri) {
        const auto named = folder_address(uri);
        if (!named) return refused<CamelFolder*>(kNoMailbox);
        return folder(named->first, named->second, true);
    }

private:
    Call() = default;

    // The name of the account's kind of store, when Camel keeps such stores.
    static std::optional<std::string> store_kind(ESource* account) {
        auto* extension =
            static_cast<ESourceBackend*>(e_source_get_extension(account, E_SOURCE_EXTENSION_MAIL_ACCOUNT));
        std::string kind = records::taken(e_source_backend_dup_backend_name(extension));
        if (kind.empty()) return std::nullopt;
        CamelProvider* provider = camel_provider_get(kind.c_str(), nullptr);
        if (!provider || !provider->object_types[CAMEL_PROVIDER_STORE]) return std::nullopt;
        return kind;
    }

    // Camel's service for the source, set up from the source's settings.
    std::expected<CamelService*, std::string> added(ESource* source, const std::string& kind,
                                                    CamelProviderType type) {
        const std::string uid = e_source_get_uid(source);
        GError* error = nullptr;
        CamelService* service =
            camel_session_add_service(camel_.get(), uid.c_str(), kind.c_str(), type, &error);
        if (!service) return failed<CamelService*>(error, kNoAccount);
        e_source_camel_configure_service(source, service);
        return services_.emplace(uid, Object<CamelService>{service}).first->second.get();
    }

    std::unique_ptr<Session> session_;
    Object<CamelSession> camel_;
    std::map<std::string, Object<CamelService>> services_;
    std::map<std::pair<std::string, std::string>, Object<CamelFolder>> folders_;
};

// ---------------------------------------------------------------------------------------------------------
// Reading

// Where an identity keeps what it sent and its drafts, as folder addresses: none for what it keeps nowhere.
struct Kept {
    std::optional<std::string> sent, drafts;
};

Kept kept_by(Call& call, ESource* account) {
    Kept kept;
    const Object<ESource> identity = call.identity_of(account);
    if (!identity) return kept;
    if (e_source_has_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_SUBMISSION)) {
        auto* submission = static_cast<ESourceMailSubmission*>(
            e_source_get_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_SUBMISSION));
        if (e_source_mail_submission_get_use_sent_folder(submission)) {
            std::string sent = records::taken(e_source_mail_submission_dup_sent_folder(submission));
            kept.sent = sent.empty() ? std::string(kLocalSent) : std::move(sent);
        }
    }
    std::string drafts;
    if (e_source_has_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_COMPOSITION))
        drafts =
            records::taken(e_source_mail_composition_dup_drafts_folder(static_cast<ESourceMailComposition*>(
                e_source_get_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_COMPOSITION))));
    kept.drafts = drafts.empty() ? std::string(kLocalDrafts) : std::move(drafts);
    return kept;
}

Role role_of(guint32 flags) {
    switch (flags & CAMEL_FOLDER_TYPE_MASK) {
        case CAMEL_FOLDER_TYPE_INBOX:
            return Role::inbox;
        case CAMEL_FOLDER_TYPE_OUTBOX:
            return Role::outbox;
        case CAMEL_FOLDER_TYPE_TRASH:
            return Role::trash;
        case CAMEL_FOLDER_TYPE_SENT:
            return Role::sent;
        case CAMEL_FOLDER_TYPE_DRAFTS:
            return Role::drafts;
        default:
            return Role::other;
    }
}

// The mailbox a store's setting names as its trash (IMAP's own trash folder), when it names one.
std::optional<std::string> trash_setting(CamelStore* store) {
    const Object<CamelSettings> settings{camel_service_ref_settings(CAMEL_SERVICE(store))};
    if (!settings) return std::nullopt;
    GObjectClass* type = G_OBJECT_GET_CLASS(settings.get());
    if (!g_object_class_find_property(type, "use-real-trash-path") ||
        !g_object_class_find_property(type, "real-trash-path"))
        return std::nullopt;
    gboolean used = FALSE;
    gchar* path = nullptr;
    g_object_get(settings.get(), "use-real-trash-path", &used, "real-trash-path", &path, nullptr);
    std::string named = records::taken(path);
    if (!used || named.empty()) return std::nullopt;
    return named;
}

struct Roles {
    std::string inbox, trash;
    std::optional<std::pair<std::string, std::string>> sent, drafts;  // account, mailbox
};

void listed_into(std::vector<Mailbox>& out, CamelFolderInfo* info, const std::string& account,
                 const std::vector<std::string>& above, const Roles& roles) {
    for (; info; info = info->next) {
        if (info->flags & CAMEL_FOLDER_VIRTUAL) continue;
        const std::string id = text_of(info->full_name);
        std::vector<std::string> path = above;
        std::string name = valid(text_of(info->display_name));
        if (name.empty()) name = valid(id.substr(id.rfind('/') + 1));
        path.push_back(std::move(name));
        if (!(info->flags & CAMEL_FOLDER_NOSELECT)) {
            Mailbox mailbox{.account = account,
                            .id = id,
                            .path = path,
                            .role = role_of(info->flags),
                            .unread = info->unread > 0 ? static_cast<std::size_t>(info->unread) : 0};
            const auto is = [&](const std::optional<std::pair<std::string, std::string>>& named) {
                return named && named->first == account && named->second == id;
            };
            if (id == roles.inbox)
                mailbox.role = Role::inbox;
            else if (id == roles.trash)
                mailbox.role = Role::trash;
            else if (is(roles.sent))
                mailbox.role = Role::sent;
            else if (is(roles.drafts))
                mailbox.role = Role::drafts;
            out.push_back(std::move(mailbox));
        }
        listed_into(out, info->child, account, path, roles);
    }
}

// The message's info in the folder; none when it is not there, or is only marked deleted (which the
// member's mail app shows in its trash).
Object<CamelMessageInfo> info_of(CamelFolder* folder, std::string_view id) {
    Object<CamelMessageInfo> info{camel_folder_get_message_info(folder, std::string(id).c_str())};
    if (info && (camel_message_info_get_flags(info.get()) & CAMEL_MESSAGE_DELETED)) return nullptr;
    return info;
}

Message listed_message(CamelMessageInfo* info) {
    const guint32 flags = camel_message_info_get_flags(info);
    Message message;
    message.id = text_of(camel_message_info_get_uid(info));
    message.subject = valid(text_of(camel_message_info_get_subject(info)));
    message.from = people_of(camel_message_info_get_from(info));
    message.received = came(info);
    message.read = (flags & CAMEL_MESSAGE_SEEN) != 0;
    message.flagged = (flags & CAMEL_MESSAGE_FLAGGED) != 0;
    message.key = camel_message_info_get_message_id(info);
    return message;
}

// The file the store keeps a message's bytes in: a mailbox's own file on this computer, or a remote one's
// copy in the store's cache, fetched first as reading the message would; none where the store keeps no file
// for one message (an mbox).
std::expected<std::optional<std::string>, std::string> raw_file(CamelFolder* folder, const std::string& uid) {
    const auto named = [&]() -> std::optional<std::string> {
        std::string file = records::taken(camel_folder_get_filename(folder, uid.c_str(), nullptr));
        struct stat info {};
        if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return file;
    };
    if (auto file = named()) return file;
    if (!CAMEL_FOLDER_GET_CLASS(folder)->synchronize_message_sync) return std::nullopt;
    GError* error = nullptr;
    if (!camel_folder_synchronize_message_sync(folder, uid.c_str(), records::cancellable(), &error))
        return failed<std::optional<std::string>>(error, kNoMessage);
    return named();
}

struct HeaderFree {
    void operator()(CamelNameValueArray* header) const { camel_name_value_array_free(header); }
};
using Header = std::unique_ptr<CamelNameValueArray, HeaderFree>;

// What building the message in the file would cost, read before anything is built: whether its parts lie
// deeper or number more than a message's may, and its header. Camel's parser steps through the bytes one
// part at a time without recursing, and stops before it holds more boundaries than the bound; none when the
// file cannot be read.
struct Cost {
    bool too_much = false;
    Header header;
};

std::optional<Cost> cost_of(const std::string& file) {
    const Object<CamelStream> bytes{
        camel_stream_fs_new_with_name(file.c_str(), O_RDONLY | O_CLOEXEC, 0, nullptr)};
    if (!bytes) return std::nullopt;
    const Object<CamelMimeParser> parser{camel_mime_parser_new()};
    if (camel_mime_parser_init_with_stream(parser.get(), bytes.get(), nullptr) == -1) return std::nullopt;
    Cost cost;
    int depth = 0;
    std::size_t parts = 0;
    for (;;) {
        gchar* data = nullptr;
        gsize length = 0;
        switch (const CamelMimeParserState state = camel_mime_parser_step(parser.get(), &data, &length)) {
            case CAMEL_MIME_PARSER_STATE_HEADER:
            case CAMEL_MIME_PARSER_STATE_MULTIPART:
            case CAMEL_MIME_PARSER_STATE_MESSAGE:
                if (!cost.header) cost.header.reset(camel_mime_parser_dup_headers(parser.get()));
                cost.too_much = ++parts > MailStore::kMostParts || (state != CAMEL_MIME_PARSER_STATE_HEADER &&
                                                                    ++depth > MailStore::kMostNesting);
                if (cost.too_much) return cost;
                break;
            case CAMEL_MIME_PARSER_STATE_MULTIPART_END:
            case CAMEL_MIME_PARSER_STATE_MESSAGE_END:
                --depth;
                break;
            case CAMEL_MIME_PARSER_STATE_EOF:
                return cost;
            default:
                break;
        }
    }
}

// Camel's maildir, through entries of its own that the library's headers do not name: the folder a mailbox's
// files lie in, the character that ends a file's name before its flags, and the flags a file's name gives.
struct Maildir {
    gchar* (*folder_path)(CamelStore*, const gchar*) = nullptr;
    gchar (*flag_separator)(CamelFolderSummary*) = nullptr;
    gint (*flags_from_name)(CamelMessageInfo*, const gchar*) = nullptr;
};

// Those entries, from Camel's maildir once it is loaded; none while any is missing.
std::optional<Maildir> maildir() {
    Maildir found;
    found.folder_path = reinterpret_cast<decltype(found.folder_path)>(
        ::dlsym(RTLD_DEFAULT, "camel_local_store_get_full_path"));
    found.flag_separator = reinterpret_cast<decltype(found.flag_separator)>(
        ::dlsym(RTLD_DEFAULT, "camel_maildir_summary_get_filename_flag_sep"));
    found.flags_from_name = reinterpret_cast<decltype(found.flags_from_name)>(
        ::dlsym(RTLD_DEFAULT, "camel_maildir_summary_name_to_info"));
    if (!found.folder_path || !found.flag_separator || !found.flags_from_name) return std::nullopt;
    return found;
}

// How Camel lays out its list of a mailbox of this computer's own (its local summary, whose header the
// library does not install), as far as the folder the list is of and the index of the words in the mailbox's
// messages: read only once the list is known to be one and the folder is the mailbox's.
struct LocalList {
    CamelFolderSummary parent;
    guint32 version;
    gchar* folder_path;
    CamelIndex* index;
};

// The list's index of words, when it keeps one; whether it was found where Camel keeps it.
std::optional<CamelIndex*> words_index(CamelFolderSummary* summary, const std::string& path) {
    static const GType local_list = g_type_from_name("CamelLocalSummary");
    if (!local_list || !G_TYPE_CHECK_INSTANCE_TYPE(summary, local_list)) return std::nullopt;
    const auto* laid = reinterpret_cast<const LocalList*>(summary);
    gchar* real = ::realpath(path.c_str(), nullptr);
    const bool same = real && laid->folder_path && std::string_view{real} == laid->folder_path;
    std::free(real);
    if (!same || (laid->index && !CAMEL_IS_INDEX(laid->index))) return std::nullopt;
    return laid->index;
}

// The header of the regular file, when building the message in it would cost more than a message may.
std::optional<Header> too_costly(const std::string& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto cost = cost_of(file);
    if (!cost || !cost->too_much) return std::nullopt;
    return std::move(cost->header);
}

// The names in the folder, but those Camel passes over (beginning with a dot).
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> found;
    GDir* listed = g_dir_open(folder.c_str(), 0, nullptr);
    if (!listed) return found;
    while (const gchar* name = g_dir_read_name(listed))
        if (name[0] != '.') found.emplace_back(name);
    g_dir_close(listed);
    return found;
}

void entered_by_header(CamelStore* store, CamelFolder* folder) {
    static const GType maildir_list = g_type_from_name("CamelMaildirSummary");
    CamelFolderSummary* summary = camel_folder_get_folder_summary(folder);
    if (!summary || !maildir_list || !G_TYPE_CHECK_INSTANCE_TYPE(summary, maildir_list)) return;
    const auto entries = maildir();
    if (!entries) return;
    const std::string path = records::taken(entries->folder_path(store, camel_folder_get_full_name(folder)));
    if (path.empty()) return;
    // Camel builds again, whole, a message it lists whose name its index of words lacks: such a message is
    // named there, with no words.
    const auto index = words_index(summary, path);
    if (!index) return;
    const char separator = entries->flag_separator(summary);
    const std::string current = path + "/cur", fresh = path + "/new";
    // Entered as Camel enters a file it has not listed: its id is its name up to its flags, and its flags and
    // the time it came are read from its name where its header does not say when it came.
    const auto enter = [&](const std::string& name, const Header& header) {
        const Object<CamelMessageInfo> info{camel_folder_summary_info_new_from_headers(summary, header.get())};
        if (!info) return;
        const std::string given = text_of(camel_message_info_get_uid(info.get()));
        const std::string id = name.substr(0, name.find(separator));
        camel_message_info_set_uid(info.get(), id.c_str());
        if (camel_message_info_get_date_received(info.get()) == std::strtol(given.c_str(), nullptr, 10))
            camel_message_info_set_date_received(info.get(), std::strtol(id.c_str(), nullptr, 10));
        entries->flags_from_name(info.get(), name.c_str());
        g_object_set(info.get(), "filename", name.c_str(), nullptr);
        camel_folder_summary_add(summary, info.get(), FALSE);
        if (*index)
            if (CamelIndexName* named = camel_index_add_name(*index, id.c_str())) {
                camel_index_write_name(*index, named);
                g_object_unref(named);
            }
    };
    for (const std::string& name : names_in(current)) {
        if (camel_folder_summary_check_uid(summary, name.substr(0, name.find(separator)).c_str())) continue;
        if (const auto header = too_costly(current + "/" + name)) enter(name, *header);
    }
    // A new message is moved among the current ones as Camel moves it, keeping its name up to its flags, or
    // taking a new one where that names a message listed already.
    for (const std::string& name : names_in(fresh)) {
        const auto header = too_costly(fresh + "/" + name);
        if (!header) continue;
        std::string id = name.substr(0, name.rfind(separator));
        if (camel_folder_summary_check_uid(summary, id.c_str()))
            id = records::taken(camel_folder_summary_next_uid_string(summary));
        const std::string moved = id + separator + "2,";
        if (::rename((fresh + "/" + name).c_str(), (current + "/" + moved).c_str()) == 0) enter(moved, *header);
    }
}

// A message made of the header alone.
Object<CamelMimeMessage> headed(const CamelNameValueArray* header) {
    Object<CamelMimeMessage> message{camel_mime_message_new()};
    for (guint at = 0; header && at < camel_name_value_array_get_length(header); ++at) {
        const gchar* name = nullptr;
        const gchar* value = nullptr;
        if (camel_name_value_array_get(header, at, &name, &value) && name && value)
            camel_medium_add_header(CAMEL_MEDIUM(message.get()), name, value);
    }
    return message;
}

// A message as it is read: built whole, or made of its header alone where building it would cost more than a
// message may; none when it is not there.
struct Read {
    Object<CamelMimeMessage> message;
    bool header_only = false;
};

std::expected<Read, std::string> whole(CamelFolder* folder, std::string_view id) {
    if (!info_of(folder, id)) return Read{};
    const std::string uid(id);
    auto file = raw_file(folder, uid);
    if (!file) return std::unexpected(std::move(file.error()));
    if (*file)
        if (auto cost = cost_of(**file); cost && cost->too_much)
            return Read{.message = headed(cost->header.get()), .header_only = true};
    GError* error = nullptr;
    CamelMimeMessage* message =
        camel_folder_get_message_sync(folder, uid.c_str(), records::cancellable(), &error);
    if (!message) return failed<Read>(error, kNoMessage);
    return Read{.message = Object<CamelMimeMessage>{message}};
}

std::expected<void, std::string> synced(CamelFolder* folder, bool expunge) {
    GError* error = nullptr;
    if (!camel_folder_synchronize_sync(folder, expunge, records::cancellable(), &error))
        return failed(error, "The mailbox did not keep the change.");
    return {};
}

// The ids of the mailbox's messages.
std::set<std::string> ids_in(CamelFolder* folder) {
    std::set<std::string> ids;
    GPtrArray* uids = camel_folder_get_uids(folder);
    for (guint at = 0; uids && at < uids->len; ++at)
        ids.emplace(static_cast<const char*>(uids->pdata[at]));
    if (uids) camel_folder_free_uids(folder, uids);
    return ids;
}

// Whether the mailbox holds a message marked deleted, which the member's mail app shows in its trash and an
// expunge would take for good.
bool holds_deleted(CamelFolder* folder) {
    for (const std::string& id : ids_in(folder)) {
        const Object<CamelMessageInfo> info{camel_folder_get_message_info(folder, id.c_str())};
        if (info && (camel_message_info_get_flags(info.get()) & CAMEL_MESSAGE_DELETED)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Writing

// The store's words for a file attached, {} its name.
std::string said_of(std::string_view words, std::string_view name) {
    std::string text(words);
    return text.replace(text.find("{}"), 2, name);
}

// The whole of the file open at `fd`, read from its start through that descriptor; nothing past `most` bytes
// (the file grew there, or was that large).
std::expected<std::string, int> whole_file(int fd, std::size_t most) {
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) <= most)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(errno);
        if (got == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(got) > most) return std::unexpected(EFBIG);
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

std::expected<Object<CamelMimePart>, std::string> file_part(const MailStore::File& file) {
    // Camel takes a part's content with its size as a gint: a larger file would go out cut short.
    auto bytes = whole_file(file.fd, static_cast<std::size_t>(G_MAXINT));
    if (!bytes && bytes.error() == EFBIG) return std::unexpected(said_of(kTooLarge, file.name));
    if (!bytes) return std::unexpected(said_of(kUnreadable, file.name));
    const gio::Text guessed{g_content_type_guess(
        file.name.c_str(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr)};
    const gio::Text type{guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr};
    Object<CamelMimePart> part{camel_mime_part_new()};
    camel_mime_part_set_content(part.get(), bytes->data(), static_cast<gint>(bytes->size()),
                                type ? type.get() : "application/octet-stream");
    camel_mime_part_set_filename(part.get(), file.name.c_str());
    camel_mime_part_set_disposition(part.get(), "attachment");
    camel_mime_part_set_encoding(part.get(), CAMEL_TRANSFER_ENCODING_BASE64);
    return part;
}

// The message the draft says, as it goes out (without its blind copies' header) or is kept.
std::expected<Object<CamelMimeMessage>, std::string> built(Call& call, const Draft& draft) {
    Object<CamelMimeMessage> message{camel_mime_message_new()};
    camel_mime_message_set_from(message.get(), addresses_of({draft.from}).get());
    camel_mime_message_set_recipients(message.get(), CAMEL_RECIPIENT_TYPE_TO, addresses_of(draft.to).get());
    if (!draft.cc.empty())
        camel_mime_message_set_recipients(message.get(), CAMEL_RECIPIENT_TYPE_CC,
                                          addresses_of(draft.cc).get());
    camel_mime_message_set_subject(message.get(), draft.subject.c_str());
    camel_mime_message_set_date(message.get(), CAMEL_MESSAGE_DATE_CURRENT, 0);
    camel_mime_message_set_message_id(message.get(), nullptr);

    if (draft.answers) {
        auto folder = call.folder(draft.answers->mailbox);
        if (!folder) return std::unexpected(std::move(folder.error()));
        auto original = whole(*folder, draft.answers->id);
        if (!original) return std::unexpected(std::move(original.error()));
        if (!original->message) return refused<Object<CamelMimeMessage>>(kNoMessage);
        if (const char* id = camel_mime_message_get_message_id(original->message.get())) {
            const std::string written = "<" + one_line(id) + ">";
            std::string references =
                one_line(camel_medium_get_header(CAMEL_MEDIUM(original->message.get()), "References"));
            references += (references.empty() ? "" : " ") + written;
            camel_medium_set_header(CAMEL_MEDIUM(message.get()), "In-Reply-To", written.c_str());
            camel_medium_set_header(CAMEL_MEDIUM(message.get()), "References", references.c_str());
        }
    }

    std::vector<Object<CamelMimePart>> parts;
    for (const auto& file : draft.files) {
        auto part = file_part(file);
        if (!part) return std::unexpected(std::move(part.error()));
        parts.push_back(std::move(*part));
    }
    if (draft.forwards) {
        auto folder = call.folder(draft.forwards->mailbox);
        if (!folder) return std::unexpected(std::move(folder.error()));
        auto original = whole(*folder, draft.forwards->id);
        if (!original) return std::unexpected(std::move(original.error()));
        if (!original->message) return refused<Object<CamelMimeMessage>>(kNoMessage);
        if (original->header_only) return refused<Object<CamelMimeMessage>>(kNotPassedOn);
        // A copy the member kept of what they sent names its blind copies, whom nobody it is passed on to
        // may see, as the message that went out did not show them.
        for (const char* blind : {"Bcc", "Resent-Bcc"})
            camel_medium_remove_header(CAMEL_MEDIUM(original->message.get()), blind);
        Object<CamelMimePart> part{camel_mime_part_new()};
        camel_medium_set_content(CAMEL_MEDIUM(part.get()), CAMEL_DATA_WRAPPER(original->message.get()));
        camel_mime_part_set_content_type(part.get(), "message/rfc822");
        camel_mime_part_set_disposition(part.get(), "inline");
        parts.insert(parts.begin(), std::move(part));
    }

    constexpr const char* kText = "text/plain; charset=utf-8";
    if (parts.empty()) {
        camel_mime_part_set_content(CAMEL_MIME_PART(message.get()), draft.text.data(),
                                    static_cast<gint>(draft.text.size()), kText);
    } else {
        const Object<CamelMultipart> mixed{camel_multipart_new()};
        camel_data_wrapper_set_mime_type(CAMEL_DATA_WRAPPER(mixed.get()), "multipart/mixed");
        camel_multipart_set_boundary(mixed.get(), nullptr);
        const Object<CamelMimePart> text{camel_mime_part_new()};
        camel_mime_part_set_content(text.get(), draft.text.data(), static_cast<gint>(draft.text.size()),
                                    kText);
        camel_multipart_add_part(mixed.get(), text.get());
        for (const auto& part : parts)
            camel_multipart_add_part(mixed.get(), part.get());
        camel_medium_set_content(CAMEL_MEDIUM(message.get()), CAMEL_DATA_WRAPPER(mixed.get()));
    }
    camel_mime_message_set_best_encoding(message.get(), CAMEL_BESTENC_GET_ENCODING, CAMEL_BESTENC_8BIT);
    return message;
}

// The blind copies' header, which only a copy kept here carries: the draft kept, or the message once it went
// out.
void add_blind_copies(CamelMimeMessage* message, const Draft& draft) {
    if (!draft.bcc.empty())
        camel_mime_message_set_recipients(message, CAMEL_RECIPIENT_TYPE_BCC, addresses_of(draft.bcc).get());
}

// The message appended to the mailbox with the marks given.
std::expected<void, std::string> appended(CamelFolder* folder, CamelMimeMessage* message, guint32 flags) {
    const Object<CamelMessageInfo> info{camel_message_info_new(nullptr)};
    camel_message_info_set_flags(info.get(), flags, flags);
    GError* error = nullptr;
    if (!camel_folder_append_message_sync(folder, message, info.get(), nullptr, records::cancellable(),
                                          &error))
        return failed(error, "The mailbox did not take it.");
    return synced(folder, false);
}

// ---------------------------------------------------------------------------------------------------------
// The store

class CamelMailStore final : public MailStore {
public:
    bool present() override { return true; }

    std::expected<std::vector<Account>, std::string> accounts() override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return reached<std::vector<Account>>(call.error(), std::vector<Account>{});
        return (*call)->accounts();
    }

    std::expected<std::vector<Mailbox>, std::string> mailboxes() override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return reached<std::vector<Mailbox>>(call.error(), std::vector<Mailbox>{});
        Call& here = **call;
        std::vector<Mailbox> found;
        std::optional<std::string> why;
        bool read = false;
        for (const Account& account : here.accounts()) {
            auto listed = mailboxes_of(here, account);
            if (!listed) {
                why = std::move(listed.error());
                continue;
            }
            read = true;
            found.insert(found.end(), listed->begin(), listed->end());
        }
        if (!read && why) return std::unexpected(std::move(*why));
        return found;
    }

    std::expected<std::vector<std::vector<Message>>, std::string> messages(
        const std::vector<Mailbox>& mailboxes, base::WallTime since, base::WallTime until) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        std::vector<std::vector<Message>> found(mailboxes.size());
        for (std::size_t at = 0; at < mailboxes.size(); ++at) {
            auto folder = (*call)->folder(mailboxes[at]);
            if (!folder) continue;
            GError* error = nullptr;
            if (!camel_folder_refresh_info_sync(*folder, records::cancellable(), &error)) {
                // Given up at the call's deadline, the rest would be given up too.
                if (records::cancelled(error))
                    return failed<std::vector<std::vector<Message>>>(error, kMailLate);
                g_clear_error(&error);
                continue;
            }
            for (const std::string& id : ids_in(*folder)) {
                const Object<CamelMessageInfo> info = info_of(*folder, id);
                if (!info) continue;
                Message message = listed_message(info.get());
                if (message.received && since < *message.received && *message.received < until)
                    found[at].push_back(std::move(message));
            }
        }
        return found;
    }

    std::expected<std::optional<Message>, std::string> message(const Mailbox& mailbox,
                                                               std::string_view id) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        auto folder = (*call)->folder(mailbox);
        if (!folder) return std::unexpected(std::move(folder.error()));
        const Object<CamelMessageInfo> info = info_of(*folder, id);
        if (!info) return std::nullopt;
        auto mime = whole(*folder, id);
        if (!mime) return std::unexpected(std::move(mime.error()));
        if (!mime->message) return std::nullopt;
        CamelMimeMessage* held = mime->message.get();
        Message message = listed_message(info.get());
        if (const char* subject = camel_mime_message_get_subject(held)) message.subject = valid(subject);
        message.from = people_of(camel_mime_message_get_from(held));
        message.to = people_of(camel_mime_message_get_recipients(held, CAMEL_RECIPIENT_TYPE_TO));
        message.cc = people_of(camel_mime_message_get_recipients(held, CAMEL_RECIPIENT_TYPE_CC));
        message.reply_to = people_of(camel_mime_message_get_reply_to(held));
        message.message_id = one_line(camel_mime_message_get_message_id(held));
        message.references = one_line(camel_medium_get_header(CAMEL_MEDIUM(held), "References"));
        message.header_only = mime->header_only;
        if (message.header_only) return message;
        Walked walked;
        walk(CAMEL_MIME_PART(held), walked);
        message.text = std::move(walked.text);
        for (CamelMimePart* part : walked.files) {
            CamelDataWrapper* content = camel_medium_get_content(CAMEL_MEDIUM(part));
            const gsize size = content ? camel_data_wrapper_calculate_decoded_size_sync(
                                             content, records::cancellable(), nullptr)
                                       : 0;
            message.attachments.push_back(
                {.name = file_name(part), .size = size == static_cast<gsize>(-1) ? 0 : size});
        }
        return message;
    }

    std::expected<std::string, std::string> attachment(const Mailbox& mailbox, std::string_view id,
                                                       std::size_t index) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        auto folder = (*call)->folder(mailbox);
        if (!folder) return std::unexpected(std::move(folder.error()));
        auto mime = whole(*folder, id);
        if (!mime) return std::unexpected(std::move(mime.error()));
        if (!mime->message) return refused<std::string>(kNoMessage);
        if (mime->header_only) return refused<std::string>(kNoAttachment);
        Walked walked;
        walk(CAMEL_MIME_PART(mime->message.get()), walked);
        if (index >= walked.files.size()) return refused<std::string>(kNoAttachment);
        return decoded(walked.files[index], false);
    }

    std::expected<void, std::string> mark(const Mailbox& mailbox, std::string_view id,
                                          std::optional<bool> read, std::optional<bool> flagged) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        auto folder = (*call)->folder(mailbox);
        if (!folder) return std::unexpected(std::move(folder.error()));
        if (!info_of(*folder, id)) return refused(kNoMessage);
        guint32 mask = 0, set = 0;
        if (read) {
            mask |= CAMEL_MESSAGE_SEEN;
            if (*read) set |= CAMEL_MESSAGE_SEEN;
        }
        if (flagged) {
            mask |= CAMEL_MESSAGE_FLAGGED;
            if (*flagged) set |= CAMEL_MESSAGE_FLAGGED;
        }
        if (mask == 0) return {};
        camel_folder_set_message_flags(*folder, std::string(id).c_str(), mask, set);
        return synced(*folder, false);
    }

    std::expected<std::optional<std::string>, std::string> move(const Mailbox& from, std::string_view id,
                                                                const Mailbox& to) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        auto here = (*call)->folder(from);
        if (!here) return std::unexpected(std::move(here.error()));
        auto there = (*call)->folder(to);
        if (!there) return std::unexpected(std::move(there.error()));
        const Object<CamelMessageInfo> info = info_of(*here, id);
        if (!info) return refused<std::optional<std::string>>(kNoMessage);
        if (*here == *there) return std::string(id);
        const std::uint64_t key = camel_message_info_get_message_id(info.get());
        // What the member marked deleted stays theirs to take back: an expunge would take it for good.
        const bool keep_deleted = holds_deleted(*here);
        camel_folder_refresh_info_sync(*there, records::cancellable(), nullptr);
        const std::set<std::string> before = ids_in(*there);

        const std::string uid(id);
        GPtrArray* uids = g_ptr_array_new();
        g_ptr_array_add(uids, const_cast<char*>(uid.c_str()));
        GPtrArray* given = nullptr;
        GError* error = nullptr;
        const bool moved = camel_folder_transfer_messages_to_sync(*here, uids, *there, TRUE, &given,
                                                                  records::cancellable(), &error);
        g_ptr_array_unref(uids);
        std::optional<std::string> named;
        if (given) {
            if (given->len > 0 && given->pdata[0] && *static_cast<const char*>(given->pdata[0]))
                named = static_cast<const char*>(given->pdata[0]);
            g_ptr_array_unref(given);
        }
        if (!moved) return failed<std::optional<std::string>>(error, "It could not be moved.");
        if (auto kept = synced(*here, !keep_deleted); !kept) return std::unexpected(std::move(kept.error()));
        if (auto kept = synced(*there, false); !kept) return std::unexpected(std::move(kept.error()));
        if (named) return named;
        // Which one is new there: the one message that came, else the one that came of this message.
        camel_folder_refresh_info_sync(*there, records::cancellable(), nullptr);
        std::vector<std::string> came;
        for (const std::string& one : ids_in(*there))
            if (!before.contains(one)) came.push_back(one);
        if (came.size() == 1) return came.front();
        for (const std::string& one : came) {
            const Object<CamelMessageInfo> its{camel_folder_get_message_info(*there, one.c_str())};
            if (key != 0 && its && camel_message_info_get_message_id(its.get()) == key) return one;
        }
        if (ids_in(*there).contains(uid)) return uid;
        return std::nullopt;
    }

    std::expected<Mailbox, std::string> make_mailbox(const Account& account, std::string_view name) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        auto store = (*call)->store(account.id);
        if (!store) return std::unexpected(std::move(store.error()));
        GError* error = nullptr;
        CamelFolderInfo* made = camel_store_create_folder_sync(*store, nullptr, std::string(name).c_str(),
                                                               records::cancellable(), &error);
        if (!made) return failed<Mailbox>(error, "The mailbox could not be made.");
        Mailbox mailbox{.account = account.id,
                        .id = text_of(made->full_name),
                        .path = {valid(text_of(made->display_name))},
                        .role = role_of(made->flags),
                        .unread = 0};
        camel_folder_info_free(made);
        if (mailbox.path.front().empty()) mailbox.path.front() = std::string(name);
        return mailbox;
    }

    std::expected<void, std::string> send(const Draft& draft) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        Call& here = **call;
        const Object<ESource> account = here.source(draft.account);
        if (!account) return refused(kNoAccount);
        const Object<ESource> identity = here.identity_of(account.get());
        if (!identity || !e_source_has_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_SUBMISSION))
            return refused(kNoWayOut);
        auto* submission = static_cast<ESourceMailSubmission*>(
            e_source_get_extension(identity.get(), E_SOURCE_EXTENSION_MAIL_SUBMISSION));
        auto way = here.transport(records::taken(e_source_mail_submission_dup_transport_uid(submission)));
        if (!way) return std::unexpected(std::move(way.error()));
        auto message = built(here, draft);
        if (!message) return std::unexpected(std::move(message.error()));

        std::vector<Person> everyone = draft.to;
        everyone.insert(everyone.end(), draft.cc.begin(), draft.cc.end());
        everyone.insert(everyone.end(), draft.bcc.begin(), draft.bcc.end());
        const auto from = addresses_of({draft.from});
        const auto recipients = addresses_of(everyone);
        gboolean kept_there = FALSE;
        GError* error = nullptr;
        if (!camel_transport_send_to_sync(CAMEL_TRANSPORT(*way), message->get(), CAMEL_ADDRESS(from.get()),
                                          CAMEL_ADDRESS(recipients.get()), &kept_there,
                                          records::cancellable(), &error))
            return failed(error, "It was not sent.");

        // It has gone: what follows only keeps track of it, and failing there does not unsend it.
        if (draft.answers)
            if (auto folder = here.folder(draft.answers->mailbox)) {
                camel_folder_set_message_flags(*folder, draft.answers->id.c_str(), CAMEL_MESSAGE_ANSWERED,
                                               CAMEL_MESSAGE_ANSWERED);
                (void)synced(*folder, false);
            }
        const Kept kept = kept_by(here, account.get());
        if (kept.sent && !kept_there) {
            add_blind_copies(message->get(), draft);
            if (auto sent = here.addressed(*kept.sent))
                (void)appended(*sent, message->get(), CAMEL_MESSAGE_SEEN);
        }
        return {};
    }

    std::expected<void, std::string> keep(const Draft& draft) override {
        const Turn turn;
        if (!turn.taken()) return std::unexpected(std::string(kMailLate));
        auto call = Call::open(turn);
        if (!call) return std::unexpected(records::unreached(call.error(), kMissing));
        Call& here = **call;
        const Object<ESource> account = here.source(draft.account);
        if (!account) return refused(kNoAccount);
        auto message = built(here, draft);
        if (!message) return std::unexpected(std::move(message.error()));
        add_blind_copies(message->get(), draft);
        // The member's mail app takes the draft up again from the account it was written in.
        if (const Object<ESource> identity = here.identity_of(account.get()))
            camel_medium_set_header(CAMEL_MEDIUM(message->get()), "X-Evolution-Identity",
                                    e_source_get_uid(identity.get()));
        const Kept kept = kept_by(here, account.get());
        auto drafts = here.addressed(kept.drafts.value_or(std::string(kLocalDrafts)));
        if (!drafts) return std::unexpected(std::move(drafts.error()));
        return appended(*drafts, message->get(), CAMEL_MESSAGE_DRAFT | CAMEL_MESSAGE_SEEN);
    }

private:
    // Without a store to reach there is nothing of the kind; a store that cannot be reached says why.
    template <class T>
    static std::expected<T, std::string> reached(const std::optional<std::string>& why, T none) {
        if (why) return std::unexpected(*why);
        return none;
    }

    static std::expected<std::vector<Mailbox>, std::string> mailboxes_of(Call& call, const Account& account) {
        auto store = call.store(account.id);
        if (!store) return std::unexpected(std::move(store.error()));
        Roles roles;
        GError* error = nullptr;
        if (CamelFolder* inbox = Call::listed(*store, &error, [&] {
                return camel_store_get_inbox_folder_sync(*store, records::cancellable(), &error);
            })) {
            roles.inbox = text_of(camel_folder_get_full_name(inbox));
            g_object_unref(inbox);
        } else {
            g_clear_error(&error);
        }
        roles.trash = trash_setting(*store).value_or("");
        if (const Object<ESource> source = call.source(account.id)) {
            const Kept kept = kept_by(call, source.get());
            if (kept.sent) roles.sent = folder_address(*kept.sent);
            if (kept.drafts) roles.drafts = folder_address(*kept.drafts);
        }
        CamelFolderInfo* info = camel_store_get_folder_info_sync(
            *store, nullptr,
            static_cast<CamelStoreGetFolderInfoFlags>(CAMEL_STORE_FOLDER_INFO_RECURSIVE |
                                                      CAMEL_STORE_FOLDER_INFO_SUBSCRIBED),
            records::cancellable(), &error);
        if (!info && error) return failed<std::vector<Mailbox>>(error, "Its mailboxes could not be listed.");
        std::vector<Mailbox> found;
        listed_into(found, info, account.id, {}, roles);
        if (info) camel_folder_info_free(info);
        return found;
    }
};

}  // namespace
}  // namespace mac

extern "C" mac::MailStore* wenlox_records_mail_store() {
    return new mac::CamelMailStore();
}
