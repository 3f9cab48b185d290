#include "computer/office.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/http.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/osa.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps/opening.hpp"
#include "computer/apps/running.hpp"
#include "computer/apps/turn.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/replace.hpp"
#include "computer/frame.hpp"
#include "computer/native.hpp"
#include "computer/see/libreoffice.hpp"
#include "computer/versions.hpp"

namespace computer::office {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The file the guard held, read whole within the limit, and its state as read.
std::expected<Prepared, std::string> the_file(std::shared_ptr<const acts::Held> place, bool edit) {
    const fs::path& path = place->path();
    const std::string name = acts::leaf_of(path);
    auto file = place->open();
    if (!file) {
        const int number = file.error() == EINVAL && place->is_folder() ? EISDIR : file.error();
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotRead), base::error_text(number)));
    }
    const auto too_large = [&] { return std::unexpected(fmt::format(fmt::runtime(kTooLarge), name)); };
    if (static_cast<std::uint64_t>(file->info.st_size) > kMost) return too_large();
    // One byte past the limit tells a file that grew meanwhile.
    auto bytes = base::read_up_to(file->fd, kMost + 1);
    if (!bytes)
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotRead), base::error_text(bytes.error())));
    if (bytes->size() > kMost) return too_large();

    Json before = acts::file_state(*place);
    if (acts::digest_of(before) != base::sha256_hex(*bytes))
        return std::unexpected(fmt::format(fmt::runtime(kBeingWritten), name));
    return Prepared{path, name, std::move(*bytes), std::nullopt, std::move(before), edit, std::move(place)};
}

// The refusal of a status that is no success; `words` the service's own, when it gave some.
std::string refusal_of(std::uint16_t status, const std::optional<std::string>& words) {
    if (status == 404) return std::string(kEnded);
    if ((status == 413 || status == 422) && words) return *words;
    return fmt::format(fmt::runtime(kNotNow), status);
}

// The JSON part and the file of an edit's answer: a 4-byte big-endian length n, n bytes of JSON, the file.
struct Framed {
    std::vector<std::string> applied;
    std::string_view file;
};
std::expected<Framed, std::string> framed(std::string_view answer) {
    const auto unreadable = [] { return std::unexpected(std::string(kEditUnreadable)); };
    if (answer.size() < 4) return unreadable();
    std::uint64_t n = 0;
    for (int i = 0; i < 4; ++i)
        n = n << 8 | static_cast<unsigned char>(answer[static_cast<std::size_t>(i)]);
    // Compared as the room left after the length, so no length can wrap past the end.
    if (n > answer.size() - 4) return unreadable();
    auto json = base::json::parse(answer.substr(4, static_cast<std::size_t>(n)));
    if (!json || !json->is_object()) return unreadable();
    const Json* applied = base::json::member(*json, "applied");
    if (applied == nullptr || !applied->is_array()) return unreadable();
    Framed result;
    for (const Json& item : *applied)
        if (item.is_string()) result.applied.push_back(item.get<std::string>());
    result.file = answer.substr(4 + static_cast<std::size_t>(n));
    if (result.file.empty()) return std::unexpected(std::string(kNoFile));
    return result;
}

// The read of a document the engine takes as LibreOffice converts it: its bytes replaced by what LibreOffice
// makes of them; the words of a reader that could not read it otherwise, or of an app the member keeps out.
std::expected<Prepared, std::string> converted(Computer& computer, Prepared held, std::string_view kind) {
    namespace libreoffice = see::libreoffice;
    if (auto refused = apps::ensure_app(computer, libreoffice::kApp))
        return std::unexpected(std::move(*refused));
    const std::string name = held.label ? *held.label : held.name;
    auto made = libreoffice::converted(held.bytes, kind, kMost);
    if (!made) {
        switch (made.error().why) {
            case libreoffice::Unconverted::Why::not_set_up:
                return std::unexpected(fmt::format(fmt::runtime(native::kNoReader), name));
            case libreoffice::Unconverted::Why::timed_out:
                return std::unexpected(std::string{acts::kNoAnswerInTime});
            case libreoffice::Unconverted::Why::unread:
                break;
        }
        const std::string& words = made.error().words;
        return std::unexpected(fmt::format(fmt::runtime(native::kCouldNotRead), libreoffice::kApp, name,
                                           words.empty() ? kMadeNothing : words));
    }
    if (made->size() > kMost) return std::unexpected(fmt::format(fmt::runtime(kTooLarge), name));
    held.bytes = std::move(*made);
    return held;
}

}  // namespace

bool converts(std::string_view kind) {
    if (!native::document_kind(kind) || !see::libreoffice::draws(kind)) return false;
    const auto app = apps::owner(kind);
    return app && !apps::installed(app->name);
}

