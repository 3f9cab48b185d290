// Records to and from files on the Mac: a message's attachments and a photo's original saved into a granted
// folder (each file written entered in the read map as read by the agent and told in the witness), and a
// picture or film file brought into a Photos album.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "computer/records/item.hpp"
#include "computer/records/read.hpp"
#include "computer/records/records.hpp"

namespace computer {
class Computer;
}

namespace computer::records {

// Refusals, framed `no_means`.
inline constexpr std::string_view kToAFolder =
    "Nothing was copied: `to` is a folder on their computer (~/\u2026/), inside one they granted.";
// The path in `~/` form.
inline constexpr std::string_view kNotTaken =
    "Nothing was imported: {} is not a picture or a film Photos takes.";
inline constexpr std::string_view kToAnAlbum =
    "Nothing was imported: `to` is an album, by its name (photos:Album).";

// What follows a refusal when attachments were saved before it: the paths in `~/` form joined by ", ".
inline constexpr std::string_view kSavedBefore = " Saved before that, and kept: {}.";
// The private folder a file to import is copied into for Photos, in the member's temporary folder; {} is the
// program's process id and a new UUID, "{pid}-{uuid}", as the pictures' scratch folders are named, so that a
// program that ended during an import leaves nothing there once a later one sweeps them.
inline constexpr std::string_view kImportFolder = "wenlox-see-{}";
// A file to import that could not be copied to be handed to Photos: its name and the system's words.
inline constexpr std::string_view kImportUnread = "Nothing was imported: {} could not be read ({}).";

// Receipts. Which, the message's title, the paths in `~/` form joined by ", ".
inline constexpr std::string_view kSavedAttachments = "Saved {} of \u201c{}\u201d: {}.";
inline constexpr std::string_view kTheAttachment = "the attachment";
inline constexpr std::string_view kTheAttachments = "the attachments";
// The photo's title, the path in `~/` form.
inline constexpr std::string_view kSavedOriginal = "Saved the original of \u201c{}\u201d as {}.";
// The file's name, the album's name, the new photo's address.
inline constexpr std::string_view kImported =
    "Imported {} into {} in Photos. Its address: {}. The file on their computer stays.";
// The record's subject of an import: the file's name.
inline constexpr std::string_view kInPhotos = "{} in Photos";

// The extensions (in lower case) of the files Photos takes.
inline constexpr std::string_view kPhotosTakes[] = {"jpg",  "jpeg", "png", "heic", "gif", "tif",
                                                    "tiff", "webp", "bmp", "mov",  "mp4", "m4v"};

// The message's attachments (only the one named `name`, when not empty) saved into the folder `to`.
Answer save_attachments(Records& records, Computer& computer, const Item& message, std::string_view to,
                        std::string_view name);

// The photo's original saved into the folder `to`. (`export` is a word of the language.)
Answer export_(Records& records, Computer& computer, const Item& photo, std::string_view to);

// The file the act's `from` names brought into the album its `to` names, made first when there is none.
Answer import(Records& records, Computer& computer, const base::Json& arguments);

}  // namespace computer::records
