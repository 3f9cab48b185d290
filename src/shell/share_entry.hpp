// The share front in the desktop's Open With menus: a desktop entry `{identifier}.share.desktop` beside the
// program's own entry (the data folder's applications folder), named for what it does ("Add to a wenlox
// workspace") and carrying the program's icon, hidden from the application menus, whose Exec line starts the
// front beside this executable with whatever the member opens with it (`%U`: files come as file: URIs), for
// any file and for web links.
//
// It is offered after the apps that open a file, and is the default of a kind only where no app opens it
// (a desktop takes the first handler where the member set none): the entry takes one type of the
// program's own, `kShareType`, and a package of the member's MIME database makes every kind it takes a kind
// of that type. A desktop's handler lookup goes by a file's own type first, in every folder of entries, and
// only then by the types it is a kind of, so an entry of the member's own folder that named a file's type
// itself would come first, and be taken for the default, wherever the member set none.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace shell {

// The front's file name, beside the program.
inline constexpr std::string_view kShareFront = "wenlox-share";
// The program's own type, the one the entry takes.
inline constexpr std::string_view kShareType = "application/x-wenlox-share";
// The kinds made kinds of it, each a kind that no other kind holds in the shared MIME database, so that a
// file's own type and every other kind it is of come first: files of a type nobody knows
// (application/octet-stream), text (which CSV, Markdown, HTML, RTF, SVG and JSON files are), zip archives
// (which Office Open XML, OpenDocument and EPUB documents are), OLE storage (older Word documents), Ogg, PDFs,
// older Excel and PowerPoint documents, pictures, recordings, films, the other archives, and web links.
inline constexpr std::string_view kShareTypes =
    "application/octet-stream;text/plain;application/zip;application/x-ole-storage;application/ogg;"
    "application/pdf;application/vnd.ms-excel;application/vnd.ms-powerpoint;"
    "image/png;image/jpeg;image/gif;image/webp;image/heif;image/tiff;image/bmp;"
    "video/mp4;video/quicktime;video/webm;audio/mpeg;audio/mp4;audio/x-wav;"
    "application/x-tar;application/gzip;application/x-7z-compressed;application/vnd.rar;"
    "x-scheme-handler/http;x-scheme-handler/https;";

// The entry's name, in English and in Korean (which a Korean desktop shows); the sheet's window says the same.
inline constexpr std::string_view kShareName = "Add to a wenlox workspace";
inline constexpr std::string_view kShareNameKorean = "wenlox 워크스페이스에 추가";

// The index of the types the folder's entries take, which the desktop's handler lookups read: made anew by
// update-desktop-database from every entry there whenever the share entry is written.
inline constexpr std::string_view kTypesIndex = "mimeinfo.cache";
// Where the member's MIME database lies in the data folder, the package's folder in it, and the index of the
// kinds' kinds that update-mime-database makes from its packages.
inline constexpr std::string_view kMimeFolder = "mime";
inline constexpr std::string_view kMimePackages = "packages";
inline constexpr std::string_view kKindsIndex = "subclasses";

inline constexpr std::string_view kShareEntryNotWritten = "the share entry could not be written: {}";
inline constexpr std::string_view kShareTypesNotIndexed = "the share entry's types could not be indexed: {}";

// The entry's text for the front, its icon the identifier's.
std::string share_entry(const std::filesystem::path& front, std::string_view identifier);

// The MIME package that makes each of `kShareTypes` a kind of `kShareType`.
std::string share_types_package();

// Writes the entry for the front (the one beside the program) and the package beside the member's MIME
// database when either is missing, says anything else or is not in its folder's index, then indexes that
// folder anew; the framework's words when any of it fails. Without the front, nothing.
Result<void> keep_share_entry(std::string_view identifier, const std::filesystem::path& front);

}  // namespace shell