std::expected<Prepared, std::string> prepare(Computer& computer, const Json& act, Verb verb) {
    const Config config = computer.snapshot();
    if (!config.enabled) return std::unexpected(std::string(acts::kSwitchedOff));
    const Json& arguments = acts::arguments_of(act);
    const bool edit = verb == Verb::edit;

    // The kind as the act names it: a kept part's own, not its archive's.
    const std::string kind = acts::kind_of_text(base::json::text_at(arguments, "path"));
    const auto read = [&computer, &kind](Prepared held) -> std::expected<Prepared, std::string> {
        if (!native::document_kind(kind)) return held;
        return converted(computer, std::move(held), kind);
    };

    if (!edit) {
        if (auto part = kept::bytes(config.folders, arguments, kMost)) {
            if (!*part) return std::unexpected(std::move(part->error()));
            return read(Prepared{(*part)->path, (*part)->leaf, std::move((*part)->bytes),
                                 std::move((*part)->label), Json(nullptr), false});
        }
    }
    auto place = acts::hold(config.folders, base::json::text_at(arguments, "path"), true);
    if (!place) return std::unexpected(std::move(place.error()));
    auto held = the_file(std::make_shared<const acts::Held>(std::move(*place)), edit);
    if (!held) return held;
    if (!edit) return read(std::move(*held));

    switch (acts::freshness(computer, held->path, held->before)) {
        case acts::Freshness::never_read:
            return std::unexpected(acts::why("unread", fmt::format(fmt::runtime(kNotRead), held->name)));
        case acts::Freshness::changed:
            return std::unexpected(
                acts::why("unread", fmt::format(fmt::runtime(files::kChangedSince), held->name)));
        case acts::Freshness::known:
            break;
    }
    const auto app = apps::owner(acts::kind_of(held->path));
    if (!app) return std::unexpected(std::string(kNotOurs));
    if (auto there = open_there(computer, *app, held->path, held->name); !there)
        return std::unexpected(std::move(there.error()));
    return held;
}

std::expected<There, std::string> open_there(Computer& computer, const apps::DocApp& app,
                                             const fs::path& path, std::string_view name) {
    if (apps::ensure_app(computer, app.name)) {
        if (!apps::running(app.name)) return There::not_open;
        return std::unexpected(acts::why("not_granted", fmt::format(fmt::runtime(kKeptOut), app.name, name)));
    }
    auto state = apps::state(app, path, false);
    if (!state) {
        if (acts::unsent(state.error())) return std::unexpected(std::move(state.error()));
        return std::unexpected(fmt::format(fmt::runtime(kDidNotSay), app.name, name));
    }
    switch (*state) {
        case apps::DocState::Unsaved:
            return std::unexpected(
                acts::why("busy", fmt::format(fmt::runtime(files::kOpenUnsaved), name, app.name)));
        case apps::DocState::Clean:
            return There::clean;
        case apps::DocState::NotOpen:
            break;
    }
    return There::not_open;
}

