#include "shell/share_entry.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/tools.hpp"
#include "shell/autostart.hpp"
#include "shell/paths.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr auto kIndexing = std::chrono::seconds(20);

// Runs an indexing tool over the folder; why not, when it fails.
std::optional<std::string> indexed(std::string_view tool, const fs::path& folder) {
    const auto indexer = base::tools::path(tool);
    if (indexer.empty()) return fmt::format("{} is missing", tool);
    const auto ran = base::proc::run({.program = indexer, .args = {folder.string()}, .limit = kIndexing});
    if (ran.ok()) return std::nullopt;
    return ran.end == base::proc::Result::End::exited ? fmt::format("{} ended with status {}", tool, ran.code)
                                                      : ran.why;
}

// Writes the text when the file says anything else or `indexed_there` is false; whether it wrote.
Result<bool> kept(const fs::path& file, const std::string& text, bool indexed_there) {
    if (base::read_regular(file).value_or("") == text && indexed_there) return false;
    std::error_code failed;
    fs::create_directories(file.parent_path(), failed);
    if (auto written = base::replace_file(file, text); !written)
        return std::unexpected(
            fmt::format(fmt::runtime(kShareEntryNotWritten), base::error_text(written.error().error)));
    return true;
}

}  // namespace

std::string share_entry(const fs::path& front, std::string_view identifier) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name={}\n"
        "Name[ko]={}\n"
        "Icon={}\n"
        "Exec={} %U\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        "MimeType={};\n",
        kShareName, kShareNameKorean, identifier, exec_argument(front.string()), kShareType);
}

std::string share_types_package() {
    std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    package += fmt::format("  <mime-type type=\"{}\"><comment>{}</comment></mime-type>\n", kShareType, kShareName);
    for (std::string_view types = kShareTypes; !types.empty();) {
        const auto end = types.find(';');
        const std::string_view type = types.substr(0, end);
        if (!type.empty())
            package += fmt::format("  <mime-type type=\"{}\"><sub-class-of type=\"{}\"/></mime-type>\n", type,
                                   kShareType);
        types.remove_prefix(end == std::string_view::npos ? types.size() : end + 1);
    }
    return package + "</mime-info>\n";
}

Result<void> keep_share_entry(std::string_view identifier, const fs::path& front) {
    std::error_code failed;
    if (!fs::is_regular_file(front, failed)) return {};
    const auto folder = data_folder(identifier);
    if (!folder) return std::unexpected(std::string(kNoDataFolder));

    // The kinds first: the entry is offered for them once both indexes are made.
    const fs::path mime = folder->parent_path() / kMimeFolder;
    const bool kinds_indexed =
        base::read_regular(mime / kKindsIndex).value_or("").find(kShareType) != std::string::npos;
    const auto package = kept(mime / kMimePackages / (std::string(identifier) + ".share.xml"),
                              share_types_package(), kinds_indexed);
    if (!package) return std::unexpected(package.error());
    if (*package)
        if (const auto why = indexed("update-mime-database", mime))
            return std::unexpected(fmt::format(fmt::runtime(kShareTypesNotIndexed), *why));

    const fs::path applications = folder->parent_path() / "applications";
    const std::string name = std::string(identifier) + ".share.desktop";
    const bool entry_indexed =
        base::read_regular(applications / kTypesIndex).value_or("").find(name) != std::string::npos;
    const auto entry = kept(applications / name, share_entry(front, identifier), entry_indexed);
    if (!entry) return std::unexpected(entry.error());
    if (*entry)
        if (const auto why = indexed("update-desktop-database", applications))
            return std::unexpected(fmt::format(fmt::runtime(kShareTypesNotIndexed), *why));
    return {};
}

}  // namespace shell
