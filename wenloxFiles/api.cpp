#include "wenloxFiles/api.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "base/url.hpp"

namespace wenloxFiles {
namespace {

namespace http = base::http;

constexpr std::string_view kFilesPath = "/api/executor/files";
constexpr std::string_view kFilePath = "/api/executor/file";
constexpr std::string_view kFolderPath = "/api/executor/folder";
constexpr std::string_view kMovePath = "/api/executor/move";
constexpr std::string_view kTrashPath = "/api/executor/trash";

// The headers a download answers its versions in.
constexpr std::string_view kHeadHeader = "X-Wenlox-Head";
constexpr std::string_view kBytesHeader = "X-Wenlox-Bytes";

std::unexpected<ApiError> failure(ApiError::Case kind, int status = 0) {
    return std::unexpected(ApiError{kind, status});
}

// A header value the client would refuse: a line break or a NUL would end it early.
bool one_line(std::string_view text) {
    return text.find_first_of(std::string_view{"\r\n\0", 3}) == std::string_view::npos;
}

// A query of the URL toolbox's percent-encoding: nothing but the unreserved characters stays, so "+" goes as
// "%2B" (a server reads a bare "+" as a space) and a space as "%20".
std::string percent_query(const base::url::Pairs& pairs) {
    std::string query;
    for (const auto& [key, value] : pairs) {
        if (!query.empty()) query += '&';
        query += base::url::percent(key);
        query += '=';
        query += base::url::percent(value);
    }
    return query;
}

// The completion of one operation, called exactly once: by `operator()`, or with `unreachable` when the work
// that was to call it ends without doing so (a pool that closed before running it).
template <class Value>
class Once {
public:
    explicit Once(Api::Done<Value> done) : done_(std::move(done)) {}
    Once(Once&& other) noexcept : done_(std::exchange(other.done_, nullptr)) {}
    Once& operator=(Once&&) = delete;
    ~Once() {
        if (done_) std::exchange(done_, nullptr)(failure(ApiError::unreachable));
    }
    void operator()(std::expected<Value, ApiError> answer) {
        if (done_) std::exchange(done_, nullptr)(std::move(answer));
    }

private:
    Api::Done<Value> done_;
};

// A member of a JSON object, absent when it is missing or null.
const base::Json* optional_member(const base::Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::expected<void, std::string> take_text(const base::Json& object, std::string_view key,
                                           std::optional<std::string>& into) {
    const auto* value = optional_member(object, key);
    if (!value) return {};
    if (!value->is_string()) return std::unexpected(fmt::format("`{}` is not a text", key));
    into = value->get<std::string>();
    return {};
}

std::expected<void, std::string> take_bool(const base::Json& object, std::string_view key,
                                           std::optional<bool>& into) {
    const auto* value = optional_member(object, key);
    if (!value) return {};
    if (!value->is_boolean()) return std::unexpected(fmt::format("`{}` is not true or false", key));
    into = value->get<bool>();
    return {};
}

std::expected<void, std::string> take_integer(const base::Json& object, std::string_view key,
                                              std::optional<std::int64_t>& into) {
    const auto* value = optional_member(object, key);
    if (!value) return {};
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return std::unexpected(fmt::format("`{}` is too large", key));
        into = static_cast<std::int64_t>(number);
        return {};
    }
    if (!value->is_number_integer()) return std::unexpected(fmt::format("`{}` is not a whole number", key));
    into = value->get<std::int64_t>();
    return {};
}

// A required member: present, not null, and of its type.
template <class Value>
std::expected<Value, std::string> required(const base::Json& object, std::string_view key,
                                           std::expected<void, std::string> (*take)(const base::Json&,
                                                                                    std::string_view,
                                                                                    std::optional<Value>&)) {
    std::optional<Value> value;
    if (auto taken = take(object, key, value); !taken) return std::unexpected(taken.error());
    if (!value) return std::unexpected(fmt::format("`{}` is missing", key));
    return std::move(*value);
}

template <class Value>
std::expected<Value, ApiError> decoded(std::string_view body) {
    if (body.empty()) return failure(ApiError::refused);
    auto json = base::json::parse(body);
    // A listing names whatever the service holds, names this computer cannot read included: those entries
    // alone are passed over, never the whole of it.
    if (!json && std::is_same_v<Value, Listing>) json = base::json::parse(mendedText(body));
    if (!json) return failure(ApiError::refused);
    auto value = Value::from(*json);
    if (!value) return failure(ApiError::refused);
    return std::move(*value);
}

// The length of the UTF-8 sequence that starts at `at` when it is a well-formed one; 0 otherwise.
std::size_t utf8_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = at + 2; i < at + length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// The value of the four hexadecimal digits at `at`, when they are that.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

constexpr std::string_view kEscapedNul = "\\u0000";

// The most of a download gathered before it is written to its file.
constexpr std::size_t kGathered = 1 << 20;

// A hidden file beside `to` that a download is written into before it is moved over `to`.
struct Scratch {
    std::filesystem::path path;
    base::Fd fd;
    Scratch() = default;
    Scratch(Scratch&& other) noexcept : path(std::exchange(other.path, {})), fd(std::move(other.fd)) {}
    Scratch& operator=(Scratch&&) = delete;
    ~Scratch() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

std::optional<Scratch> scratch_beside(const std::filesystem::path& to) {
    const auto folder = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
    Scratch made;
    made.path = folder / ("." + to.filename().string() + "." + base::uuid4() + ".download");
    const int fd = ::open(made.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        made.path.clear();
        return std::nullopt;
    }
    made.fd = base::Fd(fd);
    return made;
}

// A transfer's own progress, a child of the caller's: its total once the length is known, and whole once the
// transfer succeeded (also when no length came).
void finished(mac::provider::Progress& progress) {
    progress.set_total(std::max<std::int64_t>(progress.total(), 1));
    progress.set_completed(progress.total());
}

}  // namespace

std::string text(const ApiError& error) {
    switch (error.kind) {
        case ApiError::refused:
            return fmt::format("refused({})", error.status);
        case ApiError::signedOut:
            return "signedOut";
        case ApiError::unreachable:
            return "unreachable";
        case ApiError::notFound:
            return "notFound";
        case ApiError::forbidden:
            return "forbidden";
        case ApiError::cancelled:
            return "cancelled";
    }
    return "refused(0)";
}

ApiError statusError(int status) {
    switch (status) {
        case 401:
            return {ApiError::signedOut};
        case 403:
            return {ApiError::forbidden};
        case 404:
        case 410:
            return {ApiError::notFound};
        default:
            return {ApiError::refused, status};
    }
}

std::string lastComponent(std::string_view path) {
    if (path.empty()) return {};
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0) return "/";
    const auto slash = path.rfind('/', end - 1);
    return std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1,
                                   end - (slash == std::string_view::npos ? 0 : slash + 1)));
}

