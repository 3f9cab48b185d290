#include "computer/files/archive.hpp"

#include <sys/stat.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/paths.hpp"

namespace computer::files::archive {
namespace {

namespace fs = std::filesystem;

bool a_zip_file(const std::string& path) {
    if (acts::kind_of(path) != "zip") return false;
    struct stat info;
    return !base::has_nul(path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

decltype(split) split{[](const std::vector<std::string>& granted, std::string_view path) -> Splitting {
    const std::string full = untilde(base::text::trim(path));
    if (!full.starts_with('/')) return std::nullopt;

    const auto parts = components(full);
    std::string built;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 1) built += '/';
        built += parts[i];
        if (!a_zip_file(built)) continue;

        // Written from home, so that a refusal names it the way the agent wrote it.
        auto archive = acts::hold(granted, tilde(built), true);
        if (!archive) return std::unexpected(std::move(archive.error()));
        std::string inner;
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
            if (!inner.empty()) inner += '/';
            inner += base::text::lossy(parts[j]);
        }
        fs::path path = archive->path();
        return Split{std::move(path), std::move(inner),
                     std::make_shared<const acts::Held>(std::move(*archive))};
    }
    return std::nullopt;
}};

}  // namespace computer::files::archive
