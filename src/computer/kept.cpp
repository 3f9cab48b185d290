#include "computer/kept.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps/looking.hpp"
#include "computer/files/archive.hpp"
#include "computer/files/archive/read.hpp"
#include "computer/files/copy.hpp"
#include "computer/files/read.hpp"
#include "computer/native.hpp"
#include "computer/pdf.hpp"
#include "computer/recognise.hpp"
#include "computer/recognise/recording.hpp"

namespace computer::kept {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kHistory = "history";
constexpr std::uint64_t kMegabyte = 1'048'576;

std::string trimmed_path(const Json& arguments) {
    return std::string(base::text::trim(base::json::text_at(arguments, "path")));
}

std::string not_read(int error) {
    return fmt::format(fmt::runtime(kNotRead), base::error_text(error));
}

// The reader for a copy's kind; a document or a PDF is read with its own note, which the kept note replaces.
// A reader of text shows only the start of a file, so only that much of the part is copied for it.
struct Chosen {
    std::function<std::expected<Json, std::string>(Computer&, const fs::path&, std::uint64_t)> read;
    bool noted = false;
    std::optional<std::uint64_t> most = std::nullopt;
};

template <std::size_t N>
bool among(const std::string_view (&kinds)[N], std::string_view kind) {
    return std::ranges::find(kinds, kind) != std::end(kinds);
}

std::optional<Chosen> reader_for(std::string_view kind, std::string_view leaf) {
    const auto hooked = [](const Reader& reader, bool noted) -> std::optional<Chosen> {
        if (!reader.filled()) return std::nullopt;
        return Chosen{[&reader](Computer& computer, const fs::path& copy, std::uint64_t offset) {
                          return reader(computer, copy, offset);
                      },
                      noted};
    };
    if (kind == "pdf") return hooked(pdf_at, true);
    if (native::document_kind(kind))
        return Chosen{[](Computer& computer, const fs::path& copy, std::uint64_t) {
                          return native::read_at(computer, copy);
                      },
                      true};
    if (among(acts::kPictureKinds, kind)) return hooked(picture_at, false);
    if (among(acts::kRecordingKinds, kind)) return hooked(recording_at, false);
    return Chosen{[name = std::string(leaf)](Computer&, const fs::path& copy,
                                             std::uint64_t) -> std::expected<Json, std::string> {
                      auto body = files::body_of(copy, name);
                      if (!body) return std::unexpected(std::move(body.error()));
                      Json answer = {{"success", true}};
                      for (auto& [key, value] : body->items())
                          answer[key] = std::move(value);
                      return answer;
                  },
                  false, files::kTaken};
}

// The kept part copied into the looking folder under its leaf; of an archive's entry at most `most` bytes
// when given, streamed into the copy.
std::expected<void, std::string> copy_out(const Source& source, const fs::path& copy,
                                          std::optional<std::uint64_t> most) {
    if (const auto* entry = std::get_if<Entry>(&source.from)) {
        base::Fd out{
            ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
        if (!out.open()) return std::unexpected(not_read(errno));
        auto written = files::archive::entry_into(entry->archive, entry->inner, kMostCopied, out.get(),
                                                  entry->read_at(), most);
        if (!written) return std::unexpected(std::move(written.error()));
        if (::close(out.release()) != 0) return std::unexpected(not_read(errno));
        return {};
    }
    const fs::path& stored = std::get<Earlier>(source.from).version.path;
    std::error_code error;
    if (fs::is_directory(stored, error)) {
        // A package document is a folder: it is copied whole.
        auto copied = files::copy_folder(stored, copy);
        if (!copied) return std::unexpected(std::move(copied.error()));
        return {};
    }
    if (auto copied = base::copy_new(stored, copy); !copied) return std::unexpected(not_read(copied.error()));
    return {};
}

}  // namespace

decltype(names_part) names_part{[](const std::vector<std::string>& folders, const Json& arguments) {
    if (version_part(arguments)) return true;
    const auto split = files::archive::split(folders, trimmed_path(arguments));
    if (!split) return true;
    return split->has_value() && !(*split)->inner.empty();
}};

Reader pdf_at{[](Computer& computer, const fs::path& copy, std::uint64_t offset) {
    return pdf::read_at(computer, copy, offset);
}};
Reader picture_at{[](Computer& computer, const fs::path& copy, std::uint64_t) {
    return recognise::picture_at(computer, copy);
}};
Reader recording_at{[](Computer& computer, const fs::path& copy, std::uint64_t offset) {
    return recognise::recording_at(computer, copy, offset);
}};

std::optional<std::string> version_part(const Json& arguments) {
    const std::string given = base::json::text_at(arguments, "part");
    const std::string_view part = base::text::trim(given);
    if (part.empty() || part == kHistory) return std::nullopt;
    return std::string(part);
}

Named Source::named() const {
    if (const auto* entry = std::get_if<Entry>(&from)) {
        const auto slash = entry->inner.rfind('/');
        return {slash == std::string::npos ? entry->inner : entry->inner.substr(slash + 1),
                fmt::format(fmt::runtime(kEntryLabel), entry->inner, versions::name_of(entry->archive))};
    }
    const auto& earlier = std::get<Earlier>(from);
    std::string name = versions::name_of(earlier.file);
    std::string label = fmt::format(fmt::runtime(kVersionLabel), name, earlier.version.saved);
    return {std::move(name), std::move(label)};
}

std::expected<Source, std::string> source(const std::vector<std::string>& folders, const Json& arguments) {
    const std::string path = trimmed_path(arguments);
    auto split = files::archive::split(folders, path);
    if (!split) return std::unexpected(std::move(split.error()));
    const bool in_archive = split->has_value() && !(*split)->inner.empty();

    const auto id = version_part(arguments);
    if (!id) {
        if (!in_archive) return std::unexpected(fmt::format(fmt::runtime(kNoKeptPart), path));
        return Source{
            Entry{std::move((*split)->archive), std::move((*split)->inner), std::move((*split)->held)}};
    }
    if (in_archive) return std::unexpected(std::string(kNoEarlierInArchive));
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    // The system's store of versions is asked by the file's path, right away; what is read later is the
    // version it keeps, never the file at that path.
    auto file = acts::by_name(*held);
    if (!file) return std::unexpected(std::move(file.error()));
    auto version = versions::find(*file, *id);
    if (!version) return std::unexpected(std::move(version.error()));
    return Source{Earlier{std::move(*file), std::move(*version)}};
}

std::optional<std::expected<Bytes, std::string>> bytes(const std::vector<std::string>& folders,
                                                       const Json& arguments, std::uint64_t limit) {
    if (!names_part(folders, arguments)) return std::nullopt;
    auto found = source(folders, arguments);
    if (!found) return std::unexpected(std::move(found.error()));
    auto [leaf, label] = found->named();

    if (const auto* entry = std::get_if<Entry>(&found->from)) {
        auto taken = files::archive::entry_bytes(entry->archive, entry->inner, limit, entry->read_at());
        if (!taken) return std::unexpected(std::move(taken.error()));
        return Bytes{entry->archive.string(), std::move(leaf), std::move(*taken), std::move(label)};
    }
    const auto& earlier = std::get<Earlier>(found->from);
    const auto too_large = [&] {
        return std::unexpected(fmt::format(fmt::runtime(kTooLarge), label, limit / kMegabyte));
    };
    auto opened = base::open_regular(earlier.version.path);
    if (!opened)
        return std::unexpected(
            fmt::format(fmt::runtime(kUnreadable), label, base::error_text(opened.error())));
    if (static_cast<std::uint64_t>(opened->info.st_size) > limit) return too_large();
    // One byte past the limit tells a version that grew while it was read.
    auto taken = base::read_up_to(opened->fd, static_cast<std::size_t>(limit) + 1);
    if (!taken)
        return std::unexpected(
            fmt::format(fmt::runtime(kUnreadable), label, base::error_text(taken.error())));
    if (taken->size() > limit) return too_large();
    return Bytes{earlier.file.string(), std::move(leaf), std::move(*taken), std::move(label)};
}

std::expected<Json, std::string> read(Computer& computer, const std::vector<std::string>& folders,
                                      const Json& arguments, std::string_view act) {
    auto found = source(folders, arguments);
    if (!found) return std::unexpected(std::move(found.error()));
    const auto [leaf, label] = found->named();
    const auto chosen = reader_for(acts::kind_of(fs::path{leaf}), leaf);
    if (!chosen) return std::unexpected(fmt::format(fmt::runtime(acts::kNotAnAct), act));

    auto scratch = apps::make_looking(leaf);
    if (!scratch) return std::unexpected(fmt::format(fmt::runtime(kNotRead), scratch.error()));
    const fs::path copy = scratch->path() / leaf;
    if (auto copied = copy_out(*found, copy, chosen->most); !copied)
        return std::unexpected(std::move(copied.error()));

    auto answer = chosen->read(computer, copy, acts::argument_offset(arguments));
    if (!answer) return answer;
    if (chosen->noted)
        (*answer)["note"] = std::holds_alternative<Entry>(found->from) ? kArchiveNote : kVersionNote;
    (*answer)["receipt"] = fmt::format(fmt::runtime(files::kRead), label);
    return acts::without_witness(std::move(*answer));
}

}  // namespace computer::kept
