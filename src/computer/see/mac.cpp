#include "computer/see/mac.hpp"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/osa.hpp"
#include "computer/acts/witness.hpp"
#include "computer/platform/windows.hpp"
#include "computer/scripts/page.hpp"
#include "computer/scripts/sheet.hpp"
#include "computer/see.hpp"
#include "computer/see/export.hpp"
#include "mac/permissions.hpp"
#include "mac/temporary.hpp"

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
std::expected<fs::path, std::string> scratch_in_temporary(std::string_view pattern, std::string_view uuid) {
    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(fmt::format(fmt::runtime(kNotSeen), folder.error()));
    return *folder / fmt::format(fmt::runtime(pattern), uuid);
}

// The PDF a page or a sheet is drawn from, which the caller removes: a copy of a PDF (named with the
// picture's UUID), or the document as its app exports it, with that app's name (empty for a PDF).
std::expected<Exported, std::string> source(Computer& computer, const fs::path& path, std::string_view name,
                                            std::string_view kind, std::string_view uuid) {
    if (kind != "pdf") return exported(computer, path, name);
    auto copy = scratch_in_temporary(kScratchPdf, uuid);
    if (!copy) return std::unexpected(std::move(copy.error()));
    if (auto copied = base::copy_new(path, *copy); !copied)
        return std::unexpected(
            fmt::format(fmt::runtime(kCopyFailed), name, base::error_text(copied.error())));
    return Exported{std::move(*copy), {}};
}

// A whole number the script wrote that fits 32 bits.
std::optional<std::uint32_t> number(std::string_view word) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::string_view plural(std::uint64_t count) {
    return count == 1 ? "" : "s";
}

// What one of the pictures' scripts said, with the picture it left and the app that drew the PDF, read into
// the answer.
using Reading = std::function<std::expected<Json, std::string>(std::string_view said, const fs::path& jpeg,
                                                               std::string_view app)>;

// Runs a picture's script on the file's PDF (a copy, or its app's export) with the scratch picture and
// `arguments` after them, and reads what it said; the PDF and the picture are gone before this returns.
std::expected<Json, std::string> drawn_by_script(Computer& computer, const fs::path& path,
                                                 std::string_view name, std::string_view kind,
                                                 std::string_view script, std::vector<std::string> arguments,
                                                 const Reading& read) {
    const std::string uuid = base::uuid4();
    auto jpeg = scratch_in_temporary(kScratch, uuid);
    if (!jpeg) return std::unexpected(std::move(jpeg.error()));
    const base::Scratch picture_file{std::move(*jpeg)};
    auto drawn_from = source(computer, path, name, kind, uuid);
    if (!drawn_from) return std::unexpected(std::move(drawn_from.error()));
    const base::Scratch pdf{drawn_from->pdf};

    arguments.insert(arguments.begin(), {pdf.path().string(), picture_file.path().string()});
    const auto said = acts::osa(script, true, arguments);
    if (!said) return std::unexpected(fmt::format(fmt::runtime(kNotDrawn), name));
    return read(*said, picture_file.path(), drawn_from->app);
}

}  // namespace

std::expected<Json, std::string> window(std::string_view name, std::int64_t pid, base::proc::Limit limit) {
    // macOS is not asked to show its own prompt: the member grants it where the receipt points.
    if (!::mac::permissions().screen_capture())
        return std::unexpected(acts::why("screen", kNoScreenRecording));
    const std::string none = fmt::format(fmt::runtime(kNoWindowOpen), name);
    if (pid <= 0) return std::unexpected(none);
    const auto chosen = platform::pictured_among(platform::all(), pid);
    if (!chosen) return std::unexpected(none);

    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    const base::Scratch scratch{*folder / fmt::format(fmt::runtime(kScratch), base::uuid4())};

    const auto capture = base::proc::run(
        {.program = tools::path("screencapture"),
         .args = {"-x", "-o", "-t", "jpg", "-l", std::to_string(chosen->number), scratch.path().string()},
         .limit = limit});
    if (capture.end == base::proc::Result::End::not_started) return std::unexpected(capture.why);
    if (!capture.ok()) return std::unexpected(fmt::format(fmt::runtime(kNotPictured), name));
    // Scaled in place; a picture it could not scale is still a picture.
    base::proc::run({.program = tools::path("sips"),
                     .args = {"-Z", std::to_string(kLongestSide), scratch.path().string()},
                     .limit = limit});

    auto bytes = bytes_of(scratch.path());
    if (!bytes) return std::unexpected(unreadable(bytes.error()));

    const std::string_view title = base::text::trim(chosen->title);
    const std::string subject = title.empty() ? fmt::format(fmt::runtime(kWindow), name)
                                              : fmt::format(fmt::runtime(kTitledWindow), name, title);
    Json answer = acts::ok(fmt::format(fmt::runtime(kLookedAt), subject), acts::record("look", name, false));
    answer["image"] = base::base64(*bytes);
    return answer;
}

std::expected<Json, std::string> picture(const fs::path& path, std::string_view name, const Json& state,
                                         base::proc::Limit limit) {
    auto jpeg = scratch_in_temporary(kScratch, base::uuid4());
    if (!jpeg) return std::unexpected(std::move(jpeg.error()));
    const base::Scratch scratch{std::move(*jpeg)};
    const auto scaled = base::proc::run({.program = tools::path("sips"),
                                         .args = {"-s", "format", "jpeg", "-Z", std::to_string(kLongestSide),
                                                  path.string(), "--out", scratch.path().string()},
                                         .limit = limit});
    auto bytes = bytes_of(scratch.path());
    if (!scaled.ok() || !bytes) return std::unexpected(fmt::format(fmt::runtime(kNotAPicture), name));
    return shown(path, name, fmt::format(fmt::runtime(kLookedAtFile), name), state, *bytes, std::nullopt);
}

