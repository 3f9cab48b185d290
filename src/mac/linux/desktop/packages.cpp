// The system's package manager through PackageKit on the system bus (Debian's APT behind it): each question
// or change is one transaction of its own, whose answers come as the transaction's signals, heard on a main
// context of the asking thread's own until the transaction says it finished or the caller's limit passes
// (when it is cancelled). A change is asked for as interactive, so that the system asks the member for its
// own authentication (polkit), and an install takes only trusted packages: those of the repositories whose
// signatures the system checks.
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mac/linux/desktop/bus.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/gio.hpp"
#include "mac/packages.hpp"

namespace mac {
namespace {

using desktop::Bus;
using namespace std::chrono_literals;

constexpr const char* kPackageKit = "org.freedesktop.PackageKit";
constexpr const char* kPackageKitPath = "/org/freedesktop/PackageKit";
constexpr const char* kTransaction = "org.freedesktop.PackageKit.Transaction";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// PackageKit's filters and flags are bit fields of its enumerations' values.
constexpr guint64 bit(int value) {
    return guint64{1} << value;
}
constexpr guint64 kInstalled = bit(2);
constexpr guint64 kNewest = bit(16);
constexpr guint64 kThisArch = bit(18);
constexpr guint64 kNotSource = bit(21);
constexpr guint64 kOnlyTrusted = bit(1);
constexpr guint64 kSimulate = bit(2);
constexpr guint64 kNoFlags = 0;
// What a package is, as a Package signal says it; and how a transaction ended.
constexpr guint32 kInfoInstalled = 1;
// What a simulated change says it would do to a package: remove it (or make it obsolete) ...
constexpr guint32 kInfoGoing[] = {13, 15};
// ... or install, update, reinstall or downgrade it.
constexpr guint32 kInfoChanging[] = {11, 12, 19, 20};
constexpr guint32 kExitSuccess = 1;
// The error PackageKit gives a name that no package has.
constexpr guint32 kPackageNotFound = 8;
// The mark of a package installed because it was asked for.
constexpr std::string_view kChosen = "manual";

// A call's own limit: the service answers a call at once and works after it, except when the system bus has
// to start it first.
constexpr auto kCallLimit = 25s;

// What a transaction said.
struct Heard {
    struct Listed {
        guint32 info = 0;
        std::string id;
        std::string summary;
    };
    std::vector<Listed> packages;
    std::optional<std::string> summary;
    std::optional<std::string> homepage;
    std::optional<std::pair<guint32, std::string>> error;
    std::optional<guint32> exit;
};

std::string text_of(GVariant* dictionary, const char* key) {
    gio::Variant value{g_variant_lookup_value(dictionary, key, G_VARIANT_TYPE_STRING)};
    return value ? g_variant_get_string(value.get(), nullptr) : std::string{};
}

void heard(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* values,
           gpointer data) {
    auto& said = *static_cast<Heard*>(data);
    const std::string_view name = signal;
    if (name == "Package" && g_variant_is_of_type(values, G_VARIANT_TYPE("(uss)"))) {
        guint32 info = 0;
        const gchar* id = nullptr;
        const gchar* summary = nullptr;
        g_variant_get(values, "(u&s&s)", &info, &id, &summary);
        said.packages.push_back({info, id, summary});
    } else if (name == "Packages" && g_variant_is_of_type(values, G_VARIANT_TYPE("(a(uss))"))) {
        GVariantIter* list = nullptr;
        g_variant_get(values, "(a(uss))", &list);
        guint32 info = 0;
        const gchar* id = nullptr;
        const gchar* summary = nullptr;
        while (g_variant_iter_loop(list, "(u&s&s)", &info, &id, &summary))
            said.packages.push_back({info, id, summary});
        g_variant_iter_free(list);
    } else if (name == "Details" && g_variant_is_of_type(values, G_VARIANT_TYPE("(a{sv})"))) {
        gio::Variant details{g_variant_get_child_value(values, 0)};
        said.summary = text_of(details.get(), "summary");
        said.homepage = text_of(details.get(), "url");
    } else if (name == "ErrorCode" && g_variant_is_of_type(values, G_VARIANT_TYPE("(us)"))) {
        guint32 code = 0;
        const gchar* details = nullptr;
        g_variant_get(values, "(u&s)", &code, &details);
        said.error = std::pair{code, std::string{details}};
    } else if (name == "Finished" && g_variant_is_of_type(values, G_VARIANT_TYPE("(uu)"))) {
        guint32 exit = 0;
        guint32 runtime = 0;
        g_variant_get(values, "(uu)", &exit, &runtime);
        said.exit = exit;
    }
}

// The part of a package's id ("name;version;processor;data") at `index`: its name, its version, …
std::string part_of(std::string_view id, std::size_t index) {
    for (std::size_t at = 0; at < index; ++at) {
        const std::size_t next = id.find(';');
        if (next == std::string_view::npos) return {};
        id.remove_prefix(next + 1);
    }
    return std::string{id.substr(0, id.find(';'))};
}

// Whether an installed package was asked for rather than pulled in by another: APT's backend opens the data
// of an installed package's id with "manual:" or "auto:" (then its origin).
bool chosen(std::string_view id) {
    const std::string data = part_of(id, 3);
    return data == kChosen || data.starts_with(std::string{kChosen} + ":");
}

// An installed package as a listing names it (its details not read).
Package listed_package(const Heard::Listed& listed) {
    return Package{.id = listed.id,
                   .name = part_of(listed.id, 0),
                   .version = part_of(listed.id, 1),
                   .summary = listed.summary,
                   .homepage = {},
                   .installed = true,
                   .chosen = chosen(listed.id)};
}

class PackageKit final : public Packages {
public:
    bool present() override {
        // Running now, or started by the system bus when first asked.
        const auto owned = desktop::call(bus_, kBus, kBusPath, kBus, "NameHasOwner",
                                         g_variant_new("(s)", kPackageKit), G_VARIANT_TYPE("(b)"));
        if (!owned) return false;
        gboolean has = FALSE;
        g_variant_get(owned.get(), "(b)", &has);
        if (has) return true;
        const auto startable = desktop::call(bus_, kBus, kBusPath, kBus, "ListActivatableNames", nullptr,
                                             G_VARIANT_TYPE("(as)"));
        if (!startable) return false;
        GVariantIter* names = nullptr;
        g_variant_get(startable.get(), "(as)", &names);
        const gchar* name = nullptr;
        bool listed = false;
        while (g_variant_iter_loop(names, "&s", &name))
            listed = listed || std::string_view{name} == kPackageKit;
        g_variant_iter_free(names);
        return listed;
    }

