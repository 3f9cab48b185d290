#include "desktop/approval_key.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "base/tools.hpp"
#include "computer/core/settings.hpp"
#include "shell/paths.hpp"
#include "wenlox/build.hpp"

namespace desktop::approval_key {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Text = std::expected<std::string, std::string>;

constexpr std::string_view kNew = ".new";
constexpr std::string_view kKey = ".key";
constexpr std::string_view kId = ".id";
constexpr std::string_view kTouchId = "touch_id";
constexpr std::string_view kMac = "mac";

// The key tool's exit statuses.
constexpr int kToolStopped = 2;
constexpr int kToolNoKey = 3;

fs::path file_of(const fs::path& folder, std::string_view member, std::string_view suffix) {
    return folder / (std::string(member) + std::string(suffix));
}

Json method_of(const Device& device) {
    return device.biometry ? Json(kTouchId) : Json(nullptr);
}

// The kept key's id: `{member}.id` trimmed; nothing when it cannot be read.
std::optional<std::string> kept_id(const fs::path& folder, std::string_view member) {
    auto bytes = base::read_regular(file_of(folder, member, kId));
    if (!bytes) return std::nullopt;
    return std::string(base::text::trim(base::text::lossy(*bytes)));
}

// A key tool's run on the blocking pool, whose failure to deliver is the pool's text.
template <class F>
Text on_pool(F job) {
    auto done = base::blocking().run(std::move(job));
    if (!done) return std::unexpected(std::move(done.error()));
    return *std::move(done);
}

// A worded reason's characters that the system's prompt must not show: controls, zero-width characters and
// direction marks, embeddings, overrides and isolates, and the byte-order mark.
bool dropped(char32_t c) {
    return c <= 0x1f || (c >= 0x7f && c <= 0x9f) || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

std::string cleaned(std::string_view worded) {
    std::string out;
    std::size_t kept = 0;
    for (const std::string_view one : base::text::characters(worded)) {
        if (kept == kLongestReason) break;
        const char32_t c = base::text::first(one).value_or(0xfffd);
        if (dropped(c)) continue;
        out += one;
        ++kept;
    }
    return out;
}

// A field read for wording: its JSON string, else empty.
std::string field(const Json& shape, std::string_view key) {
    if (!shape.is_object()) return {};
    const auto found = shape.find(key);
    if (found == shape.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

const Json& member_of(const Json& shape, std::string_view key) {
    static const Json none;
    if (!shape.is_object()) return none;
    const auto found = shape.find(key);
    return found == shape.end() ? none : *found;
}

std::optional<std::string> worded(const Json& act) {
    const std::string kind = field(act, "class");
    const auto is = [&](std::string_view name) { return kind == name; };
    if (const Json& change = member_of(act, "change"); change.is_object()) {
        if (field(change, "setting") == "keys.add")
            return "add " + field(change, "label") + " as a device that approves";
        if (is("pays")) return "stop asking before paying";
        if (is("agrees")) return "stop asking before accepting terms";
        if (is("closes")) return "stop asking before deleting an account";
        if (is("signs_up")) return "stop asking before creating an account";
        return std::nullopt;
    }
    if (const Json& ahead = member_of(act, "ahead"); ahead.is_object()) {
        const std::string site = field(ahead, "site");
        if (is("pays")) {
            const Json& up_to = member_of(ahead, "up_to");
            return "pay up to " + field(up_to, "amount") + " " + field(up_to, "currency") + " at " + site;
        }
        if (is("agrees")) return "accept terms at " + site;
        if (is("signs_up")) return "create an account at " + site;
        return std::nullopt;
    }
    if (const Json& call = member_of(act, "call"); call.is_object())
        return "approve " + field(call, "tool") + " on " + field(call, "server");
    if (const Json& drawing = member_of(act, "drawing"); drawing.is_object()) {
        const std::string site = field(drawing, "site");
        if (is("pays")) return "pay at " + site;
        if (is("erases")) return "delete " + site + " for good";
        if (is("agrees")) return "accept terms at " + site;
        if (is("closes")) return "close an account at " + site;
        if (is("removes")) return "remove " + field(drawing, "program");
        if (is("installs")) return "install " + field(drawing, "program");
        if (is("signs_up")) return "create an account at " + site;
        return std::nullopt;
    }
    return std::nullopt;
}

// A message about the key itself: the version, what it is for, the page's nonce, each ended by a zero byte,
// then what it is about.
std::string key_message(std::string_view part, std::string_view nonce, std::string_view about) {
    std::string message;
    message.append(kKeyVersion).push_back('\0');
    message.append(part).push_back('\0');
    message.append(nonce).push_back('\0');
    message.append(about);
    return message;
}

bool hex_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

}  // namespace

std::expected<fs::path, std::string> folder() {
    const auto data = shell::data_folder(build::kIdentifier);
    if (!data) return std::unexpected(std::string(shell::kNoDataFolder));
    const fs::path made = *data / kFolder;
    std::error_code error;
    fs::create_directories(made, error);
    if (error) return std::unexpected(error.message());
    return made;
}

std::expected<std::string, std::string> member(std::string_view text) {
    std::string canonical;
    if (text.size() == 32 && hex_digits(text)) {
        // 8-4-4-4-12
        for (std::size_t at = 0; at < 32; ++at) {
            if (at == 8 || at == 12 || at == 16 || at == 20) canonical += '-';
            canonical += text[at];
        }
    } else if (base::is_uuid(text)) {
        canonical = text;
    } else {
        return std::unexpected(std::string(kNotMember));
    }
    return base::text::ascii_lower(canonical);
}

const std::optional<fs::path>& Keys::helper() {
    std::call_once(helper_once_, [this] {
        const fs::path found = base::tools::path(kTool);
        std::error_code error;
        if (!found.empty() && fs::is_regular_file(found, error)) helper_ = found;
    });
    return helper_;
}

Device Keys::device() {
    std::call_once(device_once_, [this] {
        const auto said = run({"status"});
        if (!said) return;
        const auto read = base::json::parse(*said);
        if (!read || !read->is_object()) return;
        const auto is_true = [&](std::string_view key) {
            const auto found = read->find(key);
            return found != read->end() && found->is_boolean() && found->get<bool>();
        };
        device_ = {.enclave = is_true("enclave"), .biometry = is_true("biometry")};
    });
    return device_;
}

Text Keys::run(std::vector<std::string> args) {
    const auto& program = helper();
    if (!program) return std::unexpected(std::string(kNoHelper));
    const auto done = base::proc::run({.program = *program, .args = std::move(args), .limit = limit_});
    using End = base::proc::Result::End;
    if (done.end == End::not_started) return std::unexpected(done.why);
    if (done.ok()) return std::string(base::text::trim(base::text::lossy(done.out)));
    if (done.end == End::exited && done.code == kToolStopped) return std::unexpected(std::string(kStopped));
    if (done.end == End::exited && done.code == kToolNoKey) return std::unexpected(std::string(kNoKey));
    return std::unexpected(std::string(kFailed));
}

Text Keys::sign(const fs::path& key, std::string_view reason, std::string_view message) {
    return run({"sign", key.string(), std::string(reason), base::base64(message)});
}

Keys& keys() {
    static Keys the;
    return the;
}

std::string enrol_message(std::string_view nonce, std::string_view public_key_der) {
    return key_message(kEnrolPart, nonce, base::sha256(public_key_der));
}

std::string removal_message(std::string_view nonce, std::string_view target) {
    return key_message(kRemovePart, nonce, target);
}

std::string signoff_message(std::string_view act) {
    std::string message;
    message.append(kSignoffVersion).push_back('\0');
    message.append(base::sha256(act));
    return message;
}

std::expected<std::string, std::string> why(const Json& act) {
    auto text = worded(act);
    if (!text) return std::unexpected(std::string(kCannotWord));
    return cleaned(*text);
}

Answer approval_key_status(Keys& keys, std::string_view user) {
    const auto id = member(user);
    if (!id) return std::unexpected(id.error());
    const auto place = folder();
    if (!place) return std::unexpected(place.error());

    const auto device = base::blocking().run([&keys] { return keys.device(); });
    const Device known = device.value_or(Device{});

    Json key = nullptr;
    const auto kept = kept_id(*place, *id);
    std::error_code error;
    if (kept && !kept->empty() && fs::is_regular_file(file_of(*place, *id, kKey), error)) key = *kept;
    return Json{{"can", known.enclave}, {"key", std::move(key)}, {"method", method_of(known)}};
}

Answer approval_key_make(Keys& keys, std::string_view user, std::string_view nonce) {
    const auto id = member(user);
    if (!id) return std::unexpected(id.error());
    const auto place = folder();
    if (!place) return std::unexpected(place.error());
    const fs::path made = file_of(*place, *id, kNew);

    auto done = base::blocking().run([&]() -> std::expected<Json, std::string> {
        const auto public_key = keys.run({"make", made.string()});
        if (!public_key) return std::unexpected(public_key.error());
        const auto der = base::unbase64(*public_key);
        if (!der) return std::unexpected(std::string(kNotBase64));
        const auto signature = keys.sign(made, kEnrolReason, enrol_message(nonce, *der));
        if (!signature) return std::unexpected(signature.error());
        const Device device = keys.device();
        return Json{{"kind", kMac},
                    {"label", computer::settings::mac::name()},
                    {"public_key", *public_key},
                    {"signature", *signature},
                    {"method", method_of(device)}};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return *std::move(done);
}

Answer approval_key_keep(std::string_view user, std::optional<std::string_view> key) {
    const auto id = member(user);
    if (!id) return std::unexpected(id.error());
    // The key id is checked before any file is touched.
    std::optional<std::string> key_id;
    if (key) {
        auto canonical = member(*key);
        if (!canonical) return std::unexpected(canonical.error());
        key_id = std::move(*canonical);
    }
    const auto place = folder();
    if (!place) return std::unexpected(place.error());
    const fs::path kept = file_of(*place, *id, kKey);
    const fs::path named = file_of(*place, *id, kId);
    const fs::path made = file_of(*place, *id, kNew);

    if (!key_id) {
        for (const fs::path& one : {kept, named, made}) {
            std::error_code ignored;
            fs::remove(one, ignored);
        }
        return Json(nullptr);
    }
    if (std::rename(made.c_str(), kept.c_str()) != 0) return std::unexpected(base::error_text(errno));
    if (auto written = base::write_whole(named, *key_id); !written)
        return std::unexpected(base::error_text(written.error()));
    return Json(nullptr);
}

Answer approval_key_sign(Keys& keys, std::string_view user, std::string_view act) {
    const auto id = member(user);
    if (!id) return std::unexpected(id.error());
    // What the page passed is judged before any file is touched.
    const auto read = base::json::parse(act);
    if (!read) return std::unexpected(std::string(kActDoesNotRead));
    const Json& owner = member_of(*read, "member");
    if (!owner.is_string() || owner.get<std::string>() != *id)
        return std::unexpected(std::string(kNotMembersAct));
    const auto reason = why(*read);
    if (!reason) return std::unexpected(reason.error());
    const auto place = folder();
    if (!place) return std::unexpected(place.error());
    const auto key_id = kept_id(*place, *id);
    if (!key_id) return std::unexpected(std::string(kNoKey));

    // The act is hashed as the page passed it, never as read back.
    const std::string hash = base::sha256_hex(act);
    const std::string message = signoff_message(act);
    const fs::path kept = file_of(*place, *id, kKey);
    const auto signature = on_pool([&] { return keys.sign(kept, *reason, message); });
    if (!signature) return std::unexpected(signature.error());
    return Json{{"key", *key_id}, {"sig", *signature}, {"hash", hash}};
}

Answer approval_key_remove(Keys& keys, std::string_view user, std::string_view target,
                           std::string_view nonce) {
    const auto id = member(user);
    if (!id) return std::unexpected(id.error());
    const auto removed = member(target);
    if (!removed) return std::unexpected(removed.error());
    const auto place = folder();
    if (!place) return std::unexpected(place.error());

    const auto key_id = kept_id(*place, *id);
    if (!key_id) return std::unexpected(std::string(kNoKey));
    const std::string message = removal_message(nonce, *removed);
    const fs::path kept = file_of(*place, *id, kKey);
    const auto signature = on_pool([&] { return keys.sign(kept, kRemoveReason, message); });
    if (!signature) return std::unexpected(signature.error());
    return Json{{"by", *key_id}, {"sig", *signature}};
}

}  // namespace desktop::approval_key