std::expected<Json, std::string> drawn_page(const fs::path& path, std::string_view name,
                                            base::proc::Limit limit) {
    const Json state = acts::file_state(path);
    auto made = scratch_in_temporary(kScratchFolder, base::uuid4());
    if (!made) return std::unexpected(std::move(made.error()));
    const base::Scratch folder{std::move(*made)};
    std::error_code error;
    fs::create_directories(folder.path(), error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kNotSeen), error.message()));

    const auto drawn = base::proc::run(
        {.program = tools::path("qlmanage"),
         .args = {"-t", "-s", std::to_string(kLongestSide), "-o", folder.path().string(), path.string()},
         .limit = limit});
    using End = base::proc::Result::End;
    if (drawn.end == End::not_started)
        return std::unexpected(fmt::format(fmt::runtime(kNotStarted), name, drawn.why));
    if (drawn.end == End::timed_out || drawn.end == End::status_unknown || drawn.end == End::no_memory)
        return std::unexpected(fmt::format(fmt::runtime(kTooLong), name));

    // Quick Look names its drawing after the file; whether it says it failed is not looked at.
    const fs::path png = folder.path() / (path.filename().native() + ".png");
    const fs::path jpeg = folder.path() / kDrawnJpeg;
    const auto turned =
        base::proc::run({.program = tools::path("sips"),
                         .args = {"-s", "format", "jpeg", png.string(), "--out", jpeg.string()},
                         .limit = limit});
    if (!turned.ok()) return std::unexpected(fmt::format(fmt::runtime(kNotDrawn), name));
    auto bytes = bytes_of(jpeg);
    if (!bytes) return std::unexpected(unreadable(bytes.error()));
    return shown(path, name, fmt::format(fmt::runtime(kDrawnByMac), name), state, *bytes, std::nullopt);
}

std::expected<Page, std::string> page_answer(std::string_view said, std::string_view name,
                                             std::string_view word, std::uint32_t n) {
    const auto words = base::text::words(said);
    if (words.size() == 2 && words[0] == "pages")
        return std::unexpected(fmt::format(fmt::runtime(kPastTheEnd), fmt::arg("name", name),
                                           fmt::arg("count", words[1]), fmt::arg("word", word),
                                           fmt::arg("n", n)));
    if (words.size() == 4 && words[0] == "ok") {
        const auto count = number(words[1]);
        const auto width = number(words[2]);
        const auto height = number(words[3]);
        if (count && width && height) return Page{.count = *count, .width = *width, .height = *height};
    }
    return std::unexpected(fmt::format(fmt::runtime(kNotDrawn), name));
}

std::expected<Json, std::string> page(Computer& computer, const fs::path& path, std::string_view name,
                                      std::string_view kind, std::uint32_t n) {
    const std::string_view word = word_of(kind);
    if (n == 0) return std::unexpected(fmt::format(fmt::runtime(kCountsFrom), word));
    const Json state = acts::file_state(path);
    const auto read = [&](std::string_view said, const fs::path& jpeg,
                          std::string_view app) -> std::expected<Json, std::string> {
        const auto drawn = page_answer(said, name, word, n);
        if (!drawn) return std::unexpected(std::move(drawn.error()));
        auto bytes = bytes_of(jpeg);
        if (!bytes) return std::unexpected(unreadable(bytes.error()));
        const std::string receipt =
            kind == "pdf"
                ? fmt::format(fmt::runtime(kLookedAtPage), fmt::arg("n", n), fmt::arg("name", name),
                              fmt::arg("count", drawn->count), fmt::arg("s", plural(drawn->count)))
                : fmt::format(fmt::runtime(kLookedAtDrawn), fmt::arg("word", word), fmt::arg("n", n),
                              fmt::arg("name", name), fmt::arg("count", drawn->count),
                              fmt::arg("s", plural(drawn->count)), fmt::arg("app", app));
        return shown(path, name, receipt, state, *bytes,
                     Size{.width = drawn->width, .height = drawn->height});
    };
    return drawn_by_script(computer, path, name, kind, scripts::page,
                           {std::to_string(n), std::to_string(kLongestSide)}, read);
}

std::expected<Json, std::string> whole(Computer& computer, const fs::path& path, std::string_view name,
                                       std::string_view kind) {
    const std::string_view word = word_of(kind);
    const Json state = acts::file_state(path);
    const auto read = [&](std::string_view said, const fs::path& jpeg,
                          std::string_view by) -> std::expected<Json, std::string> {
        const auto words = base::text::words(said);
        if (words.size() == 1 && words[0] == "empty")
            return std::unexpected(
                fmt::format(fmt::runtime(kNoPages), fmt::arg("name", name), fmt::arg("word", word)));
        if (words.size() != 5 || words[0] != "ok")
            return std::unexpected(fmt::format(fmt::runtime(kNotDrawn), name));
        // A number the script wrote that does not read counts as none.
        const std::uint32_t count = number(words[1]).value_or(0);
        const std::uint32_t on_sheet = number(words[2]).value_or(0);
        const Size size{.width = number(words[3]).value_or(0), .height = number(words[4]).value_or(0)};
        auto bytes = bytes_of(jpeg);
        if (!bytes) return std::unexpected(unreadable(bytes.error()));

        const std::string_view app = kind == "pdf" ? kThisComputer : by;
        Json answer = shown(path, name, sheet_receipt(name, word, on_sheet, count, app), state, *bytes, size);
        answer["pages"] = count;
        answer["drawn"] = on_sheet;
        return answer;
    };
    return drawn_by_script(computer, path, name, kind, scripts::sheet,
                           {std::to_string(kSheetWidth), std::to_string(kSheetMost)}, read);
}

}  // namespace computer::see::mac
