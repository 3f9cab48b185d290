// The local path a file URL names, as apps give the documents their windows show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace computer::platform {

// The path of a "file://" URL (the host, when there is one, only "localhost"), percent-decoded, without
// trailing "/". Nothing for any other text, a "%" not followed by two hexadecimal digits (one among the last
// two bytes stays as it is), bytes that are not UTF-8, a NUL, or a URL naming only the root folder.
std::optional<std::string> file_url_path(std::string_view url);

}  // namespace computer::platform
