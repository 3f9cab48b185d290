#include "computer/pdf.hpp"

#include <fmt/format.h>

#include <optional>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/osa.hpp"
#include "computer/acts/witness.hpp"
#include "computer/pdf/change.hpp"
#include "computer/pdf/pages.hpp"
#include "computer/recognise.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;
using base::json::at;

// The text of one page as the answer shows it.
std::string block_of(const Json& entry, std::uint64_t n) {
    const Json& lines = at(entry, "lines");
    if (lines.is_array()) {
        std::string text;
        for (const auto& row : recognise::in_reading_order(lines)) {
            if (!text.empty()) text += '\n';
            text += row;
        }
        if (!base::text::trim(text).empty()) return fmt::format("[page {}] (recognised)\n{}", n, text);
    } else {
        const std::string own = base::json::as_text(at(entry, "text")).value_or("");
        const std::string_view text = base::text::trim(own);
        if (!text.empty()) return fmt::format("[page {}]\n{}", n, text);
    }
    return fmt::format("[page {}]\n", n) + fmt::format(fmt::runtime(kPictureSentence), n);
}

struct Gathered {
    std::string content;
    std::optional<std::uint64_t> stopped_at;  // the index of the first page that did not fit
};

// The page blocks joined, as many as fit in `kMostShown` characters; a first page that alone passes it is
// cut there.
Gathered gathered(const Json& pages) {
    Gathered out;
    if (!pages.is_array()) return out;
    std::size_t total = 0;
    bool first = true;
    for (const auto& entry : pages) {
        const std::uint64_t n = base::json::as_u64(at(entry, "n")).value_or(0);
        std::string block = block_of(entry, n);
        const std::size_t length = base::text::count(block);
        total += length + 2;
        if (!first && total > kMostShown) {
            out.stopped_at = n == 0 ? 0 : n - 1;
            break;
        }
        if (length + 2 > kMostShown)
            block = std::string(base::text::cut(block, kMostShown)) + std::string(kRestNotShown);
        if (!first) out.content += "\n\n";
        out.content += block;
        first = false;
    }
    return out;
}

std::string note_of(const Json& answer, std::uint64_t count) {
    std::string note = fmt::format(fmt::runtime(kNoteHead), count, base::text::plural_s(count));
    note += at(answer, "encrypted") == Json(true) ? kProtected : kChangeIt;
    const Json& fields = at(answer, "fields");
    if (fields.is_array() && !fields.empty()) {
        note += kFieldsHead;
        note += '\n';
        for (std::size_t i = 0; i < fields.size() && i < kMostFields; ++i) {
            if (i > 0) note += '\n';
            note += field_line(fields[i]);
        }
        if (fields.size() > kMostFields)
            note += fmt::format(fmt::runtime(kMoreFields), fields.size() - kMostFields);
    }
    note += kSeeIt;
    note += recognise::korean_suffix(at(answer, "missing"));
    return note;
}

// The read of the PDF opened through `file`, named by `path`.
std::expected<Json, std::string> reading(const fs::path& path, const fs::path& file, std::uint64_t offset,
                                         const Json& state) {
    const std::string name = leaf(path);
    if (state.is_null()) return std::unexpected(fmt::format(fmt::runtime(kFolder), name));
    // The system would act on the part of the path before a NUL.
    if (base::has_nul(file.native())) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), name));
    const Json said = read_document(file, offset);
    if (at(said, "late") == Json(true)) return std::unexpected(std::string(acts::kNoAnswerInTime));
    if (at(said, "locked") == Json(true)) return std::unexpected(fmt::format(fmt::runtime(kLocked), name));
    if (said.contains("failed")) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), name));
    const auto counted = base::json::as_u64(at(said, "count"));
    // A count of 0 wraps to the largest number and so refuses no offset.
    if (counted && *counted - 1 < offset)
        return std::unexpected(
            fmt::format(fmt::runtime(kPastTheEnd), name, *counted, base::text::plural_s(*counted), offset));
    const std::uint64_t count = counted.value_or(0);

    Gathered pages = gathered(at(said, "pages"));
    std::optional<std::uint64_t> next = pages.stopped_at;
    if (!next) next = base::json::as_u64(at(said, "next"));

    Json answer = {{"success", true},
                   {"receipt", fmt::format(fmt::runtime(kRead), name)},
                   {"content", std::move(pages.content)},
                   {"note", note_of(said, count)}};
    if (next || offset != 0) {
        answer["truncated"] = true;
        answer["offset"] = offset;
        answer["total_pages"] = count;
        answer["message"] = next ? fmt::format(fmt::runtime(kPortion), offset + 1, *next, count, *next)
                                 : fmt::format(fmt::runtime(kTheEnd), offset + 1, count, count);
        if (next) answer["next_offset"] = *next;
    }
    return answer;
}

}  // namespace

std::expected<Json, std::string> run(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments[0] != "edit") return Json{{"failed", "unknown verb"}};
    if (arguments.size() != 4) return std::unexpected(std::string(kDidNotAnswer));
    const auto steps = base::json::parse(arguments[2]);
    if (!steps) return std::unexpected(std::string(kDidNotAnswer));
    Json answer = change_document(arguments[1], *steps, arguments[3]);
    if (at(answer, "late") == Json(true)) return std::unexpected(std::string(acts::kNoAnswerInTime));
    return answer;
}

std::string field_line(const Json& field) {
    const std::string name = base::json::text_at(field, "name");
    const std::string kind = base::json::text_at(field, "kind");
    const std::string value = base::json::text_at(field, "value");
    const std::string shown = value.empty() ? "(empty)" : fmt::format("\"{}\"", value);
    std::string options;
    if (const Json& given = at(field, "options"); given.is_array())
        for (const auto& option : given) {
            if (!option.is_string()) continue;
            if (!options.empty()) options += ", ";
            options += option.get<std::string>();
        }
    const std::string_view read_only = at(field, "readonly") == Json(true) ? ", read-only" : "";
    const bool has_options = at(field, "options").is_array() && !options.empty();
    if (kind == "radio" || (kind == "choice" && has_options))
        return fmt::format("- field:{} (one of {}{}): {}", name, options, read_only, shown);
    if (kind == "button") return fmt::format("- field:{} (a button, not a value)", name);
    if (kind == "checkbox") return fmt::format("- field:{} (checkbox{}): {}", name, read_only, shown);
    if (kind == "signature") return fmt::format("- field:{} (signature): never filled by wenlox", name);
    return fmt::format("- field:{} ({}{}): {}", name, kind, read_only, shown);
}

std::string leaf(const fs::path& path) {
    return acts::leaf_of(path);
}

std::expected<Json, std::string> read(Computer& computer, const std::vector<std::string>& folders,
                                      std::string_view path, std::uint64_t offset) {
    return acts::read_known(
        computer, folders, path,
        [offset](const acts::Held& file, const Json& state) -> std::expected<Json, std::string> {
            // The document is opened as the file held, never by its path, which may lead elsewhere by the
            // time it is opened.
            return reading(file.path(), file.at(), offset, state);
        });
}

std::expected<Json, std::string> read_at(Computer&, const fs::path& path, std::uint64_t offset) {
    return reading(path, path, offset, acts::file_state(path));
}

}  // namespace computer::pdf
