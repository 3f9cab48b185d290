#include "computer/native.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/osa.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps.hpp"
#include "computer/apps/running.hpp"
#include "computer/native/elements.hpp"
#include "computer/native/steps.hpp"
#include "computer/scripts/native.hpp"

namespace computer::native {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The addressing note of each kind: an example address, what the file is called, and what else it takes.
struct Addressing {
    std::string_view kind, app, example, document, tail;
};
// In the Keynote tail the two characters backslash and n stand as written: they show the agent how to write
// a line break.
constexpr Addressing kAddressing[] = {
    {"pages", "Pages", "[p12] is a paragraph", "Pages document",
     " anchor={'after': 'p12'} with new_string adds a paragraph after it. To see how a page looks, "
     "ComputerSee(path, slide=<page>)."},
    {"key", "Keynote",
     "[s3/2] is slide 3, text box 2; s3/notes its notes; [s3/t1] its first table, whose cell is s3/t1!B2",
     "Keynote deck",
     " Its slides change too: anchor={'after': 's2'} with new_string 'Title\\n\\nline\\nline' adds a slide "
     "after slide 2 ('s0' is the front); new_string='' at a slide ('s3') removes it; edits=[{'op': "
     "'move_slide', 'at': 's4', 'to': 2}] moves one. Several steps go in one `edits`; each 'at' is the "
     "slide's number as you read it. To see how a slide looks, ComputerSee(path, slide)."},
    {"numbers", "Numbers",
     "a cell is Sheet 1/Table 1!B7 \u2014 the sheet, its table, then the column letter and row number",
     "Numbers file", " A value that starts with = is a formula."},
};

// The text at a key of the script's answer; none when it is missing or no text.
std::optional<std::string> said_text(const Json& answer, std::string_view key) {
    const Json* found = base::json::member(answer, key);
    return found ? base::json::as_text(*found) : std::nullopt;
}

// The document app that keeps the kind; none for every other kind.
std::optional<apps::DocApp> app_for(std::string_view kind) {
    return document_kind(kind) ? apps::owner(kind) : std::nullopt;
}

// The read of the document whose state was taken: the app opens it by its name.
std::expected<Json, std::string> reading(Computer& computer, const acts::Handed& file, const Json& state) {
    const std::string name = acts::leaf_of(file.path());
    const std::string kind = acts::kind_of(file.path());
    const auto app = app_for(kind);
    if (!app) return std::unexpected(fmt::format(fmt::runtime(kNoReader), name));
    if (auto refusal = apps::ensure_app(computer, app->name)) return std::unexpected(std::move(*refusal));
    // A document stored as a package is a folder; only the app itself reads it.
    if (state.is_null()) return std::unexpected(fmt::format(fmt::runtime(kReadAFolder), name, app->name));

    // The app is a program of its own that opens the document by its name: handed it right away, while the
    // name still leads to the file the act holds.
    auto given = acts::by_name(file);
    if (!given) return std::unexpected(std::move(given.error()));
    auto said = run(app->name, "read", *given, "");
    if (!said) return std::unexpected(std::move(said.error()));
    if (auto refused = said_text(*said, "refused")) return std::unexpected(std::move(*refused));
    if (auto failed = said_text(*said, "failed"))
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotRead), app->name, name, *failed));

    // One empty line between elements; a grid's own lines are joined by single line breaks.
    std::string text;
    bool first = true;
    for (const auto& element : elements(kind, *said)) {
        if (!first) text += "\n\n";
        text += element;
        first = false;
    }
    const std::size_t total = base::text::count(text);
    Json answer = acts::ok(fmt::format(fmt::runtime(kRead), name, app->name));
    answer["content"] = base::text::cut(text, kMostShown);
    answer["note"] = addressing_note(kind);
    if (total > kMostShown) {
        answer["truncated"] = true;
        answer["message"] = fmt::format(fmt::runtime(kPortion), total);
    }
    if (const Json* unsaved = base::json::member(*said, "unsaved");
        unsaved && base::json::as_bool(*unsaved) == true)
        answer["unsaved"] = fmt::format(fmt::runtime(kUnsavedThere), name, app->name);
    return answer;
}

}  // namespace

bool document_kind(std::string_view kind) {
    return kind == "key" || kind == "pages" || kind == "numbers";
}

