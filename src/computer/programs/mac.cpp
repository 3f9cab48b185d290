#include "computer/programs/mac.hpp"

#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/core/config.hpp"
#include "computer/details/mac.hpp"
#include "computer/programs/run.hpp"
#include "shell/paths.hpp"

namespace computer::programs::mac {

std::filesystem::path cache_dir() {
    return shell::cache_folder(kIdentifier) / "programs";
}

namespace {

bool a_web_address(std::string_view text) {
    return text.starts_with("https://") || text.starts_with("http://");
}

}  // namespace

std::string where_from(const std::filesystem::path& file) {
    const auto mdls = base::tools::path("mdls");
    // Without the index's tool, the file's own attributes say it, as the index would have read them.
    if (mdls.empty()) {
        for (const std::string& address : details::mac::came_from(file))
            if (a_web_address(address)) return address;
        return {};
    }
    // The addresses come as a property list array: one quoted address a line, commas between them.
    const auto ran = run(mdls, {"-raw", "-name", "kMDItemWhereFroms", file.string()}, kWhereFromLimit);
    if (!ran || !ran->ok) return {};
    for (std::string_view line : base::text::lines(ran->out)) {
        line = base::text::trim(line);
        const std::size_t first = line.find_first_not_of(",\"");
        line = first == std::string_view::npos ? std::string_view{} : line.substr(first);
        line = line.substr(0, line.find_last_not_of(",\"") + 1);
        if (a_web_address(line)) return std::string{line};
    }
    return {};
}

}  // namespace computer::programs::mac
