// Pictures of web pages (HTML and SVG files) as a browser engine draws them, with none of the page's scripts
// running and nothing fetched from the network: the top of the page, with the files it names in its own
// folder, for the caller to turn into a JPEG, and what it named that was left out. A failure says which of
// two ways it failed, with the system's own words where it gave any.
//
// On a Mac this is Quick Look, `qlmanage` (`quick_look`): `-t -s 1400 -o <folder> <page>`, run with a time
// limit, which leaves its drawing in the folder as "<page's name>.png" (its exit status is not looked at);
// its start failing is `did_not_start`, its time running out `timed_out`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

struct PageFailure {
    enum class Kind {
        did_not_start,  // nothing could draw it here
        timed_out,      // the drawing did not end within its limit, and was stopped
    };
    Kind kind = Kind::did_not_start;
    std::string words;
    bool operator==(const PageFailure&) const = default;
};

// A page drawn: the PNG file, which holds no picture where the drawing failed, and what the page named that
// was not drawn with it (a file outside its folder or hidden there, one on the network, one too large), each
// as the page's folder names it or as its address, in the order the page asked for them.
struct DrawnPage {
    std::filesystem::path png;
    std::vector<std::string> left_out = {};
    bool operator==(const DrawnPage&) const = default;
};

struct WebPages {
    virtual ~WebPages() = default;
    // Draws the page in the file, at most `longest` pixels on a side, into a PNG file in `folder` (which the
    // caller made, and removes). Within `limit`; a page, or a file of its folder, of more than `most` bytes is
    // not drawn. A file the page names below its own folder is drawn only where `may_show` takes its path
    // (the caller's rules for what the agent may see); none is without it.
    virtual std::expected<DrawnPage, PageFailure> draw(
        const std::filesystem::path& page, const std::filesystem::path& folder, std::uint32_t longest,
        std::uint64_t most, std::chrono::milliseconds limit,
        const std::function<bool(const std::filesystem::path&)>& may_show = {}) = 0;
};

template <>
std::unique_ptr<WebPages> built_in<WebPages>();

inline WebPages& web_pages() {
    return Slot<WebPages>::get();
}

// The Mac's drawing: the program `base::tools::path("qlmanage")` (none on this build) run as above.
std::unique_ptr<WebPages> quick_look();

}  // namespace mac
