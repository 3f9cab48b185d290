#include "computer/apps/opening.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/figma.hpp"
#include "computer/apps/running.hpp"
#include "computer/uno/member.hpp"
#include "mac/opener.hpp"
#include "mac/workspace.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using acts::No;
using base::Json;
using Outcome = std::expected<Json, std::string>;

constexpr std::string_view kOpened = "opened";
constexpr std::string_view kRevealed = "revealed";
// The app that opens a file the way Finder would: naming the system's file browser means no app at all.
constexpr std::string_view kFileBrowser = "finder";
constexpr std::string_view kOtherFileBrowser = "explorer";

::mac::Opened run_open(const ::mac::Open& what) {
    return ::mac::opener().open(what);
}

// An app named by its name alone: no path, no hidden or home-relative name, nothing that is not a name's.
bool plain_name(std::string_view name) {
    const auto characters = base::text::characters(name);
    if (characters.size() > kLongestName || name.starts_with('.') || name.starts_with('~')) return false;
    return std::ranges::none_of(characters, [](std::string_view one) {
        const char32_t c = *base::text::first(one);
        return c == '/' || c == ':' || c == '\\' || base::text::control(c);
    });
}

bool file_browser(std::string_view app) {
    app = base::text::trim(app);
    return base::text::ascii_iequal(app, kFileBrowser) ||
           base::text::ascii_iequal(fs::path{app}.stem().native(), kOtherFileBrowser);
}

Outcome open_path(Computer& computer, const std::vector<std::string>& folders, const Opening& asked,
                  std::string_view name, std::optional<std::int64_t> before, start::Mac& mac,
                  base::Clock& clock) {
    auto place = acts::hold(folders, asked.path, true);
    if (!place) return std::unexpected(std::move(place.error()));
    const fs::path* real = &place->path();
    if (auto held = held_back(*real)) return std::unexpected(std::move(held->text));

    std::optional<std::string> app;
    if (!name.empty()) {
        auto found = window_app(computer, name);
        if (!found) return std::unexpected(std::move(found.error()));
        std::string chosen = *found ? (*found)->name : std::string{name};
        if (!file_browser(chosen)) app = std::move(chosen);
    }
    if (!app) {
        if (auto refusal = by_default(computer, *real)) return std::unexpected(std::move(*refusal));
    }

    const Json before_state = acts::file_state(*place);
    // The app opens the file by its name, handed it only right before it starts.
    auto shown = launch(*place, app, asked.show);
    if (!shown) return std::unexpected(std::move(shown.error().text));

    const std::string subject = acts::leaf_of(*real);
    const std::string in_app = shown->empty() ? std::string{} : fmt::format(fmt::runtime(kInApp), *shown);
    Json answer = acts::ok(
        fmt::format(fmt::runtime(kOpenedFile), fmt::arg("subject", subject), fmt::arg("in_app", in_app),
                    fmt::arg("where", asked.show ? kInFront : kInBackground)),
        acts::record(kOpened, subject, true));
    answer = acts::with_witness(std::move(answer), {acts::seen(*real, before_state, nullptr)});

    std::optional<start::Hand> hand;
    if (asked.hand) {
        const auto place =
            start::office(*real, shown->empty() ? std::nullopt : std::optional<std::string_view>{*shown});
        hand = place ? start::start(mac, *place, before, asked.show, clock)
                     : start::Hand{false, fmt::format("{} {}", place.error(), kNothingPressed)};
    }
    return opened(std::move(answer), subject, hand);
}

// The name of the member's default web browser, the app that opens `link` by default; none when the system
// names none (the opener may still find one). Or the refusal where the member keeps the agent out of it.
std::expected<std::optional<std::string>, std::string> browser_for(Computer& computer,
                                                                   const figma::Link& link) {
    const auto apps = ::mac::workspace().apps_for_url(link.url);
    if (apps.empty()) return std::nullopt;
    const fs::path& app = apps.front();
    std::string name = ::mac::workspace().app_name(app).value_or(apps::app_name_of(app));
    if (name.empty()) name = apps::app_name_of(app);
    if (auto refusal = barred({name, apps::app_name_of(app)}, "", computer.snapshot().never_apps, name))
        return std::unexpected(fmt::format(fmt::runtime(kLinksOpenIn), name, *refusal));
    return name;
}

