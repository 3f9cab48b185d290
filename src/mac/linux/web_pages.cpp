// Web pages drawn by WebKit, in the GTK module (gtk.hpp), once this program has opened a display with it: the
// page's own bytes alone, its scripts off and nothing fetched, on the display's main thread, within the
// limit. A program without a display (headless) has not loaded the module and never loads it for this: there
// is nothing here to draw the page, as on a Mac that cannot start Quick Look.
#include <memory>
#include <string>

#include "base/files.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/modules.hpp"
#include "mac/web_pages.hpp"

namespace mac {
namespace {

constexpr std::string_view kNoDisplayToDraw = "no display is open to draw it on";
constexpr std::string_view kPageTooLarge = "it is larger than a page drawn here";
constexpr std::string_view kPagePicture = "page.png";

std::string_view page_mime_of(const std::filesystem::path& page) {
    std::string extension = page.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".svg" ? "image/svg+xml" : "text/html";
}

class DisplayPages final : public WebPages {
public:
    std::expected<std::filesystem::path, PageFailure> draw(const std::filesystem::path& page,
                                                           const std::filesystem::path& folder,
                                                           std::uint32_t longest, std::uint64_t most,
                                                           std::chrono::milliseconds limit) override {
        const auto entry = modules::loaded_entry(gtk::kModule, gtk::kDrawPage);
        if (!entry)
            return std::unexpected(
                PageFailure{PageFailure::Kind::did_not_start, std::string{kNoDisplayToDraw}});
        auto file = base::open_regular(page);
        std::expected<std::string, int> bytes = std::unexpected(file ? 0 : file.error());
        if (file) bytes = base::read_up_to(file->fd, static_cast<std::size_t>(most) + 1);
        if (!bytes)
            return std::unexpected(
                PageFailure{PageFailure::Kind::did_not_start, base::error_text(bytes.error())});
        if (bytes->size() > most)
            return std::unexpected(PageFailure{PageFailure::Kind::did_not_start, std::string{kPageTooLarge}});
        const std::filesystem::path png = folder / kPagePicture;
        const std::string mime{page_mime_of(page)};
        // Four by three, the top of the page as a screen shows it.
        const int width = static_cast<int>(longest);
        const int height = static_cast<int>(longest) * 3 / 4;
        std::string why;
        const auto drawn = reinterpret_cast<gtk::DrawPage>(*entry)(&*bytes, mime.c_str(), png.c_str(), width,
                                                                   height, limit.count(), &why);
        switch (drawn) {
            case gtk::Drawn::drawn:
            case gtk::Drawn::not_drawn:
                // A drawing that failed leaves no picture, which the caller finds.
                return png;
            case gtk::Drawn::too_long:
                return std::unexpected(PageFailure{PageFailure::Kind::timed_out, std::move(why)});
            case gtk::Drawn::no_display:
                break;
        }
        return std::unexpected(PageFailure{PageFailure::Kind::did_not_start, std::string{kNoDisplayToDraw}});
    }
};

}  // namespace

template <>
std::unique_ptr<WebPages> built_in<WebPages>() {
    return std::make_unique<DisplayPages>();
}

}  // namespace mac
