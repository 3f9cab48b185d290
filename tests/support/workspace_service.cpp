#include "support/workspace_service.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace test_support {
namespace {

Reply json_reply(int status, const base::Json& body) {
    return {.status = status, .body = base::json::compact(body).value_or("{}")};
}

Reply status_reply(int status) {
    return {.status = status, .body = "{}"};
}

std::string query_value(const Recorded& request, std::string_view key) {
    for (const auto& [name, value] : request.pairs())
        if (name == key) return value;
    return {};
}

bool under(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string parent_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string{} : std::string(path.substr(0, slash));
}

}  // namespace

struct WorkspaceService::State {
    mutable std::mutex mutex;
    std::string workspace;
    std::string token;
    std::map<std::string, Kept> items;
    // A status each path answers, and for how many more requests (none: until healed).
    std::map<std::string, std::pair<int, std::optional<int>>> failing;
    std::vector<std::string> trashed;
    int counter = 0;
    std::string tag = "t0";

    // With the lock held: a new version number, and the listing's tag moved on.
    int changed() {
        ++counter;
        tag = fmt::format("t{}", counter);
        return counter;
    }

    std::string add(std::string path, Kept kept) {
        const int n = changed();
        kept.id = fmt::format("{}{}", kept.folder ? "d" : "f", n);
        kept.head = fmt::format("h{}", n);
        if (!kept.folder) kept.bytes = fmt::format("b{}", n);
        const auto id = kept.id;
        items[std::move(path)] = std::move(kept);
        return id;
    }

    std::int64_t size_of(const Kept& kept) const {
        if (!kept.from) return static_cast<std::int64_t>(kept.contents.size());
        std::error_code error;
        return static_cast<std::int64_t>(std::filesystem::file_size(*kept.from, error));
    }

    base::Json entry(const std::string& path, const Kept& kept) const {
        base::Json json = base::Json::object();
        json["id"] = kept.id;
        json["path"] = path;
        json["folder"] = kept.folder;
        json["head"] = kept.head;
        if (!kept.folder) {
            json["bytes"] = kept.bytes;
            json["size"] = size_of(kept);
        }
        json["modified"] = kept.modified;
        if (kept.home) json["home"] = true;
        return json;
    }

    base::Json listing() const {
        base::Json items_json = base::Json::array();
        for (const auto& [path, kept] : items)
            items_json.push_back(entry(path, kept));
        base::Json json = base::Json::object();
        json["tag"] = tag;
        json["items"] = std::move(items_json);
        return json;
    }

    bool has_folder(const std::string& path) const {
        if (path.empty()) return true;
        const auto found = items.find(path);
        return found != items.end() && found->second.folder;
    }

    // Who may ask, and whether the test made the path fail: the answer to give instead, if any.
    std::optional<Reply> refusal(const Recorded& request) {
        if (const auto found = failing.find(request.path); found != failing.end()) {
            const int status = found->second.first;
            if (auto& left = found->second.second; left && --*left <= 0) failing.erase(found);
            return status_reply(status);
        }
        if (request.header("Authorization") != "Bearer " + token) return status_reply(401);
        if (request.header("X-Workspace-Id") != workspace) return status_reply(404);
        return std::nullopt;
    }

    // The strain, under a lock of its own: a request waiting for the one after it holds nothing else.
    std::mutex strain_mutex;
    std::condition_variable strain_changed;
    std::optional<Strain> strain;
    std::mt19937 random;
    Strained strained;
    std::uint64_t arrived = 0;
    // The request waiting for the next one, by its number; those the next one has taken on (they wait for
    // it), and those it has answered before them.
    std::optional<std::uint64_t> waiting;
    std::set<std::uint64_t> overtaken;
    std::set<std::uint64_t> passed;

    // Does and answers a request as the strain has it.
    Reply strained_reply(const std::function<Reply()>& answer) {
        std::unique_lock lock{strain_mutex};
        if (!strain) {
            lock.unlock();
            return answer();
        }
        const Strain now = *strain;
        std::uniform_real_distribution<double> share(0, 1);
        const bool refused = share(random) < now.failing;
        const bool waits = share(random) < now.reordered;
        const auto slow =
            std::chrono::milliseconds{std::uniform_int_distribution<long>(0, now.slow.count())(random)};
        const std::uint64_t number = ++arrived;
        ++strained.requests;
        if (refused) ++strained.refused;
        // One that waits for this one is answered after it.
        const std::optional<std::uint64_t> before = std::exchange(waiting, std::nullopt);
        if (before) overtaken.insert(*before);
        const bool waiting_here = waits && !before;
        if (waiting_here) waiting = number;
        lock.unlock();
        // The strained service's own pace: no rule of the program's.
        std::this_thread::sleep_for(slow);
        if (waiting_here) {
            lock.lock();
            // Unless the next request came within `held`, this one goes on alone; once it came, this one
            // waits for its answer.
            strain_changed.wait_for(lock, now.held, [&] { return overtaken.contains(number); });
            if (waiting == number) waiting.reset();
            if (overtaken.erase(number) != 0) {
                strain_changed.wait(lock, [&] { return passed.contains(number); });
                passed.erase(number);
                ++strained.reordered;
            }
            lock.unlock();
        }
        Reply reply = refused ? status_reply(503) : answer();
        if (before) {
            {
                std::lock_guard passing{strain_mutex};
                passed.insert(*before);
            }
            strain_changed.notify_all();
        }
        return reply;
    }

