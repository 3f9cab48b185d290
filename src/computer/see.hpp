// Pictures of files as they look, for what words do not carry: a picture file scaled down, a web page drawn
// by macOS, one page or slide of a PDF or of a document its app draws, or a contact sheet of a whole PDF or
// document. The drawing itself is the Mac's (see/mac.hpp); documents are first turned into a PDF by their own
// app, or on this build Word, Excel and PowerPoint documents by LibreOffice (see/export.hpp). The picture travels inside the answer as base64.
//
// see/ holds, beside this header's `page_at`, `whole_at`, `whole`, `shown`, `sheet_receipt`: the Mac's
// drawings `see::mac::picture`, `drawn_page`, `page`, `whole` and a picture of an app's window
// `see::mac::window` (mac.hpp); the contact sheet's layout `sheet_layout`, `cell_at`, `fitted` (sheet.hpp);
// documents drawn into a PDF by their own app (`apps::mac::export_pdf`) or by the LibreOffice kept while they
// are drawn (`libreoffice::draws`, `libreoffice::export_pdf`, `converted`, `Office`, `office`, `rest`,
// libreoffice.hpp) and kept for the run `exported`, `Exports`, `exports`, `stamp`, `exports_dir`, with the hook
// `readable`, and the scratch of pictures `scratch_mark`, `sweep_scratch` (export.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/config.hpp"

namespace computer {
class Computer;
}

namespace computer::see {

inline constexpr std::string_view kOnlyOnePage =
    "Only a picture, a PDF, a web page or a document an app here draws is seen this way \u2014 a PowerPoint "
    "or Keynote deck, a Word or Pages document, an Excel or Numbers sheet. For anything else, AppSee is a "
    "picture of an app's window.";
inline constexpr std::string_view kOnlyWhole =
    "Only a picture, a PDF or a document an app here draws is seen this way \u2014 a PowerPoint or Keynote "
    "deck, a Word or Pages document, an Excel or Numbers sheet. For anything else, AppSee is a picture of an "
    "app's window.";

// The receipt of a whole document: {name}, {drawn}, {word}, {s}, {rest}, {app}; {rest} is `kNotAll` when
// fewer pages were drawn than the document has.
inline constexpr std::string_view kSheet =
    "Looked at {name} whole: {drawn} {word}{s} on one sheet, each numbered{rest}, as {app} draws it. A "
    "{word} "
    "is seen at full size by its number.";
inline constexpr std::string_view kNotAll =
    " \u2014 the first {drawn} of {count}; the rest are seen by number";

// The web pages Quick Look draws, which have no whole.
inline constexpr std::string_view kWebKinds[] = {"html", "htm", "svg"};

// What one page is called in a kind: "slide" in a deck, "page" in everything else (a sheet's export too).
std::string_view word_of(std::string_view kind);

// A picture's answer: {success, receipt, record {look, subject, false}, image (the JPEG in base64), width and
// height when `size` is given, witness [the file with its state from the act's start]}.
struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
base::Json shown(const std::filesystem::path& path, std::string_view subject, std::string_view receipt,
                 const base::Json& state, std::string_view jpeg, std::optional<Size> size);

// The receipt of a contact sheet with `drawn` of the document's `count` pages, as `app` draws it.
std::string sheet_receipt(std::string_view name, std::string_view word, std::uint64_t drawn,
                          std::uint64_t count, std::string_view app);

// Page `n` (from 1) of a file at a path of wenlox's own (a copy), routed by its kind; the answer or the
// refusal text.
std::expected<base::Json, std::string> page_at(Computer& computer, const std::filesystem::path& path,
                                               std::uint32_t n);
// The same of the file the path guard held: its state is the held file's, and whatever draws it is handed the
// held file, never its path again.
std::expected<base::Json, std::string> page_at(Computer& computer, const acts::Held& file, std::uint32_t n);
// The whole file at a path of wenlox's own: a contact sheet of a PDF or document, or the picture itself.
std::expected<base::Json, std::string> whole_at(Computer& computer, const std::filesystem::path& path);
// `ComputerSee` with `whole`: the path guard on the path as the act gives it, then `whole_at`.
std::expected<base::Json, std::string> whole(Computer& computer, const Config& config, std::string_view path);

}  // namespace computer::see
