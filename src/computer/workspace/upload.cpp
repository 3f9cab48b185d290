#include "computer/workspace/upload.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"

namespace computer::workspace {
namespace {

using base::Json;

std::string could_not_read(int error) {
    return fmt::format(fmt::runtime(kCouldNotRead), base::error_text(error));
}

// A state's digest as the comparison reads it: missing (null) when there is no state or no digest.
Json digest_of(const Json& state) {
    return state.is_object() ? state.value("sha256", Json()) : Json();
}

}  // namespace

std::expected<Upload, std::string> prepare_upload(const Computer& computer, const Json& act) {
    const Config config = computer.snapshot();
    if (!config.enabled) return std::unexpected(std::string(acts::kSwitchedOff));
    const auto arguments = act.is_object() ? act.value("arguments", Json()) : Json();
    // Its state, its size and its bytes all come from the file the guard held, never from the path again.
    auto file = acts::hold(config.folders, base::json::text_at(arguments, "from"), true);
    if (!file) return std::unexpected(std::move(file.error()));
    Upload upload{.path = file->path()};
    upload.name = acts::leaf_of(upload.path);

    if (!file->is_file()) return std::unexpected(std::string(kNotAFile));
    const auto too_large = [&] { return std::unexpected(fmt::format(fmt::runtime(kTooLarge), upload.name)); };
    if (static_cast<std::uint64_t>(file->info().st_size) > kWorkspaceMost) return too_large();

    upload.before = acts::file_state(*file);
    auto opened = file->open();
    if (!opened) return std::unexpected(could_not_read(opened.error()));
    // One byte past its size (within the limit) tells a file that grew after its size was read.
    const auto size =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(opened->info.st_size), kWorkspaceMost);
    auto bytes = base::read_up_to(opened->fd, static_cast<std::size_t>(size) + 1);
    if (!bytes) return std::unexpected(could_not_read(bytes.error()));
    if (digest_of(acts::file_state(*file)) != digest_of(upload.before))
        return std::unexpected(fmt::format(fmt::runtime(kChanged), upload.name));
    if (bytes->size() > kWorkspaceMost) return too_large();
    upload.bytes = std::move(*bytes);
    return upload;
}

Json upload_file(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                 const Computer& computer, const Json& act) {
    auto prepared = base::blocking().run([&computer, &act] { return prepare_upload(computer, act); });
    if (!prepared) return acts::could_not_run();
    if (!*prepared) return acts::fail(prepared->error());
    Upload upload = std::move(**prepared);

    auto request =
        executor_request(pairing, version, "POST",
                         "/api/executor/acts/" + urlencode(base::json::text_at(act, "call_id")) + "/upload");
    request.query = {{"nonce", base::json::text_at(act, "nonce")}};
    request.body = std::move(upload.bytes);
    request.content_type = base::http::kOctets;
    request.limit = kSendLimit;
    const auto response = client.send(request);
    if (!response) return acts::fail(kUnreached);
    if (response->success()) {
        const auto answer = base::json::parse(response->body);
        return answer ? done(upload, *answer) : acts::fail(kAnswerUnread);
    }
    const Refused refusal = refused(*response);
    if (refusal.status == 404) return acts::fail(kTurnEnded);
    if (!refusal.words) return acts::fail(fmt::format(fmt::runtime(kNotTaken), refusal.status));
    return acts::fail(fmt::format(fmt::runtime(kUploadRefused), *refusal.words));
}

Json done(const Upload& upload, const Json& answer) {
    const auto field = [&answer](std::string_view key) {
        return answer.is_object() ? base::json::as_text(answer.value(key, Json())) : std::nullopt;
    };
    const std::string where = field("shown").value_or(std::string(kSomewhere));
    Json result = acts::ok(fmt::format(fmt::runtime(kPut), upload.name, where),
                           acts::record("uploaded", upload.name, true));
    if (const auto path = field("path")) result["path"] = *path;
    return acts::with_witness(std::move(result), {acts::seen(upload.path, upload.before, nullptr)});
}

}  // namespace computer::workspace