    std::expected<std::optional<Package>, std::string> find(std::string_view name, bool installed_only,
                                                            std::chrono::milliseconds limit) override {
        const auto until = std::chrono::steady_clock::now() + limit;
        const std::string wanted{name};
        const guint64 filter = installed_only ? kInstalled | kNotSource : kNewest | kThisArch | kNotSource;
        const gchar* names[] = {wanted.c_str(), nullptr};
        auto resolved = transaction("Resolve", g_variant_new("(t^as)", filter, names), until, false);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        if (resolved->error && resolved->error->first == kPackageNotFound) return std::nullopt;
        if (const auto failed = failure(*resolved)) return std::unexpected(*failed);
        const auto match = std::ranges::find_if(
            resolved->packages, [&](const Heard::Listed& listed) { return part_of(listed.id, 0) == wanted; });
        if (match == resolved->packages.end()) return std::nullopt;

        const bool installed = match->info == kInfoInstalled;
        Package package{.id = match->id,
                        .name = wanted,
                        .version = part_of(match->id, 1),
                        .summary = match->summary,
                        .homepage = {},
                        .installed = installed,
                        .chosen = installed && chosen(match->id)};
        const gchar* ids[] = {package.id.c_str(), nullptr};
        auto details = transaction("GetDetails", g_variant_new("(^as)", ids), until, false);
        if (!details) return std::unexpected(std::move(details.error()));
        if (const auto failed = failure(*details)) return std::unexpected(*failed);
        if (details->summary && !details->summary->empty()) package.summary = *details->summary;
        if (details->homepage) package.homepage = *details->homepage;
        return package;
    }

    std::expected<std::vector<Package>, std::string> installed(std::chrono::milliseconds limit) override {
        const auto until = std::chrono::steady_clock::now() + limit;
        auto listed = transaction("GetPackages", g_variant_new("(t)", kInstalled | kNotSource), until, false);
        if (!listed) return std::unexpected(std::move(listed.error()));
        if (const auto failed = failure(*listed)) return std::unexpected(*failed);
        std::vector<Package> packages;
        std::set<std::string, std::less<>> seen;
        for (const auto& each : listed->packages) {
            Package package = listed_package(each);
            if (!package.name.empty() && seen.insert(package.name).second)
                packages.push_back(std::move(package));
        }
        return packages;
    }

    std::expected<void, std::string> install(std::string_view id, std::chrono::milliseconds limit) override {
        const std::string package{id};
        const gchar* ids[] = {package.c_str(), nullptr};
        return changed(transaction("InstallPackages", g_variant_new("(t^as)", kOnlyTrusted, ids),
                                   std::chrono::steady_clock::now() + limit, true));
    }

    std::expected<Removal, std::string> removal(const std::vector<std::string>& ids,
                                                std::chrono::milliseconds limit) override {
        const auto listed = list_of(ids);
        // Everything that depends on them goes too, so that what the manager would take is all said, whether
        // or not it heeds a removal that asks otherwise. A simulation asks nobody's authentication.
        auto said =
            transaction("RemovePackages", g_variant_new("(t^asbb)", kSimulate, listed.data(), TRUE, FALSE),
                        std::chrono::steady_clock::now() + limit, false);
        if (!said) return std::unexpected(std::move(said.error()));
        if (const auto failed = failure(*said)) return std::unexpected(*failed);
        Removal removal;
        for (const auto& each : said->packages) {
            if (std::ranges::find(kInfoGoing, each.info) != std::end(kInfoGoing))
                removal.going.push_back(listed_package(each));
            else if (std::ranges::find(kInfoChanging, each.info) != std::end(kInfoChanging))
                removal.otherwise.push_back(each.id);
        }
        return removal;
    }

