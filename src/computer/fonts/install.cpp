#include "computer/fonts/install.hpp"

#include <unistd.h>

#include <array>
#include <expected>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/paths.hpp"
#include "computer/fonts/cards.hpp"
#include "computer/fonts/info.hpp"
#include "computer/fonts/installed.hpp"
#include "computer/signoffs/hold.hpp"

#include "computer/platform/mac/services.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::fonts {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kWorkspacePrefix = "/workspace/";

constexpr std::string_view kNoFrom =
    "Nothing was installed: name the face the look holds, as design/fonts/{file}.ttf or .otf.";
constexpr std::string_view kUnreachable =
    "Nothing was installed: wenlox could not be reached for the font file.";
constexpr std::string_view kRefusedWith = "Nothing was installed: {}";
constexpr std::string_view kRefusedStatus =
    "Nothing was installed: wenlox would not hand over the file ({}).";
constexpr std::string_view kNotWhole = "Nothing was installed: the font file did not arrive whole.";
constexpr std::string_view kTooLarge = "Nothing was installed: that file is larger than a font is.";
constexpr std::string_view kNotAFont = "Nothing was installed: {} is not a font file (a .ttf or .otf).";
constexpr std::string_view kNoName = "Nothing was installed: the font file has no usable name.";
constexpr std::string_view kNotWritten = "Nothing was installed: {} could not be written ({}).";
constexpr std::string_view kInstalled =
    "Installed {} {} at {}{}. Apps already open see it after they are reopened.";
constexpr std::string_view kMovedAside = ", the file that was there moved to {}";
// The file the font is written to before it is renamed into place, beside the target.
constexpr std::string_view kLanding = ".{}.wenlox-landing";

// What the card says an install replaces.
constexpr std::string_view kReplacesFile = "the {} already in your fonts, to {}";
constexpr std::string_view kAlreadyYours = "nothing; {} is already yours as {}";
constexpr std::string_view kForYouAlone = "{} as {} has it, for you alone";

// The licences named by name on the card, looked for in this order in the lower-cased licence text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kLicences = {{
    {"sil open font license", "SIL Open Font License"},
    {"apache license", "Apache License"},
    {"ubuntu font licence", "Ubuntu Font Licence"},
    {"mit license", "MIT License"},
}};
constexpr std::size_t kMostLicence = 80;
constexpr std::string_view kVersionWord = "version ";

// The version text without what follows its first ";" and without a leading word "Version".
std::string short_version(std::string_view version) {
    std::string_view text = base::text::trim(version.substr(0, version.find(';')));
    if (text.size() > kVersionWord.size() &&
        base::text::ascii_iequal(text.substr(0, kVersionWord.size()), kVersionWord))
        text = base::text::trim(text.substr(kVersionWord.size()));
    return std::string(text);
}

// A licence the card can name, else the licence text's first sentence, else its address.
std::string licence_of(const Face& face) {
    const std::string lower = base::text::lower(face.licence);
    for (const auto& [needle, name] : kLicences)
        if (lower.find(needle) != std::string::npos) return std::string(name);
    const std::string_view text = face.licence;
    const std::size_t stop = text.find_first_of(".!?");
    const std::string_view first = base::text::cut(
        base::text::trim(stop == std::string_view::npos ? text : text.substr(0, stop + 1)), kMostLicence);
    return first.empty() ? face.licence_url : std::string(first);
}

bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// What installing `family` as `target` would replace, for the card.
std::string replaces(const fs::path& home, const fs::path& target, const std::string& family) {
    if (something_at(target))
        return fmt::format(fmt::runtime(kReplacesFile), target.filename().string(), kTrash);
    for (const auto& font : installed_in({{home, kYours}}))
        if (base::text::ascii_iequal(font.family, family) && !same_path(font.file.native(), target.native()))
            return fmt::format(fmt::runtime(kAlreadyYours), font.family, font.file.filename().string());
    for (const auto& font : installed_in(others(mac::font_dirs(), home)))
        if (base::text::ascii_iequal(font.family, family))
            return fmt::format(fmt::runtime(kForYouAlone), family, font.whose);
    return {};
}

// The last component of the workspace path, when it can name a file here.
std::optional<std::string> file_name_of(std::string_view source) {
    const std::string_view name = source.substr(source.rfind('/') + 1);
    if (name.empty() || name.starts_with('.') || base::has_nul(name)) return std::nullopt;
    return std::string(name);
}

// The name the font is installed under: the workspace file's, with the extension the font's own header
// gives (in place of another font extension, else added), since the fonts folder is read by extension.
std::string installed_name(const std::string& name, std::string_view kind) {
    const std::string has = acts::kind_of(fs::path{name});
    if (has == kind) return name;
    if (has == "ttf" || has == "otf" || has == "ttc") return fs::path{name}.replace_extension(kind).string();
    return fmt::format("{}.{}", name, kind);
}

