// The share front in the desktop's Open With menus: a desktop entry `{identifier}.share.desktop` beside the
// program's own link handler (the data folder's applications folder), named "wenlox", hidden from the
// application menus, whose Exec line starts the front beside this executable with whatever the member opens
// with it (`%U`: files come as file: URIs), for any file and for web links. It is offered, never set as
// the default of anything (a desktop may still take it for one where nothing else handles a type).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/window.hpp"

namespace shell {

// The front's file name, beside the program.
inline constexpr std::string_view kShareFront = "wenlox-share";
// The types the entry takes: a file of a type nobody knows (application/octet-stream), the common kinds of
// documents, pictures, recordings and archives (the desktop's lookups go by the type itself and the types it
// is a kind of), and web links.
inline constexpr std::string_view kShareTypes =
    "application/octet-stream;application/pdf;text/plain;text/csv;text/markdown;text/html;application/json;"
    "application/rtf;application/msword;application/vnd.ms-excel;application/vnd.ms-powerpoint;"
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document;"
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;"
    "application/vnd.openxmlformats-officedocument.presentationml.presentation;"
    "application/vnd.oasis.opendocument.text;application/vnd.oasis.opendocument.spreadsheet;"
    "application/vnd.oasis.opendocument.presentation;application/epub+zip;"
    "image/png;image/jpeg;image/gif;image/webp;image/heic;image/tiff;image/bmp;image/svg+xml;"
    "video/mp4;video/quicktime;video/webm;audio/mpeg;audio/mp4;audio/x-wav;audio/ogg;"
    "application/zip;application/x-tar;application/gzip;application/x-7z-compressed;application/vnd.rar;"
    "x-scheme-handler/http;x-scheme-handler/https;";

// The index of the types the folder's entries take, which the desktop's handler lookups read: made anew by
// update-desktop-database from every entry there whenever the share entry is written.
inline constexpr std::string_view kTypesIndex = "mimeinfo.cache";

inline constexpr std::string_view kShareEntryNotWritten = "the share entry could not be written: {}";
inline constexpr std::string_view kShareTypesNotIndexed = "the share entry's types could not be indexed: {}";

// The entry's text for the front.
std::string share_entry(const std::filesystem::path& front);

// Writes the entry for the front (the one beside the program) when the front is there and the entry is
// missing, says anything else or is not in the folder's index of types, then indexes the folder anew; the
// framework's words when either fails. Without the front, nothing.
Result<void> keep_share_entry(std::string_view identifier, const std::filesystem::path& front);

}  // namespace shell