std::string addressing_note(std::string_view kind) {
    for (const auto& one : kAddressing) {
        if (one.kind != kind) continue;
        return std::string{"Each element is labelled with its address ("} + std::string{one.example} +
               "). Change the " + std::string{one.document} +
               " IN PLACE with ComputerEditFile(path, anchor={'at': <address>}, old_string?, new_string) "
               "\u2014 or "
               "several changes as edits=[\u2026] in one write. " +
               std::string{one.app} + " makes the change itself, so the file's look stays as it is." +
               std::string{one.tail};
    }
    return "";
}

std::expected<Json, std::string> run(std::string_view app, std::string_view verb, const fs::path& path,
                                     std::string_view ops) {
    // An app the act started goes again once the script is done with it.
    std::string quit = apps::running(app) ? "" : "quit";
    const auto printed = acts::osa(scripts::native, true,
                                   {std::string{verb}, std::string{app}, base::text::lossy(path.native()),
                                    std::string{ops}, std::move(quit)});
    if (!printed) return std::unexpected(printed.error());
    auto answer = base::json::parse(*printed);
    if (!answer || !answer->is_object())
        return std::unexpected(fmt::format(fmt::runtime(kDidNotAnswer), app));
    return std::move(*answer);
}

std::expected<Json, std::string> read(Computer& computer, const std::vector<std::string>& folders,
                                      std::string_view path) {
    return acts::read_known(computer, folders, path, [&computer](const acts::Held& file, const Json& state) {
        return reading(computer, file, state);
    });
}

std::expected<Json, std::string> read_at(Computer& computer, const fs::path& path) {
    return reading(computer, acts::Handed::own(path), acts::file_state(path));
}

std::expected<Json, std::string> edit(Computer& computer, const std::vector<std::string>& folders,
                                      std::string_view path, const Json& arguments) {
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    const fs::path* file = &held->path();
    const std::string name = acts::leaf_of(*file);
    const std::string kind = acts::kind_of(*file);
    const auto app = app_for(kind);
    if (!app) return std::unexpected(fmt::format(fmt::runtime(kNoChanger), name));
    if (auto refusal = apps::ensure_app(computer, app->name)) return std::unexpected(std::move(*refusal));
    const Json before = acts::file_state(*held);
    if (before.is_null()) return std::unexpected(fmt::format(fmt::runtime(kChangeAFolder), name, app->name));

    // A file too large to hash recorded nothing when it was read: it counts as never read.
    const Json* digest = base::json::member(before, "sha256");
    const auto known = digest && digest->is_string() ? acts::freshness(computer, *file, before)
                                                     : acts::Freshness::never_read;
    if (known == acts::Freshness::never_read)
        return std::unexpected(acts::why("unread", fmt::format(fmt::runtime(kNotRead), name)));
    if (known == acts::Freshness::changed)
        return std::unexpected(acts::why("unread", fmt::format(fmt::runtime(kChangedSince), name)));

    auto made = steps(kind, arguments);
    if (!made) return std::unexpected(std::move(made.error()));
    auto ops = base::json::compact(*made);
    if (!ops) return std::unexpected(std::move(ops.error()));
    // The app changes the document it opens by its name, handed it right away.
    auto given = acts::by_name(*held);
    if (!given) return std::unexpected(std::move(given.error()));
    auto said = run(app->name, "edit", *given, *ops);
    if (!said) return std::unexpected(std::move(said.error()));
    if (auto refused = said_text(*said, "refused")) {
        if (*refused == "unsaved")
            return std::unexpected(
                acts::why("busy", fmt::format(fmt::runtime(kUnsavedWork), name, app->name)));
        return std::unexpected(std::move(*refused));
    }
    if (auto failed = said_text(*said, "failed"))
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotChange), app->name, *failed));

    std::string lines;
    if (const Json* applied = base::json::member(*said, "applied"); applied && applied->is_array()) {
        for (const Json& line : *applied) {
            const auto text = base::json::as_text(line);
            if (!text) continue;
            if (!lines.empty()) lines += ' ';
            lines += *text;
        }
    }
    // The agent has seen what it wrote: a further edit needs no new read.
    const Json after = acts::state_now(*held);
    acts::know(computer, *file, after);
    Json answer = acts::ok(base::text::trim(fmt::format(fmt::runtime(kChanged), name, app->name, lines)),
                           acts::record("edited", name, true));
    return acts::with_witness(std::move(answer), {acts::seen(*file, before, after)});
}

}  // namespace computer::native
