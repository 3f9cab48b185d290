// The program as the handler of its link scheme on the desktop: a desktop entry `{identifier}.desktop` in the
// data folder's applications folder ($XDG_DATA_HOME, else ~/.local/share) whose Exec line starts this very
// executable with the opened link (`%u`), so that a link opened anywhere arrives as a second launch; made
// the scheme's default handler on the display unless another handler is set.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/display.hpp"
#include "shell/window.hpp"

namespace shell {

inline constexpr std::string_view kHandlerNotWritten = "the link handler's entry could not be written: {}";
inline constexpr std::string_view kHandlerNotDefault = "the link handler could not be made the default: {}";

// The entry's text for the executable and the scheme.
std::string handler_entry(const std::filesystem::path& executable, std::string_view scheme);

// Writes the entry when it is missing or says anything else (another executable's, say), then makes it the
// scheme's default handler through the display where none is set; the framework's words when either fails.
Result<void> keep_scheme_handler(std::string_view identifier, std::string_view scheme, Display& display);

}  // namespace shell
