#include "test-builds/finder_domains.hpp"

#include <algorithm>
#include <expected>
#include <utility>

#include "base/files.hpp"
#include "base/json.hpp"

namespace test_builds {
namespace {

using base::Json;
using Domain = mac::FileProvider::Domain;

constexpr std::string_view kUnreadable = "The domains file is not JSON.";
constexpr std::string_view kNotAnswering = "File Provider is not answering.";
constexpr std::string_view kUnwritable = "The domains file could not be written.";
constexpr std::string_view kNoManager = "There is no manager for the domain.";

bool flag(const Json& object, std::string_view key, bool otherwise) {
    auto at = object.find(key);
    return at == object.end() ? otherwise : base::json::as_bool(*at).value_or(otherwise);
}

std::expected<Json, std::string> load(const std::filesystem::path& file) {
    auto text = base::read_regular(file);
    if (!text) return Json::object();
    auto state = base::json::parse(*text);
    if (!state || !state->is_object()) return std::unexpected(std::string(kUnreadable));
    if (!flag(*state, "answers", true)) return std::unexpected(std::string(kNotAnswering));
    for (const char* list : {"domains", "signals"})
        if (!state->contains(list)) (*state)[list] = Json::array();
    return *std::move(state);
}

std::expected<void, std::string> save(const std::filesystem::path& file, const Json& state) {
    auto text = base::json::pretty(state);
    if (!text) return std::unexpected(text.error());
    auto written = base::write_beside(file, *text);
    if (written && base::put_in_place(*written, file)) return {};
    return std::unexpected(std::string(kUnwritable));
}

// Runs a change on the file's state and answers with how it went.
template <class Change>
void change(const std::filesystem::path& file, mac::FileProvider::Done<void>& done, Change&& what) {
    auto state = load(file);
    if (!state) return done(std::unexpected(state.error()));
    if (auto refused = what(*state); !refused) return done(std::unexpected(refused.error()));
    done(save(file, *state));
}

Json::iterator find(Json& state, std::string_view id) {
    auto& list = state["domains"];
    return std::find_if(list.begin(), list.end(),
                        [&](const Json& d) { return base::json::text_at(d, "id") == id; });
}

}  // namespace

void DomainsFile::domains(Done<std::vector<Domain>> done) {
    auto state = load(file_);
    if (!state) return done(std::unexpected(state.error()));
    std::vector<Domain> list;
    for (const Json& d : (*state)["domains"])
        list.push_back(
            {base::json::text_at(d, "id"), base::json::text_at(d, "name"), flag(d, "enabled", true)});
    done(std::move(list));
}

void DomainsFile::add(const std::string& id, const std::string& name, Done<void> done) {
    change(file_, done, [&](Json& state) -> std::expected<void, std::string> {
        if (auto refused = state.find("refuse"); refused != state.end() && refused->contains(id))
            return std::unexpected(base::json::text_at(*refused, id));
        Json domain = {
            {"id", id}, {"name", name}, {"enabled", true}, {"path", (file_.parent_path() / name).string()}};
        if (auto at = find(state, id); at != state["domains"].end())
            *at = std::move(domain);
        else
            state["domains"].push_back(std::move(domain));
        return {};
    });
}

void DomainsFile::remove(const Domain& domain, Done<void> done) {
    change(file_, done, [&](Json& state) -> std::expected<void, std::string> {
        auto& list = state["domains"];
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Json& d) { return base::json::text_at(d, "id") == domain.id; }),
                   list.end());
        return {};
    });
}

void DomainsFile::root_path(const Domain& domain, Done<std::string> done) {
    auto state = load(file_);
    if (!state) return done(std::unexpected(state.error()));
    auto at = find(*state, domain.id);
    if (at == (*state)["domains"].end()) return done(std::unexpected(std::string(kNoManager)));
    done(base::json::text_at(*at, "path"));
}

void DomainsFile::signal(const Domain& domain, Done<void> done) {
    change(file_, done, [&](Json& state) -> std::expected<void, std::string> {
        if (find(state, domain.id) == state["domains"].end()) return std::unexpected(std::string(kNoManager));
        state["signals"].push_back(domain.id);
        return {};
    });
}

}  // namespace test_builds
