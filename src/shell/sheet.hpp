// A small sheet of the system's: a heading, a list, a labelled picker, a footer, a status line in one of
// three colours, a spinner, and two buttons, Cancel (which Escape and the window's close press) and Add
// (which Return presses). Its views as data (`SheetViews`), which the sheet's controller changes; and the
// window the desktop module (shell/gtk/, wenlox-gtk.so) draws them in where a display is named, reached
// through the module's entry `kOpenSheet` so that a tool showing a sheet links nothing of GTK.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct SheetViews {
    enum class Colour { secondary, label, red };
    struct Button {
        std::string title;
        bool enabled = true;
        bool hidden = false;
    };

    std::string heading;
    std::string list;
    std::string pickerLabel;
    bool pickerLabelHidden = false;
    std::vector<std::string> picker;
    int selected = -1;
    bool pickerEnabled = true;
    bool pickerHidden = false;
    std::string footer;
    bool footerHidden = false;
    std::string status;
    Colour statusColour = Colour::secondary;
    bool statusHidden = false;
    bool spinning = false;
    Button add;
    Button cancel;
};

// What the member does in the window, told on the thread that runs it.
struct SheetHooks {
    std::function<void()> on_add;
    // The Cancel button, Escape, or the window closed.
    std::function<void()> on_cancel;
    std::function<void(int index)> on_select;
};

class SheetWindow {
public:
    virtual ~SheetWindow() = default;
    // Shows the views as they now stand, the window mapped at the first; from any thread (the window keeps
    // a copy of its own).
    virtual void show(const SheetViews& views) = 0;
    // Serves the window on the thread that opened it, telling `hooks`, until `close`.
    virtual void run(SheetHooks hooks) = 0;
    // Takes the window away and ends `run`, once every view shown before it is drawn; from any thread.
    virtual void close() = 0;
};

// The entry the desktop module exports: the window with the title and the icon (PNG files, one for each
// size), opened on the calling thread (GTK initialised there) and not yet mapped, or nothing and why not in
// `why`.
using OpenSheet = SheetWindow* (*)(const std::string& title, const std::vector<std::filesystem::path>& icon,
                                   std::string* why);
inline constexpr const char* kOpenSheet = "wenlox_open_sheet";

// The most lines the list shows: a longer list keeps its first and last lines around one "…".
inline constexpr std::size_t kSheetListLines = 5;

inline std::string sheet_list(std::string_view list) {
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        const std::size_t end = list.find('\n', from);
        lines.push_back(
            list.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    if (lines.size() <= kSheetListLines) return std::string(list);
    const std::size_t head = (kSheetListLines - 1) / 2;
    const std::size_t tail = kSheetListLines - 1 - head;
    std::string shown;
    for (std::size_t i = 0; i < head; ++i)
        shown.append(lines[i]).append("\n");
    shown.append("\u2026");
    for (std::size_t i = lines.size() - tail; i < lines.size(); ++i)
        shown.append("\n").append(lines[i]);
    return shown;
}

}  // namespace shell
