#include "computer/see/mac.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/osa.hpp"
#include "computer/acts/pictures.hpp"
#include "computer/acts/witness.hpp"
#include "computer/platform/windows.hpp"
#include "computer/see.hpp"
#include "computer/see/export.hpp"
#include "computer/see/sheet.hpp"
#include "mac/accessibility.hpp"
#include "mac/pdf_documents.hpp"
#include "mac/permissions.hpp"
#include "mac/pictures.hpp"
#include "mac/screen_capture.hpp"
#include "mac/temporary.hpp"
#include "mac/web_pages.hpp"

namespace computer::see::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The picture's bytes, or why there are none to show.
std::expected<std::string, std::string> bytes_of(const fs::path& path) {
    auto bytes = base::read_regular(path);
    if (!bytes) return std::unexpected(base::error_text(bytes.error()));
    if (bytes->empty()) return std::unexpected(std::string(kEmptyPicture));
    return std::move(*bytes);
}

std::string unreadable(std::string_view why) {
    return fmt::format(fmt::runtime(kUnreadable), why);
}

// A scratch name in the member's temporary folder, or the system's words for why there is none.
std::expected<fs::path, std::string> scratch_in_temporary(std::string_view pattern, std::string_view mark) {
    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(fmt::format(fmt::runtime(kNotSeen), folder.error()));
    return *folder / fmt::format(fmt::runtime(pattern), mark);
}

// The PDF a page or a sheet is drawn from, which the caller removes: a copy of a PDF (named with the
// picture's scratch mark), made from the file held, or the document as its app exports it, with that app's
// name (empty for a PDF).
std::expected<Exported, std::string> source(Computer& computer, const acts::Handed& file,
                                            std::string_view name, std::string_view kind,
                                            std::string_view mark) {
    if (kind != "pdf") return exported(computer, file, name);
    auto copy = scratch_in_temporary(kScratchPdf, mark);
    if (!copy) return std::unexpected(std::move(copy.error()));
    auto opened = file.open();
    auto copied = opened ? base::copy_new(*opened, *copy) : std::unexpected(opened.error());
    if (!copied)
        return std::unexpected(
            fmt::format(fmt::runtime(kCopyFailed), name, base::error_text(copied.error())));
    return Exported{std::move(*copy), {}};
}

std::string not_drawn(std::string_view name) {
    return fmt::format(fmt::runtime(kNotDrawn), name);
}

// A page's size as it is shown, turned as the page says.
std::pair<double, double> shown_size(const ::mac::PdfBox& box) {
    return box.rotation % 180 != 0 ? std::pair{box.height, box.width} : std::pair{box.width, box.height};
}

// What one of the pictures makes of the PDF's document, with the app that drew the PDF.
using Drawing =
    std::function<std::expected<Json, std::string>(::mac::PdfDocument& document, std::string_view app)>;

// Opens the file's PDF (a copy, or its app's export) and draws from it; the PDF is gone before this returns.
std::expected<Json, std::string> drawn(Computer& computer, const acts::Handed& file, std::string_view name,
                                       std::string_view kind, const Drawing& draw) {
    auto drawn_from = source(computer, file, name, kind, scratch_mark());
    if (!drawn_from) return std::unexpected(std::move(drawn_from.error()));
    const base::Scratch pdf{drawn_from->pdf};
    const auto document = ::mac::pdf_documents().open(pdf.path());
    if (!document || document->locked()) return std::unexpected(not_drawn(name));
    return draw(*document, drawn_from->app);
}

// Where the window server lists none of the app's windows (an app drawn on Wayland itself), its window as the
// accessibility bus gives it: the first of its windows there at least as large as a framed one, at the place
// and of the size the bus says.
std::optional<platform::Seen> window_on_the_bus(std::int64_t pid) {
    const ::mac::Held app = ::mac::accessibility().application(pid);
    const auto windows = app ? app->attribute("AXWindows") : std::nullopt;
    const auto* listed = windows ? std::get_if<::mac::Elements>(&*windows) : nullptr;
    if (!listed) return std::nullopt;
    for (const ::mac::Held& window : *listed) {
        const auto place = window->attribute("AXPosition");
        const auto size = window->attribute("AXSize");
        const auto* at = place ? std::get_if<::mac::Point>(&*place) : nullptr;
        const auto* extent = size ? std::get_if<::mac::Size>(&*size) : nullptr;
        if (!at || !extent || extent->width < platform::kFramedAtLeast ||
            extent->height < platform::kFramedAtLeast)
            continue;
        const auto title = window->attribute("AXTitle");
        const auto* text = title ? std::get_if<std::string>(&*title) : nullptr;
        return platform::Seen{.pid = pid,
                              .layer = 0,
                              .x = at->x,
                              .y = at->y,
                              .width = extent->width,
                              .height = extent->height,
                              .title = text ? *text : std::string{},
                              .on_screen = true};
    }
    return std::nullopt;
}

}  // namespace