    std::expected<void, std::string> remove(const std::vector<std::string>& ids,
                                            std::chrono::milliseconds limit) override {
        const auto listed = list_of(ids);
        // What depends on them stays, and so does what was installed along with them.
        return changed(transaction("RemovePackages",
                                   g_variant_new("(t^asbb)", kNoFlags, listed.data(), FALSE, FALSE),
                                   std::chrono::steady_clock::now() + limit, true));
    }

private:
    // The texts as a list GVariant takes, ended by a null; valid while `texts` lives.
    static std::vector<const gchar*> list_of(const std::vector<std::string>& texts) {
        std::vector<const gchar*> listed;
        for (const auto& text : texts)
            listed.push_back(text.c_str());
        listed.push_back(nullptr);
        return listed;
    }

    // Why a transaction that finished did not succeed: the manager's words, else that it did not.
    static std::optional<std::string> failure(const Heard& said) {
        if (said.error) return said.error->second.empty() ? std::string{kDidNotSucceed} : said.error->second;
        if (said.exit != kExitSuccess) return std::string{kDidNotSucceed};
        return std::nullopt;
    }

    static std::expected<void, std::string> changed(std::expected<Heard, std::string> said) {
        if (!said) return std::unexpected(std::move(said.error()));
        if (const auto failed = failure(*said)) return std::unexpected(*failed);
        return {};
    }

    // Makes a transaction, hears its signals, calls `method` on it and waits until it finished or `until`
    // passed. The words when the manager could not be asked or did not finish in time.
    std::expected<Heard, std::string> transaction(const char* method, GVariant* arguments,
                                                  std::chrono::steady_clock::time_point until,
                                                  bool interactive) {
        const gio::Variant taken{g_variant_ref_sink(arguments)};
        const auto connection = bus_.get();
        if (!connection) return std::unexpected(std::string{kNoBus});
        const auto left = [&] {
            const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            return static_cast<gint>(std::clamp<std::chrono::milliseconds>(rest, 1ms, kCallLimit).count());
        };
        GError* raw = nullptr;
        const gio::Variant made{g_dbus_connection_call_sync(
            connection.get(), kPackageKit, kPackageKitPath, kPackageKit, "CreateTransaction", nullptr,
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, left(), nullptr, &raw)};
        if (!made) return std::unexpected(said_by(raw));
        const gchar* path = nullptr;
        g_variant_get(made.get(), "(&o)", &path);
        const std::string at{path};

        // The signals are heard on a context of this thread's own, while it waits below.
        GMainContext* context = desktop::own_context();
        Heard said;
        const guint subscription = g_dbus_connection_signal_subscribe(
            connection.get(), kPackageKit, kTransaction, nullptr, at.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &heard, &said, nullptr);
        const auto ended = [&] {
            g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
            desktop::let_go(context);
        };

        const gchar* hints[] = {interactive ? "interactive=true" : "interactive=false", "background=false",
                                nullptr};
        const auto ask = [&](const char* called, GVariant* with) {
            GError* failed = nullptr;
            const gio::Variant answered{
                g_dbus_connection_call_sync(connection.get(), kPackageKit, at.c_str(), kTransaction, called,
                                            with, nullptr, G_DBUS_CALL_FLAGS_NONE, left(), nullptr, &failed)};
            if (answered) return std::optional<std::string>{};
            return std::optional<std::string>{said_by(failed)};
        };
        (void)ask("SetHints", g_variant_new("(^as)", hints));
        if (auto refused = ask(method, taken.get())) {
            ended();
            return std::unexpected(std::move(*refused));
        }
        while (!said.exit && std::chrono::steady_clock::now() < until)
            desktop::turn(context, left());
        if (!said.exit) {
            (void)ask("Cancel", nullptr);
            ended();
            return std::unexpected(std::string{kTooLong});
        }
        ended();
        return said;
    }

    // A failed call's words, without the bus's name for the error.
    static std::string said_by(GError* raw) {
        const gio::Error error{raw};
        if (!error) return std::string{kNoAnswer};
        g_dbus_error_strip_remote_error(error.get());
        return error->message;
    }

    static constexpr std::string_view kNoBus = "the system bus cannot be reached";
    static constexpr std::string_view kNoAnswer = "the package manager did not answer";
    static constexpr std::string_view kTooLong = "the package manager did not finish in time";
    static constexpr std::string_view kDidNotSucceed = "the package manager did not finish it";

    Bus bus_{G_BUS_TYPE_SYSTEM};
};

}  // namespace
}  // namespace mac

extern "C" mac::Packages* wenlox_desktop_packages() {
    return new mac::PackageKit;
}
