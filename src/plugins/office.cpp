#include "plugins/office.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "wenlox/build.hpp"

namespace plugins {
namespace {

constexpr std::string_view kVersionOpen = "<Version>";
constexpr std::string_view kVersionClose = "</Version>";
// 2026-01-01 00:00:00 UTC, from which the stamp counts its days.
constexpr std::uint64_t kStampEpoch = 1767225600;
constexpr std::uint64_t kDay = 86400;
constexpr std::string_view kPairFragment = "#pair=";

// A piece of the version as an unsigned 32-bit decimal number (a leading '+' allowed); 0 for anything else.
std::uint32_t number_of(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || error != std::errc{} || end != piece.data() + piece.size()) return 0;
    return value;
}

// Where the address that begins at `from` ends: at the first white space, quote or angle bracket.
std::size_t address_end(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"' || c == '\'' || c == '<' || c == '>') break;
        const auto character = base::text::first_char(text.substr(at));
        if (!character) {
            ++at;
            continue;
        }
        if (base::text::white_space(character->scalar)) break;
        at += character->length;
    }
    return at;
}

// Clears the laying flag once, whichever way the laying ends: done, thrown, or never started (the closure
// that owns it dropped unrun).
class Clearing {
public:
    explicit Clearing(std::atomic<bool>& flag) : flag_(&flag) {}
    Clearing(Clearing&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    Clearing& operator=(Clearing&&) = delete;
    ~Clearing() { now(); }
    void now() {
        if (flag_) std::exchange(flag_, nullptr)->store(false);
    }

private:
    std::atomic<bool>* flag_;
};

}  // namespace

std::atomic<bool> LAYING{false};

std::filesystem::path container(const std::filesystem::path& home, std::string_view bundle) {
    return home / "Library" / "Containers" / bundle;
}

std::filesystem::path wef_folder(const std::filesystem::path& home, std::string_view bundle) {
    return container(home, bundle) / "Data" / "Documents" / "wef";
}

std::string versioned(std::string_view text, std::uint64_t now) {
    const auto open = text.find(kVersionOpen);
    if (open == std::string_view::npos) return std::string(text);
    const auto inside = open + kVersionOpen.size();
    const auto close = text.find(kVersionClose, inside);
    if (close == std::string_view::npos) return std::string(text);

    const std::string_view held = base::text::trim(text.substr(inside, close - inside));
    const auto dot = held.find('.');
    const std::uint32_t major = number_of(held.substr(0, dot));
    std::uint32_t minor = 0;
    if (dot != std::string_view::npos) {
        const std::string_view rest = held.substr(dot + 1);
        minor = number_of(rest.substr(0, rest.find('.')));
    }
    const std::uint64_t since = now > kStampEpoch ? now - kStampEpoch : 0;
    return fmt::format("{}{}.{}.{}.{}{}", text.substr(0, inside), major, minor, since / kDay, since % kDay,
                       text.substr(close));
}

std::string task_pane() {
    return std::string(build::kWebOrigin) + std::string(kTaskPanePath);
}

std::string paired_manifest(std::string_view text, std::string_view code) {
    const std::string pane = task_pane();
    std::string paired;
    std::size_t at = 0;
    for (auto found = text.find(pane); found != std::string_view::npos; found = text.find(pane, at)) {
        paired += text.substr(at, found - at);
        const auto end = address_end(text, found);
        const std::string_view address = text.substr(found, end - found);
        paired += address.substr(0, address.find('#'));
        paired += kPairFragment;
        paired += code;
        at = end;
    }
    paired += text.substr(at);
    return paired;
}

Laying lay_office(std::span<const OfficeApp> table, const Manifests& manifests,
                  const std::filesystem::path& home, const Writer& writer) {
    Laying laying;
    for (const auto& app : table) {
        std::error_code error;
        if (!std::filesystem::is_directory(container(home, app.bundle), error)) {
            laying.emplace_back(app.name, Laid{.kind = Laid::Kind::missing});
            continue;
        }
        const auto target = wef_folder(home, app.bundle) / kManifest;
        const auto manifest = std::ranges::find(manifests, app.name, [](const auto& m) { return m.first; });
        const auto written = manifest == manifests.end() ? std::expected<void, int>(std::unexpected(EINVAL))
                                                         : writer(target, manifest->second);
        if (written)
            laying.emplace_back(app.name, Laid{.kind = Laid::Kind::laid, .path = target});
        else if (written.error() == EPERM)
            laying.emplace_back(app.name, Laid{.kind = Laid::Kind::refused,
                                               .why = fmt::format(fmt::runtime(kRefused), app.name)});
        else
            laying.emplace_back(app.name,
                                Laid{.kind = Laid::Kind::failed, .why = base::error_text(written.error())});
    }
    return laying;
}

std::uint64_t Here::seconds_at(base::WallTime at) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

std::expected<std::optional<Laying>, std::string> laid_unless_asked(const Here& here, Manifests manifests) {
    bool idle = false;
    if (!here.laying.compare_exchange_strong(idle, true)) return std::optional<Laying>{};

    auto [sender, receiver] = base::one_shot<Laying>();
    const base::Instant deadline = here.clock.now() + here.wait;
    try {
        std::thread{[manifests = std::move(manifests), home = here.home, writer = here.writer,
                     clearing = Clearing{here.laying}, sender = std::optional{std::move(sender)}]() mutable {
            base::name_thread(kThreadName);
            try {
                Laying laying = lay_office(kOffice, manifests, home, writer);
                clearing.now();
                sender->send(std::move(laying));
            } catch (...) {
                // Ends without a result: the flag first, so a set-up that hears of it may lay again at once.
                clearing.now();
                sender.reset();
            }
        }}.detach();
    } catch (const std::system_error& error) {
        return std::unexpected(fmt::format(fmt::runtime(kNotStarted), error.code().message()));
    }

    auto laying = receiver.wait_until(here.clock, deadline);
    if (laying) return std::optional<Laying>{std::move(*laying)};
    // The wait ends early only when the thread let go of its end without sending.
    if (here.clock.now() < deadline) return std::unexpected(std::string(kNotLaid));
    return std::optional<Laying>{};
}

}  // namespace plugins