    Reply list(const Recorded& request) {
        std::lock_guard hold{mutex};
        if (auto refused = refusal(request)) return *refused;
        if (request.header("If-None-Match") == "\"" + tag + "\"") return {.status = 304, .body = ""};
        return json_reply(200, listing());
    }

    Reply download(const Recorded& request) {
        std::lock_guard hold{mutex};
        if (auto refused = refusal(request)) return *refused;
        const auto found = items.find(query_value(request, "path"));
        if (found == items.end() || found->second.folder) return status_reply(404);
        const auto& kept = found->second;
        return {.status = 200,
                .body = kept.contents,
                .content_type = "application/octet-stream",
                .headers = {{"X-Wenlox-Head", kept.head}, {"X-Wenlox-Bytes", kept.bytes}},
                .file = kept.from};
    }

    Reply upload(const Recorded& request) {
        std::lock_guard hold{mutex};
        if (auto refused = refusal(request)) return *refused;
        const auto path = query_value(request, "path");
        if (path.empty() || items.contains(path)) return status_reply(409);
        if (!has_folder(parent_of(path))) return status_reply(404);
        add(path, Kept{.contents = request.body});
        return json_reply(200, entry(path, items[path]));
    }

    Reply save(const Recorded& request) {
        std::lock_guard hold{mutex};
        if (auto refused = refusal(request)) return *refused;
        const auto path = query_value(request, "path");
        const auto found = items.find(path);
        if (found == items.end() || found->second.folder) return status_reply(404);
        base::Json answer = base::Json::object();
        if (query_value(request, "expected_bytes") != found->second.bytes) {
            // Someone else changed the file meanwhile: the upload is kept beside it.
            std::string beside;
            for (int n = 2;; ++n) {
                beside = fmt::format("{} {}", path, n);
                if (!items.contains(beside)) break;
            }
            add(beside, Kept{.contents = request.body});
            answer["beside"] = true;
            answer["item"] = entry(beside, items[beside]);
            return json_reply(200, answer);
        }
        const int n = changed();
        found->second.contents = request.body;
        found->second.from.reset();
        found->second.head = fmt::format("h{}", n);
        found->second.bytes = fmt::format("b{}", n);
        answer["beside"] = false;
        answer["item"] = entry(path, found->second);
        return json_reply(200, answer);
    }

    Reply make_folder(const Recorded& request) {
        std::lock_guard hold{mutex};
        if (auto refused = refusal(request)) return *refused;
        const auto body = base::json::parse(request.body);
        if (!body || !body->is_object() || !(*body)["path"].is_string()) return status_reply(400);
        const auto path = (*body)["path"].get<std::string>();
        if (path.empty() || items.contains(path)) return status_reply(409);
        if (!has_folder(parent_of(path))) return status_reply(404);
        add(path, Kept{.folder = true});
        return json_reply(200, entry(path, items[path]));
    }

    Reply move(const Recorded& request) {
        std::lock_guard hold{mutex};
        if (auto refused = refusal(request)) return *refused;
        const auto body = base::json::parse(request.body);
        if (!body || !body->is_object() || !(*body)["path"].is_string() || !(*body)["new_path"].is_string() ||
            !(*body)["folder"].is_boolean())
            return status_reply(400);
        const auto from = (*body)["path"].get<std::string>();
        const auto to = (*body)["new_path"].get<std::string>();
        const auto found = items.find(from);
        if (found == items.end()) return status_reply(404);
        if (found->second.folder != (*body)["folder"].get<bool>()) return status_reply(422);
        if (found->second.home) return status_reply(403);
        if (to.empty() || items.contains(to) || under(to, from)) return status_reply(409);
        if (!has_folder(parent_of(to))) return status_reply(404);
        std::vector<std::pair<std::string, Kept>> moving;
        for (const auto& [path, kept] : items)
            if (path == from || under(path, from)) moving.emplace_back(to + path.substr(from.size()), kept);
        std::erase_if(items, [&](const auto& item) { return item.first == from || under(item.first, from); });
        const int n = changed();
        for (auto& [path, kept] : moving) {
            kept.head = fmt::format("h{}", n);
            items[path] = std::move(kept);
        }
        return json_reply(200, entry(to, items[to]));
    }

