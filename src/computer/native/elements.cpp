#include "computer/native/elements.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"

namespace computer::native {
namespace {

using base::Json;

// Below this a whole number is still exact as a double and shows as one.
constexpr double kWholeBelow = 1e15;

// The value at a key; null when there is none, which every reader below takes as missing.
const Json& at(const Json& object, std::string_view key) {
    static const Json kNothing;
    const Json* found = base::json::member(object, key);
    return found ? *found : kNothing;
}

// The list at a key; an empty one for anything else.
const Json& list_at(const Json& object, std::string_view key) {
    static const Json kNone = Json::array();
    const Json& value = at(object, key);
    return value.is_array() ? value : kNone;
}

std::string text_of(const Json& value) {
    return base::json::as_text(value).value_or("");
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
    std::string all;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) all += between;
        all += parts[i];
    }
    return all;
}

void table_elements(std::vector<std::string>& out, const Json& table, bool with_formulas) {
    const auto drawn =
        grid(at(table, "cols"), at(table, "values"), with_formulas ? at(table, "formulas") : Json{});
    out.push_back(drawn ? *drawn : std::string{kEmpty});
}

void pages(std::vector<std::string>& out, const Json& answer) {
    std::size_t n = 0;
    for (const Json& paragraph : list_at(answer, "paragraphs")) {
        ++n;
        const std::string text = text_of(paragraph);
        // A blank paragraph prints nothing, but it keeps its number.
        if (!base::text::trim(text).empty()) out.push_back(fmt::format(fmt::runtime(kParagraph), n, text));
    }
}

void keynote(std::vector<std::string>& out, const Json& answer) {
    std::size_t n = 0;
    for (const Json& slide : list_at(answer, "slides")) {
        ++n;
        const bool skipped = base::json::as_bool(at(slide, "skipped")).value_or(false);
        out.push_back(fmt::format(fmt::runtime(kSlide), n) + (skipped ? std::string{kSkipped} : ""));
        std::size_t i = 0;
        for (const Json& item : list_at(slide, "items")) {
            const std::string text = text_of(item);
            out.push_back(fmt::format(fmt::runtime(kTextItem), n, ++i, text.empty() ? kEmpty : text));
        }
        std::size_t k = 0;
        for (const Json& table : list_at(slide, "tables")) {
            out.push_back(fmt::format(fmt::runtime(kSlideTable), n, ++k, base::json::text_at(table, "name")));
            table_elements(out, table, false);
        }
        if (const std::string notes = base::json::text_at(slide, "notes"); !notes.empty())
            out.push_back(fmt::format(fmt::runtime(kNotes), n, notes));
        if (const auto pictures = base::json::as_u64(at(slide, "pictures")); pictures && *pictures > 0)
            out.push_back(fmt::format(fmt::runtime(kPictures), *pictures));
    }
}

void numbers(std::vector<std::string>& out, const Json& answer) {
    for (const Json& sheet : list_at(answer, "sheets")) {
        const std::string name = base::json::text_at(sheet, "name");
        for (const Json& table : list_at(sheet, "tables")) {
            out.push_back(fmt::format(fmt::runtime(kSheetTable), name, base::json::text_at(table, "name")));
            table_elements(out, table, true);
        }
    }
}

}  // namespace

std::string column(std::uint64_t n) {
    std::string letters;
    for (std::uint64_t rest = n + 1; rest > 0; rest = (rest - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
    return letters;
}

std::string cell_text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::fabs(number) < kWholeBelow && std::trunc(number) == number)
            return fmt::format("{}", static_cast<std::int64_t>(number));
    }
    if (value.is_string()) {
        std::string text;
        for (const char c : value.get_ref<const std::string&>()) {
            if (c == '\n') {
                text += ' ';
            } else {
                if (c == '|') text += '\\';
                text += c;
            }
        }
        return text;
    }
    return base::json::compact(value).value_or("");
}

std::optional<std::string> grid(const Json& cols, const Json& values, const Json& formulas) {
    const auto columns = base::json::as_u64(cols);
    if (!columns || *columns == 0 || !values.is_array()) return std::nullopt;
    bool used = false;
    std::uint64_t last_row = 0;
    std::uint64_t last_column = 0;
    for (std::uint64_t p = 0; p < values.size(); ++p) {
        if (values[p].is_null()) continue;
        used = true;
        last_row = std::max(last_row, p / *columns);
        last_column = std::max(last_column, p % *columns);
    }
    if (!used) return std::nullopt;

    std::vector<std::string> letters;
    for (std::uint64_t c = 0; c <= last_column; ++c)
        letters.push_back(column(c));
    std::string drawn = "|  | " + joined(letters, " | ") + " |\n|---|";
    for (std::uint64_t c = 0; c <= last_column; ++c)
        drawn += "---|";
    for (std::uint64_t r = 0; r <= last_row; ++r) {
        std::vector<std::string> cells;
        for (std::uint64_t c = 0; c <= last_column; ++c) {
            const std::uint64_t p = r * *columns + c;
            std::string text = cell_text(p < values.size() ? values[p] : Json{});
            const std::string formula =
                formulas.is_array() && p < formulas.size() ? text_of(formulas[p]) : std::string{};
            cells.push_back(formula.empty() ? std::move(text)
                                            : fmt::format(fmt::runtime(kFormula), formula, text));
        }
        drawn += fmt::format("\n| {} | {} |", r + 1, joined(cells, " | "));
    }
    return drawn;
}

std::vector<std::string> elements(std::string_view kind, const Json& answer) {
    std::vector<std::string> out;
    if (kind == "pages") pages(out, answer);
    if (kind == "key") keynote(out, answer);
    if (kind == "numbers") numbers(out, answer);
    return out;
}

}  // namespace computer::native
