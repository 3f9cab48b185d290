#include "desktop/resident.hpp"

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "base/home.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "computer/core/config.hpp"
#include "computer/core/switching.hpp"
#include "desktop/login.hpp"
#include "mac/presence.hpp"
#include "shell/app.hpp"
#include "shell/autostart.hpp"
#include "shell/paths.hpp"

namespace desktop::resident {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The keys of resident.json, in its order, with the note each stands for.
struct Key {
    std::string_view name;
    bool Notes::*note;
};
constexpr Key kKeys[] = {
    {"told_hidden", &Notes::told_hidden},
    {"offered_login", &Notes::offered_login},
    {"start_hidden_once", &Notes::start_hidden_once},
    {"icon_only", &Notes::icon_only},
};

}  // namespace

Notes read_notes(std::string_view text) {
    const auto read = base::json::parse(text);
    if (!read || !read->is_object()) return {};
    Notes notes;
    for (const Key& key : kKeys) {
        const Json* value = base::json::member(*read, key.name);
        if (!value) continue;
        const auto on = base::json::as_bool(*value);
        if (!on) return {};
        notes.*key.note = *on;
    }
    return notes;
}

std::string written(const Notes& notes) {
    Json object = Json::object();
    for (const Key& key : kKeys)
        object[std::string{key.name}] = notes.*key.note;
    // The writer fails only when memory runs out; the file is then written empty, which reads as all false.
    return base::json::pretty(object).value_or("");
}

Resident::Resident(fs::path path, Notes notes, bool hidden, bool reduce_motion, base::Clock& clock)
    : reduce_motion(reduce_motion), path_(std::move(path)), clock_(clock), notes_(notes) {
    if (hidden) hidden_at_ = clock_.now();
}

Notes Resident::notes() const {
    std::lock_guard hold{notes_mutex_};
    return notes_;
}

void Resident::note(const std::function<void(Notes&)>& change) {
    std::lock_guard one_writer{writing_};
    std::string bytes;
    {
        std::lock_guard hold{notes_mutex_};
        change(notes_);
        bytes = written(notes_);
    }
    if (path_.has_parent_path()) (void)base::make_private_folder(path_.parent_path());
    (void)base::replace_file(path_, bytes);
}

bool Resident::fresh(const Reported& reported) const {
    return clock_.now() - reported.at < kFresh;
}

std::pair<std::uint32_t, std::uint32_t> Resident::counts() const {
    std::lock_guard hold{reported_mutex_};
    if (!reported_ || !fresh(*reported_)) return {0, 0};
    return {reported_->needs, reported_->running};
}

std::vector<std::string> Resident::lines() const {
    if (notes().icon_only) return {};
    std::lock_guard hold{reported_mutex_};
    if (!reported_ || !fresh(*reported_)) return {};
    return reported_->lines;
}

void Resident::report(Reported reported) {
    std::lock_guard hold{reported_mutex_};
    reported_ = std::move(reported);
}

std::optional<base::Instant> Resident::hidden_at() const {
    std::lock_guard hold{hidden_mutex_};
    return hidden_at_;
}

void Resident::set_hidden_at(std::optional<base::Instant> at) {
    std::lock_guard hold{hidden_mutex_};
    hidden_at_ = at;
}

std::optional<base::Instant> Resident::glance_hidden_at() const {
    std::lock_guard hold{glance_mutex_};
    return glance_hidden_at_;
}

void Resident::set_glance_hidden_at(std::optional<base::Instant> at) {
    std::lock_guard hold{glance_mutex_};
    glance_hidden_at_ = at;
}

bool load(shell::App& app, std::span<const std::string> arguments, const std::optional<fs::path>& folder,
          base::Clock& clock) {
    const fs::path path = folder.value_or(fs::path{"."}) / kFile;
    Notes notes;
    if (auto bytes = base::read_regular(path)) notes = read_notes(*bytes);
    const bool once = notes.start_hidden_once;
    const bool hidden = once || std::ranges::find(arguments, shell::kStartHidden) != arguments.end();

    auto resident = std::make_shared<Resident>(path, notes, hidden, ::mac::presence().reduce_motion(), clock);
    // Consumed even when the answer came from it alone; a write that fails makes the next start hidden too.
    if (once) resident->note([](Notes& n) { n.start_hidden_once = false; });
    app.manage(std::move(resident));
    computer::set_offer_login([](shell::App& asked) { offer_login(asked); });
    return hidden;
}

bool load(shell::App& app, std::span<const std::string> arguments) {
    return load(app, arguments, shell::config_folder(computer::kIdentifier));
}

void resident_attention(Resident& resident, std::uint32_t needs, std::uint32_t running,
                        const std::optional<std::vector<std::string>>& lines) {
    resident.report({.lines = lines ? tidy(*lines) : std::vector<std::string>{},
                     .at = resident.clock().now(),
                     .needs = needs,
                     .running = running});
}

std::vector<std::string> tidy(std::span<const std::string> lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (kept.size() == kMostLines) break;
        std::string one = one_line(line, kLineLimit);
        if (!one.empty()) kept.push_back(std::move(one));
    }
    return kept;
}

std::string one_line(std::string_view text, std::size_t limit) {
    // Counting and cutting by character need UTF-8; the page's texts are, and anything else is mended first.
    std::string spaced =
        base::text::single_spaced(base::text::valid(text) ? std::string{text} : base::text::lossy(text));
    if (base::text::count(spaced) <= limit) return spaced;
    const std::string_view kept = limit == 0 ? std::string_view{} : base::text::cut(spaced, limit - 1);
    return std::string{base::text::trim_end(kept)} + std::string{kEllipsis};
}

bool plain_name(std::string_view text, std::size_t longest) {
    return !text.empty() && text.size() <= longest && std::ranges::all_of(text, [](char c) {
        return base::text::ascii_letter_or_digit(c) || c == '-' || c == '_';
    });
}

bool flat(std::span<const std::pair<std::string, std::string>> map) {
    if (map.size() > kMostEntries) return false;
    return std::ranges::all_of(map, [](const auto& entry) {
        const auto& [key, value] = entry;
        if (!plain_name(key, kLongestKey) || value.size() > kLongestValue) return false;
        return std::ranges::none_of(base::text::characters(value), [](std::string_view character) {
            const auto scalar = base::text::first(character);
            return scalar && base::text::control(*scalar);
        });
    });
}

}  // namespace desktop::resident
