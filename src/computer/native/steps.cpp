#include "computer/native/steps.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"

namespace computer::native {
namespace {

using base::Json;

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// An address without the blanks around it and the "[" of a label copied from a read.
std::string_view bare(std::string_view text) {
    text = base::text::trim(text);
    while (text.starts_with('['))
        text.remove_prefix(1);
    return base::text::trim(text);
}

bool take(std::string_view& text, char lower) {
    if (text.empty() || (text.front() != lower && text.front() != lower - 'a' + 'A')) return false;
    text.remove_prefix(1);
    return true;
}

// One or more digits at the front, as a number of at most 32 bits; taken off the text.
std::optional<std::uint32_t> number(std::string_view& text) {
    std::size_t n = 0;
    std::uint64_t value = 0;
    while (n < text.size() && ascii_digit(text[n])) {
        value = value * 10 + static_cast<std::uint64_t>(text[n] - '0');
        if (value > UINT32_MAX) return std::nullopt;
        ++n;
    }
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
    return static_cast<std::uint32_t>(value);
}

// "s3" or "t1" and nothing else, the digits perhaps after a "+".
std::optional<std::uint32_t> lettered(std::string_view text, char letter) {
    text = base::text::trim(text);
    if (!take(text, letter)) return std::nullopt;
    if (text.starts_with('+')) text.remove_prefix(1);
    auto n = number(text);
    if (!n || !text.empty()) return std::nullopt;
    return n;
}

// B7: letters then digits and nothing else, once the blanks and the "]" of a copied label are gone; in upper
// case.
std::optional<std::string> cell_name(std::string_view text) {
    text = base::text::trim(text);
    while (text.ends_with(']'))
        text.remove_suffix(1);
    std::string cell{base::text::trim(text)};
    std::size_t letters = 0;
    while (letters < cell.size() && ascii_letter(cell[letters]))
        ++letters;
    std::size_t digits = letters;
    while (digits < cell.size() && ascii_digit(cell[digits]))
        ++digits;
    if (letters == 0 || digits == letters || digits != cell.size()) return std::nullopt;
    for (char& c : cell)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return cell;
}

// A step's fields as the rules read them: a value of another JSON type counts as absent.
struct Step {
    std::optional<std::string> at, after, op;
    std::string old;
    std::optional<std::string> replacement;
    std::optional<std::uint64_t> to;
};

std::optional<std::string> text_at(const Json& object, std::string_view key) {
    const Json* found = base::json::member(object, key);
    return found ? base::json::as_text(*found) : std::nullopt;
}

Step step_of(const Json& object) {
    Step step;
    step.at = text_at(object, "at");
    step.after = text_at(object, "after");
    step.op = text_at(object, "op");
    step.old = text_at(object, "old_string").value_or("");
    step.replacement = text_at(object, "new_string");
    if (const Json* to = base::json::member(object, "to")) step.to = base::json::as_u64(*to);
    return step;
}

// The one step of an act without a list: its place from `anchor`; it carries no `op`, so it is never a move.
Step single_step(const Json& arguments) {
    Step step = step_of(arguments);
    const Json* anchor = base::json::member(arguments, "anchor");
    step.at = anchor ? text_at(*anchor, "at") : std::nullopt;
    step.after = anchor ? text_at(*anchor, "after") : std::nullopt;
    step.op.reset();
    step.to.reset();
    return step;
}

using Made = std::expected<Json, std::string>;

Made pages_step(const Step& step) {
    if (step.replacement) {
        if (const auto at = step.at ? paragraph_address(*step.at) : std::nullopt)
            return Json{{"op", "para"}, {"at", *at}, {"old", step.old}, {"new", *step.replacement}};
        if (const auto after = step.after ? paragraph_address(*step.after) : std::nullopt)
            return Json{{"op", "insert"}, {"at", *after}, {"new", *step.replacement}};
    }
    return std::unexpected(std::string{kNameTheParagraph});
}

// A new slide's title and lines from the words given for it: the title is the first line that is not blank,
// without the "#" of a heading; the lines are those after it that are not blank, without their list marks.
Json new_slide(std::uint32_t after, std::string_view words) {
    constexpr std::string_view kBullet = "\u2022";
    std::optional<std::string> title;
    Json lines = Json::array();
    for (std::size_t start = 0; start <= words.size();) {
        const std::size_t end = std::min(words.find('\n', start), words.size());
        std::string_view line = base::text::trim(words.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        if (!title) {
            while (line.starts_with('#'))
                line.remove_prefix(1);
            title = std::string{base::text::trim(line)};
            continue;
        }
        while (true) {
            if (line.starts_with('*') || line.starts_with('-')) {
                line.remove_prefix(1);
            } else if (line.starts_with(kBullet)) {
                line.remove_prefix(kBullet.size());
            } else {
                break;
            }
        }
        lines.push_back(std::string{base::text::trim(line)});
    }
    return Json{
        {"op", "add_slide"}, {"after", after}, {"title", title.value_or("")}, {"lines", std::move(lines)}};
}

Made keynote_step(const Step& step) {
    if (step.at && step.replacement) {
        if (const auto cell = slide_cell(*step.at)) {
            return Json{{"op", "cell"},       {"slide", cell->slide}, {"table", cell->table},
                        {"cell", cell->cell}, {"old", step.old},      {"new", *step.replacement}};
        }
    }
    if (step.op == "move_slide") {
        const auto slide = step.at ? slide_address(*step.at) : std::nullopt;
        if (!slide || slide->part || !step.to) return std::unexpected(std::string{kMoveIs});
        return Json{{"op", "move_slide"}, {"slide", slide->slide}, {"to", *step.to}};
    }
    if (step.after) {
        const auto after = slide_address(*step.after);
        if (!after || after->part || !step.replacement) return std::unexpected(std::string{kNewSlideIs});
        return new_slide(after->slide, *step.replacement);
    }
    const auto slide = step.at ? slide_address(*step.at) : std::nullopt;
    if (!slide || !step.replacement) return std::unexpected(std::string{kNameWhere});
    const std::uint32_t n = slide->slide;
    if (!slide->part) {
        if (step.replacement->empty()) return Json{{"op", "delete_slide"}, {"slide", n}};
        return std::unexpected(fmt::format(fmt::runtime(kWholeSlide), n, n));
    }
    const std::string& part = *slide->part;
    Json item = part;
    if (part != "notes") {
        std::string_view digits = part;
        const auto number_of = number(digits);
        if (!number_of || !digits.empty())
            return std::unexpected(fmt::format(fmt::runtime(kNotAnAddress), n, part));
        item = *number_of;
    }
    return Json{{"op", "text"},
                {"slide", n},
                {"item", std::move(item)},
                {"old", step.old},
                {"new", *step.replacement}};
}

Made numbers_step(const Step& step) {
    const auto cell = step.at ? sheet_cell(*step.at) : std::nullopt;
    if (!cell || !step.replacement) return std::unexpected(std::string{kNameTheCell});
    return Json{{"op", "cell"},
                {"sheet", cell->sheet},
                {"table", cell->table ? Json(*cell->table) : Json(nullptr)},
                {"cell", cell->cell},
                {"old", step.old},
                {"new", *step.replacement}};
}

}  // namespace

std::optional<SlideAddress> slide_address(std::string_view text) {
    text = bare(text);
    if (!take(text, 's')) return std::nullopt;
    const auto slide = number(text);
    if (!slide) return std::nullopt;
    std::string_view rest = text;
    while (!rest.empty() && blank(rest.front()))
        rest.remove_prefix(1);
    if (!rest.starts_with('/')) return SlideAddress{*slide, std::nullopt};
    rest.remove_prefix(1);
    while (!rest.empty() && blank(rest.front()))
        rest.remove_prefix(1);
    std::size_t run = 0;
    while (run < rest.size() && (ascii_letter(rest[run]) || ascii_digit(rest[run])))
        ++run;
    if (run == 0) return std::nullopt;
    return SlideAddress{*slide, base::text::ascii_lower(rest.substr(0, run))};
}

std::optional<std::uint32_t> paragraph_address(std::string_view text) {
    text = bare(text);
    if (!take(text, 'p')) return std::nullopt;
    return number(text);
}

std::optional<SlideCell> slide_cell(std::string_view text) {
    text = bare(text);
    const std::size_t mark = text.find('!');
    if (mark == std::string_view::npos) return std::nullopt;
    const std::string_view left = text.substr(0, mark);
    const std::size_t slash = left.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto slide = lettered(left.substr(0, slash), 's');
    const auto table = lettered(left.substr(slash + 1), 't');
    auto cell = cell_name(text.substr(mark + 1));
    if (!slide || !table || !cell) return std::nullopt;
    return SlideCell{*slide, *table, std::move(*cell)};
}

std::optional<SheetCell> sheet_cell(std::string_view text) {
    text = bare(text);
    const std::size_t mark = text.rfind('!');
    if (mark == std::string_view::npos) return std::nullopt;
    auto cell = cell_name(text.substr(mark + 1));
    if (!cell) return std::nullopt;
    const std::string_view left = base::text::trim(text.substr(0, mark));
    const std::size_t slash = left.find('/');
    if (slash == std::string_view::npos) return SheetCell{std::string{left}, std::nullopt, std::move(*cell)};
    return SheetCell{std::string{base::text::trim(left.substr(0, slash))},
                     std::string{base::text::trim(left.substr(slash + 1))}, std::move(*cell)};
}

std::expected<Json, std::string> steps(std::string_view kind, const Json& arguments) {
    std::vector<Step> given;
    const Json* edits = base::json::member(arguments, "edits");
    if (edits && edits->is_array()) {
        if (edits->empty()) return std::unexpected(std::string{kNoChange});
        for (const Json& edit : *edits)
            given.push_back(step_of(edit));
    } else {
        given.push_back(single_step(arguments));
    }

    Json made = Json::array();
    for (const Step& step : given) {
        Made one = kind == "pages" ? pages_step(step)
                   : kind == "key" ? keynote_step(step)
                                   : numbers_step(step);
        if (!one) return std::unexpected(std::move(one.error()));
        made.push_back(std::move(*one));
    }
    return made;
}

}  // namespace computer::native
