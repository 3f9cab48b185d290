// The Mac's web page drawing, Quick Look's `qlmanage`, run as a program: what a Mac port installs, and what
// the tests run over a stand-in to see its argument list. This build has no such program, so it is not its
// built-in drawing.
#include <string>

#include "base/proc.hpp"
#include "base/tools.hpp"
#include "mac/web_pages.hpp"

namespace mac {
namespace {

class QuickLook final : public WebPages {
public:
    std::expected<DrawnPage, PageFailure> draw(
        const std::filesystem::path& page, const std::filesystem::path& folder, std::uint32_t longest,
        std::uint64_t, std::chrono::milliseconds limit,
        const std::function<bool(const std::filesystem::path&)>&) override {
        const auto drawn = base::proc::run(
            {.program = base::tools::path("qlmanage"),
             .args = {"-t", "-s", std::to_string(longest), "-o", folder.string(), page.string()},
             .limit = limit});
        using End = base::proc::Result::End;
        if (drawn.end == End::not_started)
            return std::unexpected(PageFailure{PageFailure::Kind::did_not_start, drawn.why});
        if (drawn.end == End::timed_out || drawn.end == End::status_unknown || drawn.end == End::no_memory)
            return std::unexpected(PageFailure{PageFailure::Kind::timed_out, drawn.why});
        // Quick Look names its drawing after the file; whether it says it failed is not looked at. It draws the
        // page's own files as it finds them, and says nothing of what it left out.
        return DrawnPage{.png = folder / (page.filename().native() + ".png")};
    }
};

}  // namespace

std::unique_ptr<WebPages> quick_look() {
    return std::make_unique<QuickLook>();
}

}  // namespace mac
