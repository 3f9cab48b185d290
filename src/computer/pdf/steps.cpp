#include "computer/pdf/steps.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/pdf.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;
using base::json::at;
using Pages = std::vector<std::uint64_t>;

bool has(const Json& object, std::string_view key) {
    return base::json::member(object, key) != nullptr;
}

// Trimmed, with the brackets a read prints around an address taken off.
std::string_view unbracketed(std::string_view text) {
    text = base::text::trim(text);
    while (text.starts_with('['))
        text.remove_prefix(1);
    while (text.ends_with(']'))
        text.remove_suffix(1);
    return base::text::trim(text);
}

// Decimal digits with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// One piece of an address: a page, or a range of them around the first hyphen-minus or en dash.
bool add_piece(std::string_view piece, Pages& pages) {
    static constexpr std::string_view kEnDash = "\u2013";
    const std::size_t hyphen = piece.find('-');
    const std::size_t dash = piece.find(kEnDash);
    if (hyphen == std::string_view::npos && dash == std::string_view::npos) {
        const auto page = number(piece);
        if (!page) return false;
        pages.push_back(*page);
        return true;
    }
    const bool by_hyphen = hyphen < dash;
    const std::size_t cut = by_hyphen ? hyphen : dash;
    const auto first = number(base::text::trim(piece.substr(0, cut)));
    const auto last = number(base::text::trim(piece.substr(cut + (by_hyphen ? 1 : kEnDash.size()))));
    if (!first || !last || *last < *first || *last - *first > kWidestRange) return false;
    for (std::uint64_t page = *first;; ++page) {
        pages.push_back(page);
        if (page == *last) break;
    }
    return true;
}

std::optional<Pages> pages_of_text(std::string_view written) {
    std::string text = base::text::lower(unbracketed(written));
    std::string_view rest = text;
    if (rest.starts_with("pages"))
        rest.remove_prefix(5);
    else if (rest.starts_with("page"))
        rest.remove_prefix(4);
    Pages pages;
    for (const std::string_view word : base::text::words(rest)) {
        std::string_view left = word;
        while (true) {
            const std::size_t comma = left.find(',');
            const std::string_view piece = base::text::trim(left.substr(0, comma));
            if (!piece.empty() && piece != "and" && !add_piece(piece, pages)) return std::nullopt;
            if (comma == std::string_view::npos) break;
            left.remove_prefix(comma + 1);
        }
    }
    if (pages.empty()) return std::nullopt;
    return pages;
}

// The one page an address names; nothing when it names none or several.
std::optional<std::uint64_t> one_page(const Json& value) {
    const auto pages = pages_of(value);
    if (!pages || pages->size() != 1) return std::nullopt;
    return pages->front();
}

std::string instructed(std::string_view head) {
    return std::string(head) + std::string(kStepInstructions);
}

std::expected<Json, std::string> insertion(const std::vector<std::string>& folders, const Json& step,
                                           std::vector<acts::Held>* kept) {
    std::uint64_t after = 0;
    if (has(step, "after")) {
        const auto page = one_page(at(step, "after"));
        if (!page) return std::unexpected(std::string(kPutInAfter));
        after = *page;
    }
    const auto from = base::json::as_text(at(step, "from"));
    if (!from) return std::unexpected(std::string(kPutInFrom));
    auto held = acts::hold(folders, *from, true);
    if (!held) return std::unexpected(std::move(held.error()));
    const fs::path& other = held->path();
    const std::string name = leaf(other);
    if (acts::kind_of(other) != "pdf") return std::unexpected(fmt::format(fmt::runtime(kNotAPdf), name));
    Json pages = nullptr;
    if (const Json& asked = at(step, "pages"); !asked.is_null()) {
        const auto named = pages_of(asked);
        if (!named) return std::unexpected(std::string(kWhichPages));
        pages = *named;
    }
    Json made{{"op", "insert"},
              {"after", after},
              {"from", other.string()},
              {"name", name},
              {"pages", std::move(pages)}};
    if (kept) kept->push_back(std::move(*held));
    return made;
}

// The field a step names with `at` "field:{name}" (brackets and white space around it allowed).
std::optional<std::string> field_of(const Json& at_value) {
    const auto text = base::json::as_text(at_value);
    if (!text) return std::nullopt;
    static constexpr std::string_view kField = "field:";
    const std::string_view address = unbracketed(*text);
    if (!address.starts_with(kField)) return std::nullopt;
    return std::string(base::text::trim(address.substr(kField.size())));
}