std::string withoutLastComponent(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0) return path.empty() ? std::string{} : "/";
    auto slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos) return {};
    // The slashes before the last component go with it.
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string Entry::name() const {
    return lastComponent(path);
}

std::string Entry::parent() const {
    return withoutLastComponent(path);
}

std::expected<Entry, std::string> Entry::from(const base::Json& json) {
    if (!json.is_object()) return std::unexpected("an entry is not an object");
    Entry entry;
    for (auto taken : {take_text(json, "id", entry.id), take_text(json, "head", entry.head),
                       take_text(json, "bytes", entry.bytes), take_integer(json, "size", entry.size),
                       take_text(json, "modified", entry.modified), take_bool(json, "home", entry.home)})
        if (!taken) return std::unexpected(taken.error());
    auto has_path = required<std::string>(json, "path", take_text);
    if (!has_path) return std::unexpected(has_path.error());
    auto has_folder = required<bool>(json, "folder", take_bool);
    if (!has_folder) return std::unexpected(has_folder.error());
    entry.path = std::move(*has_path);
    entry.folder = *has_folder;
    return entry;
}

base::Json Entry::json() const {
    base::Json json = base::Json::object();
    if (id) json["id"] = *id;
    json["path"] = path;
    json["folder"] = folder;
    if (head) json["head"] = *head;
    if (bytes) json["bytes"] = *bytes;
    if (size) json["size"] = *size;
    if (modified) json["modified"] = *modified;
    if (home) json["home"] = *home;
    return json;
}

