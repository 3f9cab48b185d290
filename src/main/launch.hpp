// What reaches the running program from outside: a second launch of it, and links of its own scheme.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main/services.hpp"
#include "shell/app.hpp"

namespace wenlox {

// The page event each link reaches the pages as.
inline constexpr std::string_view kDeepLinkEvent = "deep-link";

// The launch's arguments with every name after the first `--share` that is not absolute (nor one of the
// program's options, "--" and a word) made absolute against `folder`, the one this launch was started in: the running program a later launch hands them to has a
// folder of its own, which names them nothing. Made lexically (a link in the name stays for the staging to
// look at); without a folder (it could not be told), as they are.
std::vector<std::string> shares_made_absolute(std::vector<std::string> arguments,
                                              const std::filesystem::path& folder);

// On a worker: files after `--share` are handed over; a launch that hands none over shows the main window.
// The working folder is not used.
void on_second_launch(shell::App& app, const Services& services, const std::vector<std::string>& arguments,
                      const std::string& working_folder);

// On the main thread, with the payload of "deep-link://new-url": a JSON array of absolute URLs (only JSON
// white space after it), else nothing at all happens. Each URL is learned, shows the main window, and is
// sent to the pages as the parser writes it; a failed send does not stop the next.
void on_deep_link(shell::App& app, const Services& services, std::string_view payload);

}  // namespace wenlox
