#include "desktop/menu_bar.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/say.hpp"
#include "computer/code/sessions.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/switching.hpp"
#include "desktop/closing.hpp"
#include "desktop/glance.hpp"
#include "desktop/resident.hpp"
#include "desktop/update.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"

namespace desktop::resident {
namespace {

// The picture's pixels as RGBA rows, or nothing when it does not decode.
std::optional<shell::Image> decoded(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    shell::Image out{.width = image.width, .height = image.height};
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    if (!out.whole()) return std::nullopt;
    return out;
}

// The badge in the top-right corner, opaque black on a cleared margin.
void badge(shell::Image& image, State state) {
    const double r = 0.24 * std::min(image.width, image.height);
    const double cx = image.width - r - 0.5, cy = r + 0.5;
    for (std::uint32_t i = 0; i < image.height; ++i) {
        for (std::uint32_t j = 0; j < image.width; ++j) {
            const double d = std::hypot(j + 0.5 - cx, i + 0.5 - cy);
            if (d > r + 1.5) continue;
            const bool ink = state == State::needs_you ? d <= r : 0.52 * r <= d && d <= r;
            std::uint8_t* pixel = &image.rgba[(std::size_t{i} * image.width + j) * 4];
            pixel[0] = pixel[1] = pixel[2] = 0;
            pixel[3] = ink ? 255 : 0;
        }
    }
}

std::string line_of(const std::vector<std::string>& lines) {
    std::string joined{kTooltip};
    for (const std::string& line : lines)
        joined += "\n" + line;
    return joined;
}

}  // namespace

shell::Image draw(std::span<const std::uint8_t> png, State state, float pulse) {
    auto image = decoded(png);
    if (!image) return {.width = 1, .height = 1, .rgba = {0, 0, 0, 0}};
    // NaN is held to full opacity, as no pulse at all.
    const float factor = std::isnan(pulse) ? 1.0f : std::clamp(pulse, 0.0f, 1.0f);
    for (std::size_t at = 3; at < image->rgba.size(); at += 4)
        image->rgba[at] = static_cast<std::uint8_t>(std::min(std::lround(image->rgba[at] * factor), 255L));
    if (state != State::idle && image->width > 0 && image->height > 0) badge(*image, state);
    return std::move(*image);
}

shell::Image icon(State state, float pulse) {
    std::string bytes;
    if (const auto file = shell::resource(std::string{kGlyph}))
        if (auto read = base::read_regular(*file)) bytes = std::move(*read);
    return draw({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, state, pulse);
}

std::string tooltip(State state, std::uint32_t needs) {
    switch (state) {
        case State::idle:
            return std::string{kTooltip};
        case State::working:
            return std::string{kTooltipWorking};
        case State::needs_you:
            break;
    }
    return needs == 1 ? std::string{kTooltipOneThing} : fmt::format(fmt::runtime(kTooltipThings), needs);
}

shell::Menu menu(bool computer_on, const std::optional<std::string>& waiting_version, bool installable,
                 bool ticker_on) {
    using Kind = shell::MenuItem::Kind;
    shell::Menu items{
        {.id = std::string{kItemOpen}, .title = std::string{kOpenTitle}},
        {.kind = Kind::separator},
        {.kind = Kind::check,
         .id = std::string{kItemComputer},
         .title = std::string{kComputerTitle},
         .checked = computer_on},
        {.kind = Kind::check,
         .id = std::string{kItemTicker},
         .title = std::string{kTickerTitle},
         .checked = ticker_on},
    };
    if (waiting_version) {
        items.push_back({.kind = Kind::separator});
        items.push_back({.id = std::string{installable ? kItemUpdate : kItemUpdateHow},
                         .title = fmt::format(fmt::runtime(installable ? kUpdateTitle : kUpdateHowTitle),
                                              *waiting_version)});
    }
    items.push_back({.kind = Kind::separator});
    items.push_back({.id = std::string{kItemQuit}, .title = std::string{kQuitTitle}});
    return items;
}

std::optional<base::Job<void>> chosen(shell::App& app, std::string_view id) {
    if (id == kItemOpen) {
        show_main(app);
    } else if (id == kItemComputer) {
        // Switching on waits for the member's consent, which the main thread never does.
        return base::blocking().spawn([&app] {
            const auto agent = app.state<computer::Computer>();
            if (!agent) return;
            const auto resident = app.state<Resident>();
            (void)computer::set_enabled(app, *agent, !agent->enabled(),
                                        resident ? resident->clock() : base::system_clock());
        });
    } else if (id == kItemTicker) {
        if (const auto resident = app.state<Resident>())
            resident->note([](Notes& notes) { notes.icon_only = !notes.icon_only; });
    } else if (id == kItemUpdate) {
        // The member asked: a failure is shown to them (update.hpp), and written down here.
        if (auto restarted = update::install_and_restart(app, update::Asker::menu); !restarted)
            base::say(fmt::runtime(kRestartFailed), restarted.error());
    } else if (id == kItemUpdateHow) {
        if (auto mine = update::installable(app); !mine)
            app.show_message({.title = std::string{kUpdateHowHeading},
                              .message = std::move(mine.error()),
                              .kind = shell::Message::Kind::info});
    } else if (id == kItemQuit) {
        app.exit(0);
    }
    return std::nullopt;
}

Watch::Watch(shell::App& app, base::Instant started) : app_(app), started_(started) {}

base::Duration Watch::pass(base::Instant now) {
    const auto resident = app_.state<Resident>();
    const auto agent = app_.state<computer::Computer>();
    if (!resident || !agent) return kSlowPass;

    const auto [needs, running] = resident->counts();
    const bool local_work = agent->acts.load(std::memory_order_relaxed) > 0 || computer::code::running();
    const State state = needs > 0                   ? State::needs_you
                        : running > 0 || local_work ? State::working
                                                    : State::idle;
    const auto waiting = update::waiting(app_);
    // Asked only while an update waits: it looks at the program's folder.
    const bool installable = waiting && update::installable(app_).has_value();
    const auto since = std::max(now - started_, base::Duration{});

    if (const auto tray = app_.tray(kIconId)) {
        const bool pulsing = state == State::working && !resident->reduce_motion;
        const float pulse =
            pulsing ? kPulse[static_cast<std::size_t>(since / kPulseStep) % kPulse.size()] : 1.0f;
        const int hundredths = static_cast<int>(pulse * 100.0f);
        if (!drawn_ || drawn_->state != state || drawn_->hundredths != hundredths) {
            (void)tray->set_icon(icon(state, pulse));
            (void)tray->set_template(true);
            drawn_ = Drawn{state, hundredths};
        }
        seen_ = state;

        const auto lines = resident->lines();
        const std::string title =
            lines.empty() ? std::string{} : lines[static_cast<std::size_t>(since / kLineTurn) % lines.size()];
        if (title_ != title) {
            (void)tray->set_title(title);
            title_ = title;
        }

        if (const auto shown = mac::shown(app_, tray)) resident->shown = *shown;

        const std::string tip = lines.empty() ? tooltip(state, needs) : line_of(lines);
        if (tooltip_ != tip) {
            (void)tray->set_tooltip(tip);
            tooltip_ = tip;
        }

        const MenuInputs inputs{agent->enabled(), waiting, installable, !resident->notes().icon_only};
        if (menu_ != inputs) {
            (void)tray->set_menu(menu(inputs.computer_on, inputs.waiting, inputs.installable, inputs.ticker_on));
            menu_ = inputs;
        }
    }

    restart_when_idle(now, local_work, waiting.has_value(), installable);
    return seen_ == State::working && !resident->reduce_motion ? kQuickPass : kSlowPass;
}

void Watch::restart_when_idle(base::Instant now, bool local_work, bool waiting, bool installable) {
    if (!waiting || local_work) return;
    // Restarting now would take down a question on screen, and the member's answer with it.
    if (computer::ASKING.load() > 0) return;
    const auto resident = app_.state<Resident>();
    const auto hidden = resident->hidden_at();
    if (!hidden || std::chrono::floor<std::chrono::seconds>(now - *hidden) < kIdleRestart) return;
    if (const auto panel = app_.window(kGlance)) {
        const auto visible = panel->visible();
        if (visible && *visible) return;
    }
    // A copy the system installed waits for the member to update it their way, without a word each pass.
    if (!installable) return;
    resident->note([](Notes& notes) { notes.start_hidden_once = true; });
    // On success the program ends and starts again, hidden once; a failure is told in a notification.
    if (auto restarted = update::install_and_restart(app_, update::Asker::idle); !restarted) {
        resident->note([](Notes& notes) { notes.start_hidden_once = false; });
        base::say(fmt::runtime(kSelfUpdateFailed), restarted.error());
    }
}

shell::Result<Running> init(shell::App& app, base::Clock& clock) {
    const auto agent = app.state<computer::Computer>();
    if (!agent) return std::unexpected(fmt::format(fmt::runtime(kNoState), "computer::Computer"));
    const auto resident = app.state<Resident>();
    if (!resident) return std::unexpected(fmt::format(fmt::runtime(kNoState), "resident::Resident"));

    const bool computer_on = agent->enabled();
    auto built = app.build_tray({
        .id = std::string{kIconId},
        .icon = icon(State::idle, 1.0f),
        .template_icon = true,
        .title = std::nullopt,
        .tooltip = std::string{kTooltip},
        .menu = menu(computer_on, std::nullopt, false, !resident->notes().icon_only),
        .menu_on_left_click = false,
        .on_menu = [&app](std::string_view item) { (void)chosen(app, item); },
        .on_click = [&app](const shell::IconClick& click) { on_icon(app, click); },
    });
    if (!built) return std::unexpected(std::move(built.error()));

    // So that the first click finds the panel made, hidden.
    auto panel = base::blocking().spawn([&app] { (void)glance(app); });
    std::jthread watch{[&app, &clock](std::stop_token stop) {
        base::name_thread("wenlox-menu-bar");
        Watch loop{app, clock.now()};
        while (!stop.stop_requested())
            if (!clock.sleep_for(loop.pass(clock.now()), stop)) break;
    }};
    return Running{std::move(panel), std::move(watch)};
}

}  // namespace desktop::resident