    Reply trash(const Recorded& request) {
        std::lock_guard hold{mutex};
        if (auto refused = refusal(request)) return *refused;
        const auto body = base::json::parse(request.body);
        if (!body || !body->is_object() || !(*body)["path"].is_string() || !(*body)["folder"].is_boolean())
            return status_reply(400);
        const auto path = (*body)["path"].get<std::string>();
        const auto found = items.find(path);
        if (found == items.end()) return status_reply(404);
        if (found->second.folder != (*body)["folder"].get<bool>()) return status_reply(422);
        if (found->second.home) return status_reply(403);
        const auto gone = std::erase_if(
            items, [&](const auto& item) { return item.first == path || under(item.first, path); });
        changed();
        trashed.push_back(path);
        base::Json answer = base::Json::object();
        answer["trashed"] = gone;
        return json_reply(200, answer);
    }
};

WorkspaceService::WorkspaceService(Executor& executor, std::string workspace, std::string token)
    : state_(std::make_shared<State>()) {
    state_->workspace = std::move(workspace);
    state_->token = std::move(token);
    // The executor may outlive this service; its answers keep the state they read.
    const auto state = state_;
    using Done = Reply (State::*)(const Recorded&);
    const auto answers = [&](std::string method, std::string_view path, Done done) {
        executor.answer(std::move(method), std::string(path), [state, done](const Recorded& r) {
            return state->strained_reply([&] { return (state.get()->*done)(r); });
        });
    };
    answers("GET", kFiles, &State::list);
    answers("GET", kFile, &State::download);
    answers("POST", kFile, &State::upload);
    answers("PUT", kFile, &State::save);
    answers("POST", kFolder, &State::make_folder);
    answers("POST", kMove, &State::move);
    answers("POST", kTrash, &State::trash);
}

WorkspaceService::~WorkspaceService() = default;

const std::string& WorkspaceService::workspace() const {
    return state_->workspace;
}

const std::string& WorkspaceService::token() const {
    return state_->token;
}

void WorkspaceService::folder(std::string path, bool home) {
    std::lock_guard hold{state_->mutex};
    state_->add(std::move(path), Kept{.folder = true, .home = home});
}

std::string WorkspaceService::file(std::string path, std::string contents) {
    std::lock_guard hold{state_->mutex};
    return state_->add(std::move(path), Kept{.contents = std::move(contents)});
}

void WorkspaceService::change(const std::string& path, std::string contents) {
    std::lock_guard hold{state_->mutex};
    const auto found = state_->items.find(path);
    if (found == state_->items.end()) return;
    const int n = state_->changed();
    found->second.contents = std::move(contents);
    found->second.from.reset();
    found->second.head = fmt::format("h{}", n);
    found->second.bytes = fmt::format("b{}", n);
}

std::string WorkspaceService::file_from(std::string path, std::filesystem::path from) {
    std::lock_guard hold{state_->mutex};
    return state_->add(std::move(path), Kept{.from = std::move(from)});
}

std::optional<WorkspaceService::Kept> WorkspaceService::at(std::string_view path) const {
    std::lock_guard hold{state_->mutex};
    const auto found = state_->items.find(std::string(path));
    if (found == state_->items.end()) return std::nullopt;
    return found->second;
}

std::map<std::string, WorkspaceService::Kept> WorkspaceService::all() const {
    std::lock_guard hold{state_->mutex};
    return state_->items;
}

std::string WorkspaceService::tag() const {
    std::lock_guard hold{state_->mutex};
    return state_->tag;
}

base::Json WorkspaceService::listing() const {
    std::lock_guard hold{state_->mutex};
    return state_->listing();
}

void WorkspaceService::fail(std::string path, int status, std::optional<int> times) {
    std::lock_guard hold{state_->mutex};
    state_->failing[std::move(path)] = {status, times};
}

void WorkspaceService::heal() {
    std::lock_guard hold{state_->mutex};
    state_->failing.clear();
}

std::vector<std::string> WorkspaceService::trash() const {
    std::lock_guard hold{state_->mutex};
    return state_->trashed;
}

void WorkspaceService::strain(std::optional<Strain> strain) {
    std::lock_guard hold{state_->strain_mutex};
    if (strain) {
        state_->random.seed(strain->seed);
        state_->strained = {};
    }
    state_->strain = strain;
}

WorkspaceService::Strained WorkspaceService::strained() const {
    std::lock_guard hold{state_->strain_mutex};
    return state_->strained;
}

}  // namespace test_support