// A Figma file opened in the member's default web browser, where Figma has no desktop app: named as Figma's
// own settings would name it, and the hand, which starts only in that app, not tried.
Outcome in_browser(Computer& computer, const Opening& asked, const figma::Link& link) {
    auto browser = browser_for(computer, link);
    if (!browser) return std::unexpected(std::move(browser.error()));
    const ::mac::Open what{.what = ::mac::Address{link.url}, .background = !asked.show};
    const auto run = shown_by_us(asked.show, [&] { return run_open(what); });
    if (!run && run.error().kind == ::mac::OpenFailure::Kind::did_not_start)
        return std::unexpected(run.error().words);
    if (!run) return std::unexpected(std::string{kNoFigma});

    const std::string subject = figma::name_of(link, figma::read()).value_or(std::string{kTheFigmaFile});
    const std::string_view where = asked.show ? kInFront : kInBackground;
    const std::string receipt =
        *browser ? fmt::format(fmt::runtime(kOpenedInBrowser), fmt::arg("subject", subject),
                               fmt::arg("browser", **browser), fmt::arg("where", where))
                 : fmt::format(fmt::runtime(kOpenedInTheBrowser), fmt::arg("subject", subject),
                               fmt::arg("where", where));
    std::optional<start::Hand> hand;
    if (asked.hand) hand = start::Hand{false, std::string{kHandNotInBrowser}};
    return opened(acts::ok(receipt, acts::record(kOpened, subject, true)), subject, hand);
}

Outcome open_app(Computer& computer, const Opening& asked, const std::optional<figma::Link>& link,
                 std::optional<std::int64_t> before, start::Mac& mac, base::Clock& clock) {
    const std::string name = link ? std::string{start::kFigma} : std::string{base::text::trim(asked.app)};
    auto found = window_app(computer, name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (link && kFigmaApp.empty()) return in_browser(computer, asked, *link);
    const std::string app = *found ? (*found)->name : name;

    ::mac::Open what{.app = app, .background = !asked.show};
    if (link) what.what = ::mac::Address{link->url};
    const auto run = shown_by_us(asked.show, [&] { return run_open(what); });
    if (!run && run.error().kind == ::mac::OpenFailure::Kind::did_not_start)
        return std::unexpected(run.error().words);
    if (!run && run.error().kind == ::mac::OpenFailure::Kind::no_such_app && !link)
        return std::unexpected(fmt::format(fmt::runtime(kNotHere), app));
    if (!run)
        return std::unexpected(link ? std::string{kNoFigma} : fmt::format(fmt::runtime(kNotOpened), app));

    const std::string_view where = asked.show ? kInFront : kInBackground;
    std::optional<start::Hand> hand;
    if (!link) {
        if (asked.hand) hand = start::Hand{false, std::string{kNoFileOpened}};
        return opened(
            acts::ok(fmt::format(fmt::runtime(kOpenedApp), name, where), acts::record(kOpened, name, true)),
            name, hand);
    }

    const auto title = figma::name_of(*link, figma::read());
    const std::string subject = title.value_or(std::string{kTheFigmaFile});
    const start::Place place = start::Figma{title};
    if (asked.hand) {
        hand = start::start(mac, place, before, asked.show, clock);
    } else {
        start::beside(mac, place, before, asked.show, clock);
    }
    return opened(acts::ok(fmt::format(fmt::runtime(kOpenedInFigma), subject, where),
                           acts::record(kOpened, subject, true)),
                  subject, hand);
}

}  // namespace

Outcome open(Computer& computer, const std::vector<std::string>& folders, const Opening& asked,
             start::Mac& mac, base::Clock& clock) {
    std::optional<figma::Link> link;
    if (const std::string_view text = base::text::trim(asked.link); !text.empty()) {
        auto checked = figma::link(text);
        if (!checked) return std::unexpected(std::move(checked.error()));
        link = std::move(*checked);
    }

    const bool with_path = !base::text::trim(asked.path).empty();
    const std::string_view name = base::text::trim(with_path ? asked.with
                                                   : link    ? std::string_view{}
                                                             : asked.app);
    if (!plain_name(name)) return std::unexpected(std::string{kNameAlone});

    // The app the member was in: the hand gives the front back to it.
    std::optional<std::int64_t> before;
    if (link || asked.hand) before = mac.front();

    if (with_path) return open_path(computer, folders, asked, name, before, mac, clock);
    return open_app(computer, asked, link, before, mac, clock);
}