namespace {

// The document just written in place opened again in its app, which opens it by its name: the path is held
// anew by the guard and handed on right before the app starts, and only while it leads to the file written
// in the folder held.
std::expected<std::string, acts::No> reopened_at(Computer& computer, const acts::Held& place,
                                                 std::string_view app) {
    auto now = acts::hold(computer.snapshot().folders, place.path().native(), true);
    if (!now) return std::unexpected(acts::No{std::move(now.error())});
    struct stat written {};
    if (place.names().size() != 1 ||
        ::fstatat(place.folder(), place.names().front().c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0 ||
        !base::same_file(written, now->info()))
        return std::unexpected(acts::No{fmt::format(fmt::runtime(acts::kChanging), tilde(place.path()))});
    return apps::launch(*now, app, false);
}

}  // namespace

std::expected<Json, std::string> write_back(Computer& computer, const Prepared& held, std::string_view answer) {
    auto edit = framed(answer);
    if (!edit) return std::unexpected(std::move(edit.error()));

    std::optional<apps::DocApp> closed_in;
    std::expected<void, std::string> replaced;
    Json after;
    {
        // From the last look at the file to its rename no other change of it may look or land.
        const files::Lock holding = files::lock(held.path);
        const auto before = acts::digest_of(held.before);
        if (!held.place || !before || acts::digest_of(acts::state_now(*held.place)) != before)
            return std::unexpected(
                acts::why("unread", fmt::format(fmt::runtime(files::kChangedMeanwhile), held.name)));
        const auto app = apps::owner(acts::kind_of(held.path));
        if (!app) return std::unexpected(std::string(kNotOurs));
        auto there = open_there(computer, *app, held.path, held.name);
        if (!there) return std::unexpected(std::move(there.error()));
        if (*there == There::clean) {
            auto closed = apps::state(*app, held.path, true);
            if (!closed) return std::unexpected(std::move(closed.error()));
            if (*closed == apps::DocState::Unsaved)
                return std::unexpected(
                    acts::why("busy", fmt::format(fmt::runtime(kEditedThere), held.name, app->name)));
            // Closed by the member meanwhile: nothing to open again.
            if (*closed == apps::DocState::Clean) closed_in = *app;
        }
        replaced = files::replace(holding, *held.place, edit->file);
        if (replaced) after = acts::state_now(*held.place);
    }

    // Opened again whether or not the change landed, behind what the member is doing; the receipt says how
    // that went.
    std::string reopened;
    if (closed_in) {
        auto again = replaced && held.place ? reopened_at(computer, *held.place, closed_in->name)
                                            : apps::open_file(held.path, closed_in->name, false);
        reopened = again ? fmt::format(fmt::runtime(kReopened), closed_in->name)
                         : fmt::format(fmt::runtime(kNotReopened), closed_in->name, again.error().text);
    }
    if (!replaced) return std::unexpected(std::move(replaced.error()));

    acts::know(computer, held.path, after);
    std::string applied;
    for (const auto& text : edit->applied)
        applied += " " + text;
    return acts::with_witness(acts::ok(fmt::format(fmt::runtime(kChanged), held.name, applied, reopened),
                                       acts::record("edited", held.name, true)),
                              {acts::seen(held.path, held.before, after)});
}

std::expected<Json, std::string> read_back(Computer& computer, const Prepared& held, std::string_view answer) {
    auto value = base::json::parse(answer);
    if (!value) return std::unexpected(std::string(kReadUnreadable));
    Json result = Json::object();
    result["success"] = true;
    result["receipt"] = fmt::format(fmt::runtime(kRead), held.label ? *held.label : held.name);
    // The engine's keys in its order; one already here keeps its place and takes the engine's value.
    if (value->is_object())
        for (auto& [key, item] : value->items())
            result[key] = std::move(item);
    // A kept part was read from a copy: it neither counts as a read of the file nor witnesses one.
    if (held.label) return acts::without_witness(std::move(result));
    acts::know(computer, held.path, held.before);
    return acts::with_witness(std::move(result), {acts::seen(held.path, held.before, nullptr)});
}

Json perform(const base::http::Client& client, const Pairing& pairing, std::string_view version,
             Computer& computer, const Json& act, Verb verb, std::chrono::milliseconds limit) {
    struct Ready {
        std::optional<frame::Working> hold;
        std::expected<Prepared, std::string> held;
    };
    auto ready = base::blocking().run([&computer, &act, verb]() -> Ready {
        Ready ready{std::nullopt, std::unexpected(std::string())};
        if (verb == Verb::edit) {
            auto hand = apps::hand_on_file(computer, act);
            if (!hand) {
                ready.held = std::unexpected(std::move(hand.error()));
                return ready;
            }
            ready.hold = std::move(*hand);
        }
        ready.held = prepare(computer, act, verb);
        return ready;
    });
    if (!ready) return acts::could_not_run();
    // The hold on the document's window lasts until the answer is built, whichever way the act ends.
    const std::optional<frame::Working> hold = std::move(ready->hold);
    if (!ready->held) return acts::fail(ready->held.error());
    Prepared& held = *ready->held;

    auto request = executor_request(
        pairing, version, "POST",
        fmt::format(fmt::runtime(kEnginePath), urlencode(base::json::text_at(act, "call_id"))));
    request.query = {{"nonce", base::json::text_at(act, "nonce")}};
    request.body = std::move(held.bytes);
    request.content_type = kOctetStream;
    request.limit = limit;
    std::optional<std::uint16_t> head;
    request.on_head = [&head](const base::http::Response& response) {
        head = response.status;
        return true;
    };
    auto response = client.send(request);
    if (!response) {
        // Once the head has come, only the body can have been cut short.
        if (!head) return acts::fail(kUnreachable);
        if (*head >= 200 && *head <= 299) return acts::fail(kNotWhole);
        return acts::fail(refusal_of(*head, std::nullopt));
    }
    if (!response->success()) {
        const Refused refusal = refused(*response);
        return acts::fail(refusal_of(refusal.status, refusal.words));
    }
    auto done = base::blocking().run([&computer, &held, &response] {
        return held.edit ? write_back(computer, held, response->body)
                         : read_back(computer, held, response->body);
    });
    if (!done) return acts::could_not_run();
    return *done ? std::move(**done) : acts::fail(done->error());
}

}  // namespace computer::office

namespace computer::versions {

// The restore of an earlier version asks the office engine's question of the document's app: the engine
// fills it from here, above the versions it serves.
decltype(open_there) open_there{[](Computer& computer, const apps::DocApp& app,
                                   const std::filesystem::path& path,
                                   std::string_view name) -> std::optional<std::string> {
    auto there = office::open_there(computer, app, path, name);
    if (there) return std::nullopt;
    return std::move(there.error());
}};

}  // namespace computer::versions
