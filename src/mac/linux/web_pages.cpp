// Web pages drawn by WebKit, in the GTK module (gtk.hpp), once this program has opened a display with it: the
// page's own bytes, with the files it names below its own folder (the folder held open beside the page, each
// file reached from it one name at a time and never through a link, none hidden, each bounded and the whole
// bounded, and only where the caller's rules take its path), its scripts off and nothing fetched from the
// network, on the display's main thread, within the limit. A program without a display (headless) has not
// loaded the module and never loads it for this: there is nothing here to draw the page, as on a Mac that
// cannot start Quick Look.
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/modules.hpp"
#include "mac/web_pages.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoDisplayToDraw = "no display is open to draw it on";
constexpr std::string_view kPageTooLarge = "it is larger than a page drawn here";
constexpr std::string_view kPagePicture = "page.png";
// What all the files of a page's folder drawn with it may come to, beside each file's own bound.
constexpr std::uint64_t kMostBeside = 64ull * 1024 * 1024;

std::string_view page_mime_of(const fs::path& page) {
    std::string extension = page.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == ".svg" ? "image/svg+xml" : "text/html";
}

// The page's folder as the drawing reaches it: held open, and only when it holds the very page drawn.
struct Beside {
    base::Fd folder;
    fs::path path;
    std::uint64_t most = 0;
    std::uint64_t left = kMostBeside;
    const std::function<bool(const fs::path&)>* may_show = nullptr;
};

// A name below the folder as a page names its files: names of a folder's entries, none empty or hidden
// (nor "." or "..", which a page's address cannot leave standing anyway).
bool plain_below(std::string_view relative) {
    if (relative.empty() || base::has_nul(relative)) return false;
    for (std::size_t at = 0; at <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', at), relative.size());
        const std::string_view name = relative.substr(at, slash - at);
        if (name.empty() || name.front() == '.') return false;
        at = slash + 1;
    }
    return true;
}

bool fetch_beside(void* context, const std::string* relative, std::string* bytes) {
    auto& beside = *static_cast<Beside*>(context);
    if (!beside.folder.open() || !beside.may_show || !*beside.may_show || !plain_below(*relative)) return false;
    if (!(*beside.may_show)(beside.path / *relative)) return false;
    auto file = base::open_below(beside.folder.get(), *relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return false;
    struct stat info {};
    if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const std::uint64_t most = std::min(beside.most, beside.left);
    if (static_cast<std::uint64_t>(info.st_size) > most) return false;
    auto read = base::read_up_to(*file, static_cast<std::size_t>(most) + 1);
    if (!read || read->size() > most) return false;
    beside.left -= read->size();
    *bytes = std::move(*read);
    return true;
}

class DisplayPages final : public WebPages {
public:
    std::expected<DrawnPage, PageFailure> draw(const fs::path& page, const fs::path& folder,
                                               std::uint32_t longest, std::uint64_t most,
                                               std::chrono::milliseconds limit,
                                               const std::function<bool(const fs::path&)>& may_show) override {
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

        // Its folder, only while the name there is the page read: a page swapped meanwhile draws alone.
        Beside beside{.folder = base::Fd{::open(fs::absolute(page).parent_path().c_str(),
                                                O_PATH | O_DIRECTORY | O_CLOEXEC)},
                      .path = fs::absolute(page).parent_path(),
                      .most = most,
                      .may_show = &may_show};
        struct stat named {};
        if (!beside.folder.open() ||
            ::fstatat(beside.folder.get(), page.filename().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !base::same_file(named, file->info))
            beside.folder = base::Fd{};
        const gtk::PageFiles files{.fetch = &fetch_beside, .context = &beside};

        const fs::path png = folder / kPagePicture;
        const std::string mime{page_mime_of(page)};
        // Four by three, the top of the page as a screen shows it.
        const int width = static_cast<int>(longest);
        const int height = static_cast<int>(longest) * 3 / 4;
        std::string why;
        std::vector<std::string> left_out;
        const auto drawn = reinterpret_cast<gtk::DrawPage>(*entry)(&*bytes, mime.c_str(), png.c_str(), width,
                                                                   height, limit.count(), &files, &left_out, &why);
        switch (drawn) {
            case gtk::Drawn::drawn:
            case gtk::Drawn::not_drawn:
                // A drawing that failed leaves no picture, which the caller finds.
                return DrawnPage{.png = png, .left_out = std::move(left_out)};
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
