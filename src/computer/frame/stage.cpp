#include "computer/frame/stage.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "computer/frame.hpp"

namespace computer::frame {

bool in_place(std::span<const platform::Seen> windows, std::int64_t pill, std::int64_t border,
              std::int64_t target) {
    std::vector<const platform::Seen*> normal;
    for (const auto& window : windows) {
        if (window.layer == 0) normal.push_back(&window);
    }
    const auto at = [&](std::int64_t number) {
        return std::ranges::find(normal, number, &platform::Seen::number) - normal.begin();
    };
    const auto i = at(pill), j = at(border), k = at(target);
    const auto missing = std::ssize(normal);
    if (i == missing || j == missing || k == missing) return false;
    if (j != i + 1 || k <= j) return false;
    const std::int64_t owner = normal[k]->pid;
    return std::all_of(normal.begin() + j + 1, normal.begin() + k,
                       [&](const platform::Seen* between) { return between->pid == owner; });
}

}  // namespace computer::frame

namespace computer::frame::mac {

namespace {

using Window = ::mac::FramePanels::Window;
using View = ::mac::FramePanels::View;

// The screen a window is on: the one that holds its centre, else the first; nothing without screens.
std::optional<::mac::Rect> screen_of(const std::vector<::mac::Rect>& screens, const ::mac::Rect& window) {
    if (screens.empty()) return std::nullopt;
    const double x = window.x + window.width / 2, y = window.y + window.height / 2;
    const auto holding = std::ranges::find_if(screens, [&](const ::mac::Rect& screen) {
        return x >= screen.x && x < screen.x + screen.width && y >= screen.y && y < screen.y + screen.height;
    });
    return holding != screens.end() ? *holding : screens.front();
}

}  // namespace

std::int64_t Stage::Piece::number(Window window) const {
    return std::max<std::int64_t>(panels->number(window), 0);
}

Stage::Stage(Post& post) : post_(post) {}

void Stage::lay(const std::vector<Shown>& shown, const std::vector<platform::Seen>& windows) {
    for (auto it = pieces_.begin(); it != pieces_.end();) {
        const bool kept = std::ranges::find(shown, it->first, &Shown::nonce) != shown.end();
        if (kept) {
            ++it;
        } else {
            close(it->second);
            it = pieces_.erase(it);
        }
    }

    auto& panels = ::mac::panels();
    const std::optional<double> screen_height = panels.screen_height();
    const std::vector<::mac::Rect> screens = panels.screens();

    // A frame goes around the app's own window, never around another frame's panels.
    std::set<std::int64_t> ours;
    for (const auto& [_, piece] : pieces_) {
        ours.insert(piece.number(Window::border));
        ours.insert(piece.number(Window::pill));
    }
    std::vector<platform::Seen> theirs;
    std::ranges::copy_if(windows, std::back_inserter(theirs),
                         [&](const platform::Seen& window) { return !ours.contains(window.number); });

    for (const Shown& entry : shown) {
        auto found = pieces_.find(entry.nonce);
        if (found == pieces_.end()) {
            const std::int64_t tag = ++tags_;
            auto made = panels.make(tag, kContinue, kStop);
            // Nothing could be made: the turn goes unframed this pass, and the next one tries again.
            if (!made) continue;
            found = pieces_.emplace(entry.nonce, Piece{.panels = std::move(made), .tag = tag}).first;
        }
        Piece& piece = found->second;

        std::string text =
            entry.paused ? std::string(kPausedHere) : fmt::format(fmt::runtime(kWorkingHere), entry.name);
        if (piece.text != text || piece.paused != entry.paused) relabel(piece, std::move(text), entry.paused);

        const auto target = platform::front_among(theirs, entry.pid);
        if (screen_height && target) {
            place(piece, *target, *screen_height, screens, windows);
        } else if (piece.ordered) {
            // Minimised, on another Space, too small or no screen: off screen until the window is back.
            piece.panels->order_out(Window::pill);
            piece.panels->order_out(Window::border);
            piece.ordered = false;
        }
    }
    panels_ = !pieces_.empty();
}

void Stage::relabel(Piece& piece, std::string text, bool paused) {
    auto& panels = *piece.panels;
    panels.set_label(text);
    panels.set_hidden(View::go, !paused);
    double x = kPillLead;
    const auto lay_out = [&](View view, double after) {
        const ::mac::Size size = panels.fit(view);
        panels.place(view, x, std::round((kPillHeight - size.height) / 2));
        x += size.width + after;
    };
    lay_out(View::label, kAfterLabel);
    if (paused) lay_out(View::go, 0);
    lay_out(View::halt, 0);
    piece.size = {std::ceil(x + kPillTail), kPillHeight};
    piece.text = std::move(text);
    piece.paused = paused;
    piece.framed = false;
}

void Stage::place(Piece& piece, const platform::Seen& window, double screen_height,
                  const std::vector<::mac::Rect>& screens, const std::vector<platform::Seen>& windows) {
    // The window list counts y down from the top of the main display, the panels up from its bottom.
    const double bottom = screen_height - (window.y + window.height);
    const ::mac::Rect line{window.x, bottom, window.width, window.height};
    ::mac::Rect pill{std::round(window.x + (window.width - piece.size.width) / 2), bottom + kPillAbove,
                     piece.size.width, kPillHeight};
    if (const auto screen = screen_of(screens, line)) {
        if (piece.size.width > window.width) {
            if (const double below = bottom - kPillOutside - kPillHeight; below >= screen->y)
                pill.y = below;
            else if (const double above = bottom + window.height + kPillOutside;
                     above + kPillHeight <= screen->y + screen->height)
                pill.y = above;
        }
        // Whole on the screen, as far as it fits.
        pill.x = std::max(screen->x, std::min(pill.x, screen->x + screen->width - pill.width));
    }
    if (!piece.framed || line != piece.line_frame || pill != piece.pill_frame) {
        piece.panels->set_frame(Window::border, line);
        piece.panels->set_frame(Window::pill, pill);
        piece.line_frame = line;
        piece.pill_frame = pill;
        piece.framed = true;
    }
    if (piece.ordered &&
        in_place(windows, piece.number(Window::pill), piece.number(Window::border), window.number))
        return;
    piece.panels->order_above(Window::border, window.number);
    piece.panels->order_above(Window::pill, piece.number(Window::border));
    piece.ordered = true;
}

void Stage::close(Piece& piece) {
    piece.panels->close();
}

void Stage::rest() {
    auto pieces = std::exchange(pieces_, {});
    for (auto& [_, piece] : pieces)
        close(piece);
    panels_ = false;
}

void Stage::press(std::int64_t tag, bool stop) {
    const auto found =
        std::ranges::find_if(pieces_, [&](const auto& entry) { return entry.second.tag == tag; });
    if (found == pieces_.end()) return;
    const std::string nonce = found->first;
    post_.pressed(nonce, stop);
}

}  // namespace computer::frame::mac