std::expected<Json, std::string> window(std::string_view name, std::int64_t pid, base::proc::Limit limit) {
    // macOS is not asked to show its own prompt: the member grants it where the receipt points.
    if (!::mac::permissions().screen_capture())
        return std::unexpected(acts::why("screen", kNoScreenRecording));
    const std::string none = fmt::format(fmt::runtime(kNoWindowOpen), name);
    if (pid <= 0) return std::unexpected(none);
    auto chosen = platform::pictured_among(platform::all(), pid);
    const bool listed = chosen.has_value();
    if (!listed) chosen = window_on_the_bus(pid);
    if (!chosen) return std::unexpected(none);

    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    const base::Scratch scratch{*folder / fmt::format(fmt::runtime(kScratch), scratch_mark())};

    auto& capture = ::mac::screen_capture();
    // A window the bus says lies at the screen's very corner is one whose toolkit was never told its place (a
    // Wayland app's): cut there, the picture could be another app's. The member picks it instead.
    const bool unplaced = chosen->x == 0 && chosen->y == 0;
    const auto captured =
        listed ? capture.window(chosen->number, scratch.path(), limit.value)
        : unplaced
            ? capture.chosen(scratch.path(), limit.value)
            : capture.area({.x = chosen->x, .y = chosen->y, .width = chosen->width, .height = chosen->height},
                           scratch.path(), limit.value);
    if (!captured) {
        if (captured.error().kind == ::mac::CaptureFailure::Kind::did_not_start)
            return std::unexpected(captured.error().words);
        return std::unexpected(fmt::format(fmt::runtime(kNotPictured), name));
    }
    auto bytes = bytes_of(scratch.path());
    if (!bytes) return std::unexpected(unreadable(bytes.error()));
    // A picture that could not be scaled is still a picture.
    if (auto scaled = acts::jpeg_of(scratch.path(), kLongestSide)) bytes = std::move(*scaled);

    const std::string_view title = base::text::trim(chosen->title);
    const std::string subject = title.empty() ? fmt::format(fmt::runtime(kWindow), name)
                                              : fmt::format(fmt::runtime(kTitledWindow), name, title);
    Json answer = acts::ok(fmt::format(fmt::runtime(kLookedAt), subject), acts::record("look", name, false));
    answer["image"] = base::base64(*bytes);
    return answer;
}

std::expected<Json, std::string> picture(const acts::Handed& file, std::string_view name, const Json& state) {
    const auto jpeg = acts::jpeg_of(file.at(), kLongestSide);
    // A picture not read in time says nothing of the file.
    if (!jpeg && jpeg.error().why == ::mac::Unread::late)
        return std::unexpected(std::string(acts::kNoAnswerInTime));
    if (!jpeg) return std::unexpected(fmt::format(fmt::runtime(kNotAPicture), name));
    return shown(file.path(), name, fmt::format(fmt::runtime(kLookedAtFile), name), state, *jpeg,
                 std::nullopt);
}

std::expected<Json, std::string> drawn_page(const acts::Handed& file, std::string_view name,
                                            const std::vector<std::string>& granted, base::proc::Limit limit) {
    const Json state = acts::file_state(file.at());
    auto made = scratch_in_temporary(kScratchFolder, scratch_mark());
    if (!made) return std::unexpected(std::move(made.error()));
    const base::Scratch folder{std::move(*made)};
    std::error_code error;
    fs::create_directories(folder.path(), error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kNotSeen), error.message()));

    // A file the page names is drawn only where the agent could have read it itself.
    const auto may_show = [&granted](const fs::path& file) {
        return acts::inside(granted, file.native(), true).has_value();
    };
    // The engine reads the page by its name, to find the files it names beside it in its folder: it is named
    // only while it still leads to the file held, and read at once, with nothing to wait for between (the
    // files beside it are drawn only while that name is still the page it read).
    auto named = acts::by_name(file);
    if (!named) return std::unexpected(std::move(named.error()));
    const auto drawn =
        ::mac::web_pages().draw(*named, folder.path(), kLongestSide, kMostPage, limit.value, may_show);
    if (!drawn) {
        if (drawn.error().kind == ::mac::PageFailure::Kind::timed_out)
            return std::unexpected(fmt::format(fmt::runtime(kTooLong), name));
        return std::unexpected(fmt::format(fmt::runtime(kNotStarted), name, drawn.error().words));
    }
    const auto jpeg = acts::jpeg_of(drawn->png, 0);
    if (!jpeg) return std::unexpected(not_drawn(name));
    std::string receipt = fmt::format(fmt::runtime(kDrawnPage.here()), name);
    if (!drawn->left_out.empty()) {
        std::string listed;
        for (std::size_t i = 0; i < std::min(drawn->left_out.size(), kNamedLeftOut); ++i)
            listed += (i == 0 ? "" : ", ") + base::text::lossy(drawn->left_out[i]);
        if (drawn->left_out.size() > kNamedLeftOut)
            listed += fmt::format(fmt::runtime(kMoreLeftOut), drawn->left_out.size() - kNamedLeftOut);
        receipt += fmt::format(fmt::runtime(kLeftOut), listed);
    }
    return shown(file.path(), name, receipt, state, *jpeg, std::nullopt);
}