Opening opening_of(std::string path, const base::Json& arguments) {
    return {.path = std::move(path),
            .app = acts::argument_text(arguments, "app"),
            .link = acts::argument_text(arguments, "link"),
            .with = acts::argument_text(arguments, "with"),
            .show = acts::argument_flag(arguments, "show"),
            .hand = acts::argument_flag(arguments, "hand")};
}

Outcome shown_in_folder(const std::vector<std::string>& folders, std::string_view path) {
    auto place = acts::hold(folders, path, true);
    if (!place) return std::unexpected(std::move(place.error()));
    // The file browser is shown the file by its name, right away.
    auto real = acts::by_name(*place);
    if (!real) return std::unexpected(std::move(real.error()));
    const auto shown = reveal(*real);
    if (!shown) return std::unexpected(std::move(shown.error().text));
    const std::string subject = acts::leaf_of(*real);
    return acts::ok(fmt::format(fmt::runtime(*shown == ::mac::Revealed::selected ? kShownInFolder : kFolderShown),
                                subject, kFinder),
                    acts::record(kRevealed, subject, false));
}

std::expected<std::string, No> open_file(const fs::path& path, std::optional<std::string_view> app,
                                         bool show) {
    if (auto held = held_back(path)) return std::unexpected(std::move(*held));
    return launch(path, app, show);
}

namespace {

// The opening of `path`; `refused`, when given, is asked right before the app is handed the name.
std::expected<std::string, No> launched(const fs::path& path, std::optional<std::string_view> app, bool show,
                                        const std::function<std::optional<std::string>()>& refused) {
    const std::string_view given = app ? base::text::trim(*app) : std::string_view{};
    // A Word, Excel or PowerPoint document opened in LibreOffice, by its name or by the desktop's default,
    // opens in the program's own, where it can be saved and shown again.
    if (in_libreoffice(acts::kind_of(path)) &&
        names_libreoffice(given.empty() ? apps::default_app(path).value_or("") : given)) {
        const auto opened = shown_by_us(show, [&] { return uno::member::open(path, refused); });
        if (!opened) return std::unexpected(No{opened.error()});
        return std::string{kLibreOffice};
    }
    ::mac::Open what{.what = path, .background = !show};
    std::string shown;
    if (!given.empty()) {
        shown = apps::app_name_of(given);
        what.app = std::string{given};
    } else {
        shown = apps::default_app(path).value_or("");
    }

    if (refused) {
        if (auto refusal = refused()) return std::unexpected(No{std::move(*refusal)});
    }
    const auto run = shown_by_us(show, [&] { return run_open(what); });
    if (!run && run.error().kind == ::mac::OpenFailure::Kind::did_not_start)
        return std::unexpected(No{run.error().words});
    if (!run && run.error().kind == ::mac::OpenFailure::Kind::no_such_app && !given.empty())
        return std::unexpected(No{fmt::format(fmt::runtime(kNotHere), given)});
    if (!run)
        return std::unexpected(No{given.empty() ? std::string{kCouldNotOpen}
                                                : fmt::format(fmt::runtime(kAppCouldNotOpen), shown)});
    return shown;
}

}  // namespace

std::expected<std::string, No> launch(const fs::path& path, std::optional<std::string_view> app, bool show) {
    return launched(path, app, show, {});
}

std::expected<std::string, No> launch(const acts::Held& file, std::optional<std::string_view> app,
                                      bool show) {
    return launched(file.path(), app, show, [&file]() -> std::optional<std::string> {
        auto named = acts::by_name(file);
        if (!named) return std::move(named.error());
        return std::nullopt;
    });
}

std::expected<::mac::Revealed, No> reveal(const fs::path& path) {
    const auto run = shown_by_us(true, [&] { return ::mac::opener().reveal(path); });
    if (!run && run.error().kind == ::mac::OpenFailure::Kind::did_not_start)
        return std::unexpected(No{run.error().words});
    if (!run) return std::unexpected(No{std::string{kFinderCouldNotShow}});
    return *run;
}

Json opened(Json answer, std::string_view subject, const std::optional<start::Hand>& hand) {
    if (!answer.is_object()) answer = Json::object();
    answer["opened"] = subject;
    if (hand) {
        const auto receipt = answer.find("receipt");
        std::string told = receipt != answer.end() && receipt->is_string() ? receipt->get<std::string>() : "";
        told +=
            hand->reason ? fmt::format(fmt::runtime(kNotStartedIn), *hand->reason) : std::string{kStartedIn};
        answer["receipt"] = std::move(told);
        answer["hand"] = hand->json();
    }
    return answer;
}

}  // namespace computer::apps
