#include "computer/pdf/edit.hpp"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstddef>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/files/replace.hpp"
#include "computer/pdf.hpp"
#include "computer/pdf/steps.hpp"
#include "computer/platform/mac/apps.hpp"
#include "mac/permissions.hpp"
#include "mac/temporary.hpp"

namespace computer::pdf {
namespace {

namespace fs = std::filesystem;
using base::Json;

std::string said(std::string_view pattern, std::string_view name) {
    return fmt::format(fmt::runtime(pattern), name);
}

// The digest of a state; empty when it has none.
std::string digest_of(const Json& state) {
    return base::json::text_at(state, "sha256");
}

// The folder the script writes in, made new and private inside the member's temporary folder; it is
// removed with all in it when the returned scratch ends.
std::expected<base::Scratch, std::string> edit_folder() {
    auto temporary = ::mac::temporary().folder();
    if (!temporary) return std::unexpected(said(kNothingChanged, temporary.error()));
    fs::path folder = *temporary / fmt::format(fmt::runtime(kEditFolder), base::uuid4());
    // Made exclusively: a new UUID names nothing, and whatever stands there is not ours to write in.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return std::unexpected(said(kNothingChanged, base::error_text(errno)));
    return base::Scratch{std::move(folder)};
}

// The changed copy the script wrote, read whole, and its folder removed whatever came of it.
std::expected<std::string, std::string> changed_copy(const fs::path& file, std::string_view name,
                                                     const Json& script_steps,
                                                     std::vector<std::string>& applied) {
    auto folder = edit_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    const fs::path out = folder->path() / kChangedCopy;
    auto made = mac::changed(file, script_steps, out, name);
    if (!made) return std::unexpected(std::move(made.error()));
    applied = std::move(*made);
    auto bytes = base::read_regular(out);
    if (!bytes) return std::unexpected(said(kNothingChanged, base::error_text(bytes.error())));
    return std::move(*bytes);
}

// The steps with each insertion's `from` the path through the descriptor of the PDF held for it, in the
// order of the insertions.
Json through_held(Json script_steps, const std::vector<acts::Held>& others) {
    std::size_t next = 0;
    for (Json& step : script_steps)
        if (base::json::text_at(step, "op") == "insert" && next < others.size())
            step["from"] = others[next++].at().string();
    return script_steps;
}

// Puts the changed copy in place of the file, unless the file moved meanwhile or an app took unsaved work
// on it: the app holding it (none) or the refusal. The file's lock is held from the look at its state to
// the rename, so a second change of the same version looks only once this one is in place, and is refused.
std::expected<std::optional<std::string>, std::string> put_back(const acts::Held& file, std::string_view name,
                                                                const Json& before, std::string_view bytes) {
    const files::Lock held = files::lock(file.path());
    const Json now = acts::state_now(file);
    if (digest_of(now) != digest_of(before))
        return std::unexpected(acts::why("unread", said(files::kChangedMeanwhile, name)));
    auto holder = unsaved_elsewhere(file.path(), name);
    if (!holder) return holder;
    if (auto replaced = files::replace(held, file, bytes); !replaced)
        return std::unexpected(std::move(replaced.error()));
    return holder;
}

}  // namespace

bool is_signed(const fs::path& path) {
    auto file = base::open_regular(path);
    if (!file) return false;
    const int fd = file->fd.get();
    // Each piece is searched together with the end of the one before, so a mark cut by a piece's edge is
    // found whole.
    const std::size_t keep = kSignatureMark.size() - 1;
    std::vector<char> buffer(keep + kSignaturePiece);
    std::size_t carried = 0;
    while (true) {
        const ssize_t got = ::read(fd, buffer.data() + carried, kSignaturePiece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        const std::size_t held = carried + static_cast<std::size_t>(got);
        if (::memmem(buffer.data(), held, kSignatureMark.data(), kSignatureMark.size()) != nullptr)
            return true;
        carried = std::min(held, keep);
        ::memmove(buffer.data(), buffer.data() + held - carried, carried);
    }
}

std::expected<std::optional<std::string>, std::string> unsaved_elsewhere(const fs::path& path,
                                                                         std::string_view name) {
    if (!::mac::permissions().trusted())
        return std::unexpected(acts::why("accessibility", said(kNoAccessibility, name)));
    const auto holders = platform::mac::holding(path);
    for (const auto& holder : holders)
        if (holder.unsaved)
            return std::unexpected(
                acts::why("busy", fmt::format(fmt::runtime(files::kOpenUnsaved), name, holder.name)));
    if (holders.empty()) return std::nullopt;
    return holders.front().name;
}

std::string refused(std::string_view code, std::string_view name) {
    if (code == "locked") return said(kLockedEdit, name);
    if (code == "encrypted") return said(kEncrypted, name);
    if (code == "assembly") return said(kAssembly, name);
    if (code == "forms") return said(kForms, name);
    return said(kNothingChanged, code);
}

namespace mac {

std::expected<std::vector<std::string>, std::string> changed(const fs::path& path, const Json& steps,
                                                             const fs::path& out, std::string_view name) {
    auto compact = base::json::compact(steps);
    if (!compact) return std::unexpected(said(kNothingChanged, compact.error()));
    auto answer = run({"edit", base::text::lossy(path.native()), *compact, base::text::lossy(out.native())});
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (const Json* code = base::json::member(*answer, "refused"); code && code->is_string())
        return std::unexpected(refused(code->get_ref<const std::string&>(), name));
    if (answer->contains("failed")) return std::unexpected(said(kNotWritten, name));
    std::vector<std::string> applied;
    if (const Json* lines = base::json::member(*answer, "applied"); lines && lines->is_array())
        for (const Json& line : *lines)
            if (auto text = base::json::as_text(line)) applied.push_back(std::move(*text));
    return applied;
}

}  // namespace mac

std::expected<Json, std::string> edit(Computer& computer, const std::vector<std::string>& folders,
                                      std::string_view path, const Json& arguments) {
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    const fs::path* file = &held->path();
    const std::string name = leaf(*file);
    const Json before = acts::file_state(*held);
    if (before.is_null()) return std::unexpected(said(kFolder, name));

    // A PDF too large to hash recorded nothing when it was read: it counts as never read.
    const auto known =
        digest_of(before).empty() ? acts::Freshness::never_read : acts::freshness(computer, *file, before);
    if (known == acts::Freshness::never_read)
        return std::unexpected(acts::why("unread", said(kNotRead, name)));
    if (known == acts::Freshness::changed)
        return std::unexpected(acts::why("unread", said(files::kChangedSince, name)));

    // The PDFs pages are put in from stay held until the change is written.
    std::vector<acts::Held> others;
    auto script_steps = steps(folders, arguments, &others);
    if (!script_steps) return std::unexpected(std::move(script_steps.error()));
    if (is_signed(held->at())) return std::unexpected(acts::why("no_means", said(kSigned, name)));
    if (auto holder = unsaved_elsewhere(*file, name); !holder)
        return std::unexpected(std::move(holder.error()));

    // The document and every PDF put in are handed on as the files held, never by their paths, which may
    // lead elsewhere by the time they are opened.
    std::vector<std::string> applied;
    auto bytes = changed_copy(held->at(), name, through_held(*script_steps, others), applied);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto holder = put_back(*held, name, before, *bytes);
    if (!holder) return std::unexpected(std::move(holder.error()));

    // The agent has seen what it wrote: a further change needs no new read.
    const Json after = acts::state_now(*held);
    acts::know(computer, *file, after);
    std::string lines;
    for (const auto& line : applied) {
        if (!lines.empty()) lines += ' ';
        lines += line;
    }
    const std::string open = *holder ? said(kOpenThere, **holder) : std::string();
    Json answer = acts::ok(base::text::trim(fmt::format(fmt::runtime(kChanged), name, lines, open)),
                           acts::record("edited", name, true));
    return acts::with_witness(std::move(answer), {acts::seen(*file, before, after)});
}

}  // namespace computer::pdf