std::expected<Json, std::string> page(Computer& computer, const acts::Handed& file, std::string_view name,
                                      std::string_view kind, std::uint32_t n) {
    const std::string_view word = word_of(kind);
    if (n == 0) return std::unexpected(fmt::format(fmt::runtime(kCountsFrom), word));
    const Json state = acts::file_state(file.at());
    return drawn(
        computer, file, name, kind,
        [&](::mac::PdfDocument& document, std::string_view app) -> std::expected<Json, std::string> {
            const std::uint32_t count = document.count();
            if (n > count)
                return std::unexpected(fmt::format(
                    fmt::runtime(kPastTheEnd), fmt::arg("name", name), fmt::arg("count", count),
                    fmt::arg("word", word), fmt::arg("s", base::text::plural_s(count)), fmt::arg("n", n)));
            const auto [width, height] = acts::drawn_size(document.box(n - 1), kLongestSide);
            const auto bitmap = document.draw(n - 1, width, height);
            if (!bitmap) return std::unexpected(not_drawn(name));
            const auto jpeg = ::mac::pictures().encode(*bitmap, acts::kJpegQuality);
            if (!jpeg) return std::unexpected(not_drawn(name));
            const std::string receipt =
                kind == "pdf"
                    ? fmt::format(fmt::runtime(kLookedAtPage), fmt::arg("n", n), fmt::arg("name", name),
                                  fmt::arg("count", count), fmt::arg("s", base::text::plural_s(count)))
                    : fmt::format(fmt::runtime(kLookedAtDrawn), fmt::arg("word", word), fmt::arg("n", n),
                                  fmt::arg("name", name), fmt::arg("count", count),
                                  fmt::arg("s", base::text::plural_s(count)), fmt::arg("app", app));
            return shown(file.path(), name, receipt, state, *jpeg,
                         Size{.width = bitmap->width, .height = bitmap->height});
        });
}

std::expected<Json, std::string> whole(Computer& computer, const acts::Handed& file, std::string_view name,
                                       std::string_view kind) {
    const std::string_view word = word_of(kind);
    const Json state = acts::file_state(file.at());
    return drawn(
        computer, file, name, kind,
        [&](::mac::PdfDocument& document, std::string_view by) -> std::expected<Json, std::string> {
            const std::uint32_t count = document.count();
            if (count < 1)
                return std::unexpected(
                    fmt::format(fmt::runtime(kNoPages), fmt::arg("name", name), fmt::arg("word", word)));
            const auto [first_width, first_height] = shown_size(document.box(0));
            const Layout layout = sheet_layout(count, kSheetMost, kSheetWidth, first_width, first_height);
            ::mac::Sheet sheet{.width = layout.width, .height = layout.height, .ground = kGround};
            // Reserved whole, so that the tiles' pointers into it hold.
            std::vector<::mac::Bitmap> pages;
            pages.reserve(layout.n);
            for (std::uint32_t i = 0; i < layout.n; ++i) {
                const Cell cell = cell_at(layout, i);
                const auto [width, height] = shown_size(document.box(i));
                const Fitted fit = fitted(layout, width, height);
                sheet.blanks.push_back(
                    {.x = cell.x, .y = cell.y, .width = layout.cell_width, .height = layout.picture_height});
                sheet.labels.push_back({.text = std::to_string(i + 1),
                                        .x = cell.label_x,
                                        .y = cell.label_y,
                                        .size = layout.label,
                                        .ink = kInk});
                // A page that cannot be drawn leaves its cell blank under its number.
                auto page = document.draw(i, fit.width, fit.height);
                if (!page) continue;
                pages.push_back(std::move(*page));
                sheet.tiles.push_back({.bitmap = &pages.back(), .x = cell.x + fit.dx, .y = cell.y + fit.dy});
            }
            const auto canvas = ::mac::pictures().draw(sheet);
            if (!canvas) return std::unexpected(not_drawn(name));
            const auto jpeg = ::mac::pictures().encode(*canvas, acts::kJpegQuality);
            if (!jpeg) return std::unexpected(not_drawn(name));
            const std::string_view app = kind == "pdf" ? kThisComputer : by;
            Json answer = shown(file.path(), name, sheet_receipt(name, word, layout.n, count, app), state,
                                *jpeg, Size{.width = layout.width, .height = layout.height});
            answer["pages"] = count;
            answer["drawn"] = layout.n;
            return answer;
        });
}

}  // namespace computer::see::mac
