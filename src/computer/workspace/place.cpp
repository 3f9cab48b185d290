#include "computer/workspace/place.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps.hpp"
#include "computer/apps/barred.hpp"
#include "computer/core/executor.hpp"
#include "computer/finder.hpp"
#include "computer/finder/mac.hpp"
#include "computer/platform/mac/kinds.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Documents their own apps save by rewriting the whole package, which a Finder place cannot carry back.
constexpr std::array<std::string_view, 3> kNeverFromThePlace = {"numbers", "pages", "key"};

bool kept_from_the_place(std::string_view kind) {
    return std::ranges::find(kNeverFromThePlace, kind) != kNeverFromThePlace.end() ||
           apps::acts_when_opened(kind);
}

// Whether the file is there, links followed.
bool there(const fs::path& local) {
    std::error_code failed;
    return fs::exists(local, failed);
}

}  // namespace

const base::http::Client& client() {
    static const base::http::Client entry{kEntryLimit};
    return entry;
}

std::expected<fs::path, acts::No> placed(const Pairing& pairing, finder::Finder& finder,
                                         std::string_view workspace, std::string_view path, const Map& map,
                                         base::Clock& clock) {
    const base::http::Request request{.url = pairing.api + std::string(kEntryPath),
                                      .query = {{"path", std::string(path)}},
                                      .bearer = pairing.token,
                                      .headers = {{std::string(kWorkspaceHeader), std::string(workspace)}}};
    const auto response = client().send(request);
    if (!response) return std::unexpected(acts::No(std::string(kEntryUnreachable)));
    if (response->status == 404)
        return std::unexpected(acts::No(acts::No::Code::shown, std::string(kNotInThePlace)));
    if (!response->success()) {
        const Refused refusal = refused(*response);
        return std::unexpected(acts::No(
            refusal.words ? *refusal.words : fmt::format(fmt::runtime(kEntryRefused), refusal.status)));
    }
    const auto answer = base::json::parse(response->body);
    if (!answer) return std::unexpected(acts::No(std::string(kUnreadable)));

    const std::string answered = base::json::text_at(*answer, "workspace");
    const auto root = finder::place_of(finder, answered);
    if (!root) return std::unexpected(acts::No(acts::No::Code::place, std::string(kNoLocation)));
    const auto local = map(*root, base::json::text_at(*answer, "path"));
    if (!local) return std::unexpected(acts::No(acts::No::Code::guarded, std::string(kNotThisKind)));

    // The location fetches the change now rather than when macOS next gets round to it; whether the tool
    // managed is seen in the wait below.
    (void)base::blocking().run([tool = finder.tool(), answered] { finder::mac::tell_now(tool, answered); });

    const auto deadline = clock.now() + kArrival;
    while (!there(*local) && clock.now() < deadline)
        clock.sleep_for(kLookEvery);
    if (there(*local)) return *local;
    return std::unexpected(acts::No(std::string(kNotYet)));
}

std::expected<fs::path, acts::No> local_of(const Pairing& pairing, finder::Finder& finder,
                                           std::string_view workspace, std::string_view path,
                                           base::Clock& clock) {
    return placed(pairing, finder, workspace, path, in_the_place, clock);
}

bool opens(std::string_view path) {
    if (!stays_in(path)) return false;
    if (kept_from_the_place(acts::kind_of(fs::path{path}))) return false;
    return !base::text::lossy(fs::path{path}.filename().native()).starts_with('_');
}

std::optional<fs::path> in_the_place(const fs::path& root, std::string_view path) {
    if (!opens(path)) return std::nullopt;
    return where_in_the_place(root, path);
}

bool in_place(const std::vector<std::string>& roles) {
    return std::ranges::find(roles, kEditor) != roles.end();
}

Json openers_for(std::string_view path) {
    Json listed = Json::array();
    const std::string kind = acts::kind_of(fs::path{path});
    if (kind.empty() || kept_from_the_place(kind)) return listed;
    for (const auto& opener : platform::mac::openers_of_kind(kind)) {
        Json entry = Json::object();
        entry["app"] = base::text::lossy(opener.app.native());
        entry["name"] = apps::app_name_of(opener.app);
        entry["in_place"] = in_place(opener.roles) && !apps::opens_a_copy(opener.app, kind);
        listed.push_back(std::move(entry));
    }
    return listed;
}

}  // namespace computer::workspace
