#include "wenloxShare/inbox.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "wenloxShare/host.hpp"

namespace wenloxShare {

namespace fs = std::filesystem;
using base::Json;

namespace {

constexpr std::string_view kWorkspaces = "workspaces.json";

std::optional<Json> object_in(const fs::path& file) {
    auto text = base::read_regular(file);
    if (!text) return std::nullopt;
    auto json = base::json::parse(*text);
    if (!json || !json->is_object()) return std::nullopt;
    return std::move(*json);
}

std::optional<std::string> text_of(const Json& object, std::string_view key) {
    const auto found = object.find(std::string(key));
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::string shareIdentifier() {
    std::string id = base::uuid4();
    std::ranges::transform(id, id.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

Inbox::Inbox() : base_(shareFolder()) {}

Inbox::Inbox(fs::path base) : base_(std::move(base)) {}

fs::path Inbox::incoming() const {
    return base_ / "in";
}

fs::path Inbox::answers() const {
    return base_ / "out";
}

std::optional<std::vector<Workspace>> Inbox::workspaces() const {
    const auto list = object_in(base_ / kWorkspaces);
    if (!list) return std::nullopt;
    const auto entries = list->find("workspaces");
    if (entries == list->end() || !entries->is_array()) return std::nullopt;
    if (!std::ranges::all_of(*entries, [](const Json& entry) { return entry.is_object(); }))
        return std::nullopt;
    std::vector<Workspace> found;
    for (const Json& entry : *entries) {
        auto id = text_of(entry, "id");
        auto name = text_of(entry, "name");
        if (!id || !name || id->empty() || name->empty()) continue;
        found.push_back({std::move(*id), std::move(*name)});
    }
    return found;
}

std::expected<fs::path, std::string> Inbox::stage(std::string_view id) const {
    const fs::path staged = incoming() / ("." + std::string(id) + ".part");
    // One level only: without `in` the desktop program has never prepared the folder.
    if (base::has_nul(staged.native()) || ::mkdir(staged.c_str(), 0777) != 0)
        return std::unexpected(base::error_text(base::has_nul(staged.native()) ? EINVAL : errno));
    return staged;
}

std::expected<void, std::string> Inbox::deliver(std::string_view id, const fs::path& staged,
                                                std::string_view workspace,
                                                const std::vector<std::string>& files) const {
    Json record = Json::object();
    record["workspace"] = std::string(workspace);
    record["files"] = files;
    const auto bytes = base::json::compact(record);
    if (!bytes) return std::unexpected(std::string(bytes.error()));
    if (auto written = base::replace_file(staged / kRecord, *bytes); !written)
        return std::unexpected(base::error_text(written.error().error));
    if (auto moved = base::rename_new(staged, incoming() / std::string(id)); !moved)
        return std::unexpected(base::error_text(moved.error()));
    return {};
}

std::optional<Answer> Inbox::answer(std::string_view id) const {
    const fs::path file = answers() / (std::string(id) + ".json");
    const auto said = object_in(file);
    if (!said) return std::nullopt;
    std::error_code ignored;
    fs::remove(file, ignored);

    Answer answer;
    if (const auto ok = said->find("ok"); ok != said->end() && ok->is_boolean()) answer.ok = ok->get<bool>();
    answer.workspace = text_of(*said, "workspace");
    if (const auto added = said->find("added");
        added != said->end() && added->is_array() &&
        std::ranges::all_of(*added, [](const Json& name) { return name.is_string(); }))
        for (const Json& name : *added)
            answer.added.push_back(name.get<std::string>());
    if (const auto refused = said->find("refused");
        refused != said->end() && refused->is_array() &&
        std::ranges::all_of(*refused, [](const Json& one) { return one.is_object(); }))
        for (const Json& one : *refused)
            if (auto why = text_of(one, "said")) answer.refused.push_back(std::move(*why));
    answer.signedOut = text_of(*said, "why") == "signed_out";
    answer.said = text_of(*said, "said");
    return answer;
}

}  // namespace wenloxShare