std::expected<Listing, std::string> Listing::from(const base::Json& json) {
    if (!json.is_object()) return std::unexpected("a listing is not an object");
    auto has_tag = required<std::string>(json, "tag", take_text);
    if (!has_tag) return std::unexpected(has_tag.error());
    const auto* items = optional_member(json, "items");
    if (!items) return std::unexpected("`items` is missing");
    if (!items->is_array()) return std::unexpected("`items` is not a list");
    Listing listing{std::move(*has_tag), {}, {}};
    listing.items.reserve(items->size());
    for (const auto& item : *items) {
        auto entry = Entry::from(item);
        if (!entry) {
            listing.skipped.push_back(entry.error());
        } else if (!nameable(entry->path)) {
            // Said as JSON text: a NUL or a byte that is no UTF-8 stays readable, and the line one line.
            listing.skipped.push_back(base::Json(base::text::lossy(entry->path)).dump());
        } else {
            listing.items.push_back(std::move(*entry));
        }
    }
    return listing;
}

bool nameable(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view name =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (name.empty() || name == "." || name == ".." || name.size() > kLongestName) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string mendedText(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    bool text = false;
    for (std::size_t at = 0; at < body.size();) {
        const char c = body[at];
        if (!text) {
            text = c == '"';
            out += c;
            ++at;
            continue;
        }
        if (c == '"') {
            text = false;
            out += c;
            ++at;
        } else if (c == '\\' && at + 1 < body.size() && body[at + 1] == 'u') {
            const auto unit = hex4(body, at + 2);
            if (!unit) {
                out += kEscapedNul;
                at += 2;
                continue;
            }
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                // A high half stands only before a low one.
                const bool paired = at + 12 <= body.size() && body.substr(at + 6, 2) == "\\u" &&
                                    hex4(body, at + 8).value_or(0) >= 0xDC00 &&
                                    hex4(body, at + 8).value_or(0) <= 0xDFFF;
                if (paired) {
                    out.append(body.substr(at, 12));
                    at += 12;
                } else {
                    out += kEscapedNul;
                    at += 6;
                }
            } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                out += kEscapedNul;
                at += 6;
            } else {
                out.append(body.substr(at, 6));
                at += 6;
            }
        } else if (c == '\\' && at + 1 < body.size()) {
            out.append(body.substr(at, 2));
            at += 2;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t length = utf8_length(body, at);
            if (length == 0) {
                out += kEscapedNul;
                ++at;
            } else {
                out.append(body.substr(at, length));
                at += length;
            }
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

std::uint64_t downloadMost(std::uint64_t listed) {
    return listed + listed / 8 + (std::uint64_t{1} << 20);
}

std::expected<Saved, std::string> Saved::from(const base::Json& json) {
    if (!json.is_object()) return std::unexpected("a saved answer is not an object");
    auto has_beside = required<bool>(json, "beside", take_bool);
    if (!has_beside) return std::unexpected(has_beside.error());
    Saved saved{*has_beside, std::nullopt};
    if (const auto* item = optional_member(json, "item")) {
        auto entry = Entry::from(*item);
        if (!entry) return std::unexpected(entry.error());
        saved.item = std::move(*entry);
    }
    return saved;
}

std::expected<Trashed, std::string> Trashed::from(const base::Json& json) {
    if (!json.is_object()) return std::unexpected("a trashed answer is not an object");
    auto has = required<std::int64_t>(json, "trashed", take_integer);
    if (!has) return std::unexpected(has.error());
    return Trashed{*has};
}

Api::Api(std::string workspace, Limits limits, Origins origins)
    : workspace_(std::move(workspace)),
      limits_(limits),
      origins_(std::move(origins)),
      // Only idle limits bound a request, never a total one: a large file may take as long as it takes.
      client_(std::chrono::milliseconds{0}) {}

std::expected<http::Request, ApiError> Api::request(std::string_view path, const base::url::Pairs& query,
                                                    std::string method) const {
    const auto pairing = readPairing(origins_);
    if (!pairing || !one_line(pairing->token)) return failure(ApiError::signedOut);
    const auto parsed = base::url::parse(pairing->api + std::string(path));
    if (!parsed) return failure(ApiError::signedOut);
    std::string url = parsed->text;
    if (!query.empty()) url += "?" + percent_query(query);
    if (!base::url::parse(url) || !one_line(workspace_)) return failure(ApiError::notFound);
    return http::Request{.method = std::move(method),
                         .url = std::move(url),
                         .bearer = pairing->token,
                         .headers = {{"X-Workspace-Id", workspace_}},
                         .limit = whole(0),
                         .connect_limit = limits_.session,
                         .quiet_limit = limits_.read};
}

std::optional<std::chrono::milliseconds> Api::whole(std::uint64_t bytes) const {
    if (limits_.total <= std::chrono::milliseconds::zero()) return std::nullopt;
    const std::uint64_t floor = std::max<std::uint64_t>(limits_.floor, 1);
    return limits_.total + std::chrono::milliseconds{bytes / floor * 1000 + bytes % floor * 1000 / floor};
}

void Api::listing(std::optional<std::string> holding, Done<std::optional<Listing>> done) {
    auto built = request(kFilesPath, {}, "GET");
    if (!built) return done(std::unexpected(built.error()));
    // The tag held travels as an entity tag, in double quotes; this client keeps no cache, so the answer
    // always comes from the service. One that cannot be a header's value (half a surrogate pair the listing
    // escaped became a NUL) is not sent: the listing then comes whole each time, rather than never.
    if (holding && one_line(*holding)) built->if_none_match = "\"" + *holding + "\"";
    built->most = limits_.listing;
    base::blocking().spawn([client = client_, request = std::move(*built),
                            once = Once<std::optional<Listing>>(std::move(done))]() mutable {
        const auto response = client.send(request);
        // Larger than a listing is ever taken: a refusal, never a host that holds whatever it was sent.
        if (!response && response.error().kind == http::Failure::Kind::too_large)
            return once(failure(ApiError::refused));
        if (!response) return once(failure(ApiError::unreachable));
        if (response->status == 304) return once(std::optional<Listing>{});
        if (response->status == 200) {
            if (auto listing = decoded<Listing>(response->body))
                return once(std::optional(std::move(*listing)));
        }
        once(std::unexpected(statusError(response->status)));
    });
}

void Api::fetch(std::string path, std::filesystem::path to, Progress progress, Done<Fetched> done,
                Arriving arriving, std::optional<std::uint64_t> listed) {
    auto built = request(kFilePath, {{"path", path}}, "GET");
    if (!built) return done(std::unexpected(built.error()));
    const std::optional<std::uint64_t> most = listed ? std::optional(downloadMost(*listed)) : std::nullopt;
    built->limit = whole(most.value_or(0));
    auto child = mac::provider::progress(0);
    std::stop_source stop;
    if (progress) {
        progress->add_child(child, kProgressUnits);
        progress->on_cancel([stop]() mutable { stop.request_stop(); });
    }
    built->stop = stop.get_token();
    built->progress = [child](const http::Transferred& moved) {
        if (moved.to_receive) child->set_total(static_cast<std::int64_t>(moved.to_receive));
        child->set_completed(static_cast<std::int64_t>(moved.received));
    };
    base::blocking().spawn([client = client_, request = std::move(*built), to = std::move(to), child, listed,
                            most, once = Once<Fetched>(std::move(done)),
                            arriving = std::move(arriving)]() mutable {
        auto scratch = scratch_beside(to);
        if (!scratch) return once(failure(ApiError::refused));
        // The hidden file is gone before the caller hears the answer, whatever it is.
        const auto answer = [&]() -> std::expected<Fetched, ApiError> {
            // Only a 200's body is the file; any other answer's body is passed over.
            bool taking = false;
            int write_failed = 0;
            const auto write = http::into_file(scratch->fd.get(), &write_failed);
            request.on_head = [&taking](const http::Response& head) {
                taking = head.status == 200;
                return true;
            };
            // The pieces come 16 KiB at a time: they are written out together, once that many have come or
            // whenever the transfer waits for more, so that a reader of the partial file waits no longer.
            std::string gathered;
            std::uint64_t written = 0;
            const auto write_out = [&] {
                if (gathered.empty()) return true;
                if (!write(gathered)) return false;
                written += gathered.size();
                gathered.clear();
                if (arriving) arriving(scratch->path, written);
                return true;
            };
            bool over = false;
            request.reader = [&](std::string_view piece) {
                if (!taking) return true;
                if (most && written + gathered.size() + piece.size() > *most) {
                    over = true;
                    return false;
                }
                if (gathered.capacity() < kGathered) gathered.reserve(kGathered);
                gathered.append(piece);
                return gathered.size() < kGathered || write_out();
            };
            request.caught_up = write_out;
            const auto response = client.send(request);
            if (over) return failure(ApiError::refused);
            if (response && response->status == 200 && !write_out()) return failure(ApiError::refused);
            if (!response) return failure(ApiError::unreachable);
            if (response->status != 200) return std::unexpected(statusError(response->status));
            if (listed && written < *listed) return failure(ApiError::refused);
            std::error_code ignored;
            std::filesystem::remove(to, ignored);
            if (::close(scratch->fd.release()) != 0 || ::rename(scratch->path.c_str(), to.c_str()) != 0)
                return failure(ApiError::refused);
            scratch->path.clear();
            finished(*child);
            return Fetched{std::string(response->header(kHeadHeader).value_or("")),
                           std::string(response->header(kBytesHeader).value_or(""))};
        }();
        scratch.reset();
        once(answer);
    });
}

template <class Value>
void Api::send(std::expected<http::Request, ApiError> built, std::optional<base::Json> json,
               std::optional<std::filesystem::path> file, Progress progress, Done<Value> done) {
    if (!built) return done(std::unexpected(built.error()));
    built->quiet_limit = limits_.write;
    if (file) {
        std::error_code unknown;
        const auto size = std::filesystem::file_size(*file, unknown);
        built->limit = whole(unknown ? 0 : size);
    }
    if (json) {
        built->content_type = std::string(http::kJson);
        built->body = base::json::compact(*json).value_or("");
    } else {
        built->content_type = std::string(http::kOctets);
        if (file)
            built->body_file = std::move(*file);
        else
            built->body = std::string{};
    }
    std::stop_source stop;
    auto child = mac::provider::progress(0);
    if (progress) {
        progress->add_child(child, kProgressUnits);
        progress->on_cancel([stop]() mutable { stop.request_stop(); });
        built->progress = [child](const http::Transferred& moved) {
            if (moved.to_send) child->set_total(static_cast<std::int64_t>(moved.to_send));
            child->set_completed(static_cast<std::int64_t>(moved.sent));
        };
    }
    built->stop = stop.get_token();
    base::blocking().spawn([client = client_, request = std::move(*built), child,
                            once = Once<Value>(std::move(done))]() mutable {
        const auto response = client.send(request);
        if (!response && response.error().kind == http::Failure::Kind::cancelled)
            return once(failure(ApiError::cancelled));
        if (!response) return once(failure(ApiError::unreachable));
        if (!response->success()) return once(std::unexpected(statusError(response->status)));
        auto answer = decoded<Value>(response->body);
        if (answer) finished(*child);
        once(std::move(answer));
    });
}

void Api::make(std::string path, std::optional<std::filesystem::path> from, Progress progress,
               Done<Entry> done) {
    send<Entry>(request(kFilePath, {{"path", path}}, "POST"), std::nullopt, std::move(from),
                std::move(progress), std::move(done));
}

void Api::save(std::string path, std::filesystem::path from, std::string opened, Progress progress,
               Done<Saved> done) {
    send<Saved>(
        request(kFilePath, {{"path", path}, {"expected_bytes", opened}, {"file_browser", "true"}}, "PUT"),
        std::nullopt, std::move(from), std::move(progress), std::move(done));
}

void Api::makeFolder(std::string path, Done<Entry> done) {
    base::Json body = base::Json::object();
    body["path"] = path;
    send<Entry>(request(kFolderPath, {}, "POST"), std::move(body), std::nullopt, nullptr, std::move(done));
}

void Api::move(std::string path, std::string to, bool folder, Done<Entry> done) {
    base::Json body = base::Json::object();
    body["path"] = path;
    body["new_path"] = to;
    body["folder"] = folder;
    send<Entry>(request(kMovePath, {}, "POST"), std::move(body), std::nullopt, nullptr, std::move(done));
}

void Api::trash(std::string path, bool folder, Done<Trashed> done) {
    base::Json body = base::Json::object();
    body["path"] = path;
    body["folder"] = folder;
    send<Trashed>(request(kTrashPath, {}, "POST"), std::move(body), std::nullopt, nullptr, std::move(done));
}

}  // namespace wenloxFiles