// The font's bytes from the workspace, or the refusal that says why there are none.
std::expected<std::string, std::string> fetch(const base::http::Client& client, const Pairing& pairing,
                                              std::string_view version, const std::string& from,
                                              std::string_view workspace) {
    std::string body;
    bool too_large = false;
    // Stops reading as soon as the body passes the most a font may hold.
    const auto reader = [&](std::string_view piece) {
        if (piece.size() > kMostFont - body.size()) {
            too_large = true;
            return false;
        }
        body.append(piece);
        return true;
    };
    auto failed = fetch_file(client, pairing, version, from, workspace, reader,
                             {kUnreachable, kRefusedWith, kRefusedStatus, kNotWhole});
    if (too_large) return std::unexpected(acts::why("no_means", kTooLarge));
    if (failed) return std::unexpected(std::move(*failed));
    return body;
}

Json not_written(const Facts& facts, std::string_view error) {
    return acts::fail(acts::why("never", fmt::format(fmt::runtime(kNotWritten), facts.where, error)));
}

// Writes the font beside the target before anything there is touched, so that a write that fails leaves the
// member's font where it was: then moves what is at the target to the Trash and renames the new file into
// place, which apps reading the folder meanwhile see whole or not at all.
Json put(const fs::path& home, const fs::path& target, std::string_view bytes, const Facts& facts) {
    std::error_code error;
    fs::create_directories(home, error);
    if (error) return not_written(facts, error.message());

    const fs::path landing = home / fmt::format(fmt::runtime(kLanding), target.filename().string());
    if (auto wrote = base::write_whole(landing, bytes); !wrote) {
        ::unlink(landing.c_str());
        return not_written(facts, base::error_text(wrote.error()));
    }
    bool moved = false;
    if (something_at(target)) {
        if (auto refused = platform::mac::to_the_trash(target)) {
            ::unlink(landing.c_str());
            return not_written(facts, *refused);
        }
        moved = true;
    }
    // The rename stands even when the folder could not be flushed after it.
    if (auto placed = base::put_in_place(landing, target); !placed && placed.error().step != "flushed")
        return not_written(facts, base::error_text(placed.error().error));

    return done("installed", facts,
                fmt::format(fmt::runtime(kInstalled), facts.font, facts.style, facts.where,
                            moved ? fmt::format(fmt::runtime(kMovedAside), kTrash) : ""));
}

}  // namespace

std::string install(const Json& act, std::string_view key) {
    const auto arguments = act.is_object() ? act.find("arguments") : act.end();
    if (arguments == act.end()) return {};
    return std::string(base::text::trim(base::json::text_at(*arguments, key)));
}

std::string source_of(std::string_view from) {
    while (from.starts_with(kWorkspacePrefix))
        from.remove_prefix(kWorkspacePrefix.size());
    return std::string(from);
}

Json installing(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                const Json& act) {
    const std::string from = install(act, "from");
    if (from.empty()) return acts::fail(acts::why("no_means", kNoFrom));
    auto bytes = fetch(client, pairing, version, from, install(act, "workspace"));
    if (!bytes) return acts::fail(bytes.error());
    auto outcome = base::blocking().run([act, source = source_of(from), bytes = std::move(*bytes)] {
        return install_in(mac::fonts_home(), act, source, bytes);
    });
    return outcome ? std::move(*outcome) : acts::could_not_run();
}

Json install_in(const fs::path& home, const Json& act, std::string_view source, std::string_view bytes) {
    const auto face = info(SliceBytes{bytes});
    if (!face) return acts::fail(acts::why("no_means", fmt::format(fmt::runtime(kNotAFont), source)));
    const auto name = file_name_of(source);
    if (!name) return acts::fail(acts::why("no_means", kNoName));
    const fs::path target = home / installed_name(*name, kind_of_font(bytes));

    Facts facts;
    facts.font = face->family;
    facts.style = face->style;
    facts.version = short_version(face->version);
    facts.maker = face->maker;
    facts.licence = licence_of(*face);
    facts.embedding = face->embedding;
    facts.from = source;
    facts.size = signoffs::size_words(bytes.size());
    facts.where = tilde(target);
    facts.replaces = replaces(home, target, facts.font);
    const std::string doc = doc_of(bytes);

    if (!released(signoff_of(act), kInstalls, facts, doc)) return held_answer(kInstalls, facts, doc);
    return put(home, target, bytes, facts);
}

}  // namespace computer::fonts
