// The program's own desktop entry: `{identifier}.desktop` in the data folder's applications folder
// ($XDG_DATA_HOME, else ~/.local/share), listed in the desktop's application menu with the program's icon
// (`Icon={identifier}`, laid in the icon theme by shell/app_icon.hpp), whose Exec line starts this very
// executable with the opened link (`%u`, nothing when the member starts it from the menu), so that a link
// opened anywhere, and a start from the menu while it runs, arrive as a second launch; made the scheme's
// default handler on the display unless another handler is set.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/display.hpp"
#include "shell/window.hpp"

namespace shell {

inline constexpr std::string_view kHandlerNotWritten = "the link handler's entry could not be written: {}";
inline constexpr std::string_view kHandlerNotDefault = "the link handler could not be made the default: {}";

// What the application menu says of the program beside its name.
inline constexpr std::string_view kHandlerComment = "Your wenlox workspace, and your agent on this computer";

// The entry's text for the executable and the scheme, its icon the identifier's.
std::string handler_entry(const std::filesystem::path& executable, std::string_view scheme,
                          std::string_view identifier);

// Writes the entry when it is missing or says anything else (another executable's, say), then makes it the
// scheme's default handler through the display where none is set; the framework's words when either fails.
Result<void> keep_scheme_handler(std::string_view identifier, std::string_view scheme, Display& display);

}  // namespace shell
