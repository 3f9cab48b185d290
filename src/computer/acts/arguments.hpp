// How every act's arguments are read: the `arguments` object, its texts, flags and numbers as the act table
// and the act modules take them, the kinds of file read for their words or their speech, and the app an app
// act addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace computer::acts {

// The kinds read for their words and for their speech.
inline constexpr std::string_view kPictureKinds[] = {"png",  "jpg",  "gif",  "tif", "bmp",
                                                     "jpeg", "webp", "heic", "tiff"};
inline constexpr std::string_view kRecordingKinds[] = {"mp3", "m4a", "wav", "aif",  "aac", "caf",
                                                       "mp4", "m4v", "mov", "aiff", "flac"};

// The act's `arguments`; an empty object when it has none or they are no object.
const base::Json& arguments_of(const base::Json& act);

// The act's arguments as the act table reads them. A text is the value when it is a JSON text, else empty,
// and is not trimmed; a flag is true only for the JSON true; `offset` is a non-negative JSON integer, else 0;
// `slide` the same cut to its low 32 bits, else 1.
std::string argument_text(const base::Json& arguments, std::string_view key);
bool argument_flag(const base::Json& arguments, std::string_view key);
std::uint64_t argument_offset(const base::Json& arguments);
std::uint32_t argument_slide(const base::Json& arguments);

// The file kind of an act's path: the lower-cased extension of the trimmed text.
std::string kind_of_text(std::string_view path);

// The value under `key` of an arguments object; null when there is none.
const base::Json& argument(const base::Json& arguments, std::string_view key);

// The app an app act addresses: its name, its process name and its process id (0 when it does not run).
struct Addressed {
    std::string name;
    std::string process;
    std::int32_t pid = 0;
    bool operator==(const Addressed&) const = default;
};

}  // namespace computer::acts
