#include "computer/pdf/pages.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/text.hpp"
#include "computer/acts/pictures.hpp"
#include "computer/recognise.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;

std::string kind_of(const ::mac::PdfWidget& widget) {
    if (widget.type == "/Tx") return "text";
    if (widget.type == "/Ch") return "choice";
    if (widget.type == "/Sig") return "signature";
    if (widget.type == "/Btn") return widget.control.empty() ? "button" : widget.control;
    return "button";
}

void add_widget(Json& field, const ::mac::PdfWidget& widget) {
    if (widget.read_only) field["readonly"] = true;
    const std::string kind = kind_of(widget);
    Json& options = field["options"];
    if (kind == "text" || kind == "choice") {
        field["value"] = widget.value;
        if (kind == "choice" && !widget.choices.empty()) {
            options = Json::array();
            for (const auto& choice : widget.choices)
                options.push_back(choice);
        }
    } else if (kind == "checkbox") {
        field["value"] = widget.on ? "on" : "off";
        options = Json::array({widget.state_name.empty() ? std::string("Yes") : widget.state_name});
    } else if (kind == "radio") {
        const std::string& name = widget.state_name;
        if (!name.empty() && std::ranges::find(options, Json(name)) == options.end()) options.push_back(name);
        if (widget.on) field["value"] = name;
    }
}

// The page's entry: its own text, unless it has too little and holds a picture worth reading whose
// recognised words (asked only then) are more.
Json entry_of(::mac::PdfDocument& document, std::uint32_t index, const std::vector<std::string>& languages,
              std::chrono::milliseconds limit) {
    const std::string text = document.text(index);
    const std::string own(base::text::trim(text));
    const std::size_t visible = visible_units(own);
    const Json plain = {{"n", index + 1}, {"text", own}};
    if (visible >= kOwnTextEnough) return plain;
    // A page drawn of lines and shapes alone (a slide's title, a blank page) holds no words but its own;
    // one whose pictures could not be told in time may hold a scan, and is read from how it looks.
    if (const auto images = document.images(index); images && std::ranges::none_of(*images, worth_reading))
        return plain;
    const auto [width, height] = acts::drawn_size(document.box(index), kDrawnEdge);
    const auto drawn = document.draw(index, width, height);
    if (!drawn) return plain;
    const auto lines = recognise::lines_of(*drawn, languages, limit);
    if (!lines || lines->empty()) return plain;
    std::string said;
    for (const auto& line : *lines)
        said += base::json::text_at(line, "t");
    if (visible_units(said) <= visible) return plain;
    return {{"n", index + 1}, {"lines", *lines}};
}

}  // namespace

bool worth_reading(const ::mac::PdfImage& image) {
    return std::min(image.width, image.height) >= kSmallestPictureSide &&
           std::max(image.width, image.height) >= kShortestPictureLine;
}

std::size_t visible_units(std::string_view text) {
    std::size_t units = 0;
    while (!text.empty()) {
        const auto c = base::text::first_char(text);
        if (!c) {
            // A byte that begins no character counts as one, as the replacement character would.
            ++units;
            text.remove_prefix(1);
            continue;
        }
        if (!base::text::white_space(c->scalar)) units += c->scalar >= 0x10000 ? 2 : 1;
        text.remove_prefix(c->length);
    }
    return units;
}

Json fields_of(::mac::PdfDocument& document) {
    // Asked at once: a document read in a worker is asked once, not page by page.
    const auto all = document.all_widgets();
    return fields_of(static_cast<std::uint32_t>(all.size()), [&](std::uint32_t index) { return all[index]; });
}

Json fields_of(std::uint32_t count,
               const std::function<std::vector<::mac::PdfWidget>(std::uint32_t)>& widgets_at) {
    Json fields = Json::array();
    std::vector<std::string> names;
    for (std::uint32_t index = 0; index < count; ++index)
        for (const auto& widget : widgets_at(index)) {
            if (widget.type.empty() || widget.name.empty()) continue;
            auto known = std::ranges::find(names, widget.name);
            if (known == names.end()) {
                names.push_back(widget.name);
                fields.push_back({{"name", widget.name},
                                  {"kind", kind_of(widget)},
                                  {"page", index + 1},
                                  {"value", ""},
                                  {"options", Json::array()},
                                  {"readonly", false}});
                known = names.end() - 1;
            }
            add_widget(fields[static_cast<std::size_t>(known - names.begin())], widget);
        }
    return fields;
}

Json read_document(const fs::path& path, std::uint64_t from, base::Clock& clock) {
    const auto document = ::mac::pdf_documents().open(path);
    if (!document) return {{"failed", "unreadable"}};
    if (document->locked()) return {{"locked", true}};
    const auto started = clock.now();
    const std::uint32_t count = document->count();
    const recognise::Languages languages = recognise::languages();
    Json pages = Json::array();
    Json next = nullptr;
    for (std::uint64_t n = from; n < count; ++n) {
        const auto spent = clock.now() - started;
        if (!pages.empty() && spent > kBudget) {
            next = n;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kMostTime - spent);
        pages.push_back(entry_of(*document, static_cast<std::uint32_t>(n), languages.use,
                                 std::max(left, std::chrono::milliseconds{1000})));
        if (document->stopped()) return {{"late", true}};
    }
    Json missing = Json::array();
    for (const auto& code : languages.missing)
        missing.push_back(code);
    Json fields = fields_of(*document);
    if (document->stopped()) return {{"late", true}};
    return {{"count", count},
            {"pages", std::move(pages)},
            {"next", std::move(next)},
            {"fields", std::move(fields)},
            {"missing", std::move(missing)},
            {"encrypted", document->encrypted()}};
}

}  // namespace computer::pdf
