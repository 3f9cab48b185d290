#include "computer/acts/witness.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"

namespace computer::acts {

namespace fs = std::filesystem;
using base::Json;

std::optional<std::string> digest_of(const Json& state) {
    if (!state.is_object()) return std::nullopt;
    auto at = state.find("sha256");
    if (at == state.end()) return std::nullopt;
    return base::json::as_text(*at);
}

namespace {

// The state from the file as it was opened; `look` gives what the system says of it when it could not be
// opened for want of permission, which leaves only its bytes unknown.
template <class Look>
Json state_of(std::expected<base::RegularFile, int>& file, Look look) {
    struct stat info {};
    if (file) {
        info = file->info;
    } else {
        if (file.error() != EACCES && file.error() != EPERM) return nullptr;
        if (!look(info) || !S_ISREG(info.st_mode)) return nullptr;
    }

    const auto bytes = static_cast<std::uint64_t>(info.st_size);
    Json state = Json::object();
    state["sha256"] = nullptr;
    // Size, time and digest all come from the one descriptor; a file that grows past the bound while it is
    // read gets no digest, like one that was larger to begin with.
    if (file && bytes <= kMostHashed) {
        if (auto digest = base::sha256_fd_hex(file->fd, kMostHashed)) state["sha256"] = *digest;
    }
    state["bytes"] = bytes;
    state["modified"] = info.st_mtim.tv_sec >= 0 ? Json(utc(info.st_mtim.tv_sec)) : Json(nullptr);
    return state;
}

}  // namespace

Json file_state(const std::filesystem::path& path) {
    auto file = base::open_regular(path);
    // Looking by path is safe here: nothing is opened, so nothing can hang, and no digest can disagree.
    return state_of(file, [&](struct stat& info) { return ::stat(path.c_str(), &info) == 0; });
}

Json file_state(const Held& held) {
    if (!held.exists()) return nullptr;
    auto file = held.open();
    return state_of(file, [&](struct stat& info) { return ::fstat(held.fd(), &info) == 0; });
}

Json state_now(const Held& held) {
    auto file = held.open_now();
    const fs::path path = held.named();
    return state_of(file, [&](struct stat& info) {
        return ::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    });
}

void know(Computer& computer, const std::filesystem::path& path, const Json& state) {
    if (auto digest = digest_of(state)) computer.read().record(path.string(), std::move(*digest));
}

Freshness freshness(const Computer& computer, const std::filesystem::path& path, const Json& state_now) {
    auto known = computer.read().find(path.string());
    if (!known) return Freshness::never_read;
    return known == digest_of(state_now) ? Freshness::known : Freshness::changed;
}

void carry_moved(Computer& computer, const std::filesystem::path& from, const std::filesystem::path& to) {
    computer.read().carry(from.string(), to.string());
}

void carry_copied(Computer& computer, const std::filesystem::path& from, const Json& from_now,
                  const std::filesystem::path& to, const Json& to_now) {
    auto source = digest_of(from_now);
    auto copy = digest_of(to_now);
    if (source && copy) computer.read().copied(from.string(), *source, to.string(), *copy);
}

Json seen(const std::filesystem::path& path, const Json& before, const Json& after) {
    Json entry = Json::object();
    entry["path"] = tilde(path);
    entry["before"] = before;
    entry["after"] = after;
    return entry;
}

std::expected<Json, std::string> read_known(Computer& computer, const std::vector<std::string>& folders,
                                            std::string_view path, const Reading& reading) {
    auto file = hold(folders, path, true);
    if (!file) return std::unexpected(std::move(file.error()));
    const Json state = file_state(*file);
    auto answer = reading(*file, state);
    if (!answer) return answer;
    know(computer, file->path(), state);
    return with_witness(std::move(*answer), {seen(file->path(), state, nullptr)});
}

Json with_witness(Json answer, std::vector<Json> entries) {
    Json list = Json::array();
    for (auto& entry : entries)
        list.push_back(std::move(entry));
    answer["witness"] = std::move(list);
    return answer;
}

Json without_witness(Json answer) {
    if (!answer.is_object() || !answer.contains("witness")) return answer;
    Json kept = Json::object();
    const auto last = std::prev(answer.end());
    for (auto at = answer.begin(); at != answer.end(); ++at) {
        if (at.key() == "witness") {
            if (at != last) kept[last.key()] = std::move(*last);
        } else if (at != last) {
            kept[at.key()] = std::move(*at);
        }
    }
    return kept;
}

Json stamped(Json answer, std::string_view machine) {
    if (!answer.is_object()) return answer;
    const auto witness = answer.find("witness");
    if (witness == answer.end() || !witness->is_array()) return answer;
    Json stamp = Json::object();
    stamp["machine"] = machine;
    stamp["files"] = std::move(*witness);
    *witness = std::move(stamp);
    return answer;
}

}  // namespace computer::acts