std::expected<Json, std::string> translated(const std::vector<std::string>& folders, const Json& step,
                                            std::vector<acts::Held>* kept) {
    const std::optional<std::string> op = base::json::as_text(at(step, "op"));
    const Json& address = at(step, "at");

    if (const auto field = field_of(address)) {
        const auto value = base::json::as_text(at(step, "new_string"));
        if (!value) return std::unexpected(fmt::format(fmt::runtime(kFieldIsSet), *field));
        return Json{{"op", "field"},
                    {"name", *field},
                    {"value", *value},
                    {"old", base::json::as_text(at(step, "old_string")).value_or("")}};
    }

    if (!op) {
        if (has(step, "from")) return insertion(folders, step, kept);
        const auto replacement = base::json::as_text(at(step, "new_string"));
        const auto pages = pages_of(address);
        if (!replacement || !pages) return std::unexpected(instructed(""));
        if (!replacement->empty()) return std::unexpected(instructed(kNotRewritten));
        return Json{{"op", "remove"}, {"pages", *pages}};
    }
    if (*op == "rotate" || *op == "rotate_page" || *op == "rotate_pages") {
        const auto pages = pages_of(address);
        if (!pages) return std::unexpected(std::string(kTurnNamesItsPage));
        const auto by = angle_of(at(step, "by"));
        if (!by) return std::unexpected(std::string(kTurnsBy));
        return Json{{"op", "rotate"}, {"pages", *pages}, {"by", *by}};
    }
    if (*op == "remove_page" || *op == "remove_pages" || *op == "delete_page" || *op == "delete_pages") {
        const auto pages = pages_of(address);
        if (!pages) return std::unexpected(std::string(kRemovalNames));
        return Json{{"op", "remove"}, {"pages", *pages}};
    }
    if (*op == "move_page") {
        const auto page = one_page(address);
        const auto to = base::json::as_u64(at(step, "to"));
        if (!page || !to) return std::unexpected(std::string(kMoveIs));
        // Place 0 is the front, which the script counts as place 1.
        return Json{{"op", "move"}, {"page", *page}, {"to", std::max<std::uint64_t>(*to, 1)}};
    }
    if (*op == "insert_page" || *op == "insert_pages") return insertion(folders, step, kept);
    return std::unexpected(instructed(fmt::format(fmt::runtime(kNotAStep), *op)));
}

// The act's own step, when it gives no list: its texts and the place its anchor names.
Json step_of_act(const Json& arguments) {
    Json step = Json::object();
    for (const std::string_view key : {"old_string", "new_string"})
        if (const Json* value = base::json::member(arguments, key)) step[std::string(key)] = *value;
    const Json& anchor = at(arguments, "anchor");
    for (const std::string_view key : {"at", "after"})
        if (const Json* value = base::json::member(anchor, key)) step[std::string(key)] = *value;
    return step;
}

}  // namespace

std::optional<Pages> pages_of(const Json& value) {
    if (value.is_number_integer()) {
        const auto page = base::json::as_u64(value);
        if (!page) return std::nullopt;
        return Pages{*page};
    }
    if (const auto text = base::json::as_text(value)) return pages_of_text(*text);
    return std::nullopt;
}

std::optional<std::uint64_t> angle_of(const Json& by) {
    std::int64_t degrees = 90;
    if (by.is_number_unsigned()) {
        const auto value = by.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            degrees = static_cast<std::int64_t>(value);
    } else if (by.is_number_integer()) {
        degrees = by.get<std::int64_t>();
    }
    if (degrees % 90 != 0) return std::nullopt;
    const std::int64_t turned = ((degrees % 360) + 360) % 360;
    if (turned == 0) return std::nullopt;
    return static_cast<std::uint64_t>(turned);
}

std::expected<Json, std::string> steps(const std::vector<std::string>& folders, const Json& arguments,
                                       std::vector<acts::Held>* held) {
    const Json& edits = at(arguments, "edits");
    const Json given = edits.is_array() ? edits : Json::array({step_of_act(arguments)});
    if (given.empty()) return std::unexpected(std::string(kNoChange));
    Json out = Json::array();
    for (const Json& step : given) {
        auto made = translated(folders, step.is_object() ? step : Json::object(), held);
        if (!made) return std::unexpected(std::move(made.error()));
        out.push_back(std::move(*made));
    }
    return out;
}

}  // namespace computer::pdf
