#include "computer/see.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/apps.hpp"
#include "computer/see/mac.hpp"

namespace computer::see {
namespace {

namespace fs = std::filesystem;
using base::Json;

template <std::size_t N>
bool among(const std::string_view (&kinds)[N], std::string_view kind) {
    return std::ranges::find(kinds, kind) != std::end(kinds);
}

// What is drawn page by page: a PDF, or a document whose app draws it into one.
bool paged(std::string_view kind) {
    return kind == "pdf" || apps::drawn(kind);
}

}  // namespace

std::string_view word_of(std::string_view kind) {
    return kind == "key" || kind == "pptx" ? "slide" : "page";
}

Json shown(const fs::path& path, std::string_view subject, std::string_view receipt, const Json& state,
           std::string_view jpeg, std::optional<Size> size) {
    Json answer = acts::ok(receipt, acts::record("look", subject, false));
    answer["image"] = base::base64(jpeg);
    if (size) {
        answer["width"] = size->width;
        answer["height"] = size->height;
    }
    return acts::with_witness(std::move(answer), {acts::seen(path, state, nullptr)});
}

std::string sheet_receipt(std::string_view name, std::string_view word, std::uint64_t drawn,
                          std::uint64_t count, std::string_view app) {
    const std::string rest =
        drawn < count ? fmt::format(fmt::runtime(kNotAll), fmt::arg("drawn", drawn), fmt::arg("count", count))
                      : std::string{};
    return fmt::format(fmt::runtime(kSheet), fmt::arg("name", name), fmt::arg("drawn", drawn),
                       fmt::arg("word", word), fmt::arg("s", base::text::plural_s(drawn)),
                       fmt::arg("rest", rest), fmt::arg("app", app));
}

namespace {

std::expected<Json, std::string> page_of(Computer& computer, const acts::Handed& file, const Json& state,
                                         std::uint32_t n) {
    const std::string name = acts::leaf_of(file.path());
    const std::string kind = acts::kind_of(file.path());
    if (among(acts::kPictureKinds, kind)) return mac::picture(file, name, state);
    if (among(kWebKinds, kind)) return mac::drawn_page(file, name, computer.snapshot().folders);
    if (paged(kind)) return mac::page(computer, file, name, kind, n);
    return std::unexpected(std::string{kOnlyOnePage});
}

std::expected<Json, std::string> whole_of(Computer& computer, const acts::Handed& file, const Json& state) {
    const std::string name = acts::leaf_of(file.path());
    const std::string kind = acts::kind_of(file.path());
    if (among(acts::kPictureKinds, kind)) return mac::picture(file, name, state);
    if (paged(kind)) return mac::whole(computer, file, name, kind);
    return std::unexpected(std::string{kOnlyWhole});
}

}  // namespace

std::expected<Json, std::string> page_at(Computer& computer, const fs::path& path, std::uint32_t n) {
    return page_of(computer, acts::Handed::own(path), acts::file_state(path), n);
}

std::expected<Json, std::string> page_at(Computer& computer, const acts::Held& file, std::uint32_t n) {
    return page_of(computer, file, acts::file_state(file), n);
}

std::expected<Json, std::string> whole_at(Computer& computer, const fs::path& path) {
    return whole_of(computer, acts::Handed::own(path), acts::file_state(path));
}

std::expected<Json, std::string> whole(Computer& computer, const Config& config, std::string_view path) {
    auto checked = acts::hold(config.folders, path, true);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return whole_of(computer, *checked, acts::file_state(*checked));
}

}  // namespace computer::see
