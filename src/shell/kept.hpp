// Windows and menu-bar icons kept as state and drawn nowhere: what an application without a screen has of
// them. A window remembers what it was told (shown, sized, placed, on top) and answers from that; the changes
// the framework posts go through the main thread, a lane of the application's own, in order. The screens are
// the application's to say (none here), and so is a window's screen: the one holding its top-left corner.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace shell {

// The framework's words.
inline constexpr std::string_view kNoLabel = "a window needs a label";
inline constexpr std::string_view kLabelTaken = "a window labelled `{}` is there already";
inline constexpr std::string_view kNoTrayId = "a menu-bar icon needs an id";
inline constexpr std::string_view kTrayIdTaken = "a menu-bar icon with the id `{}` is there already";
inline constexpr std::string_view kMainThreadGone = "the main thread is no longer taking work";

class Kept : public App {
public:
    // What can be asked of or done to a kept window.
    enum class Op {
        visible,
        minimised,
        focused,
        show,
        hide,
        unminimise,
        focus,
        inner_size,
        outer_size,
        outer_position,
        scale_factor,
        screen,
        set_inner_size,
        set_outer_position,
        set_always_on_top,
    };

    // A kept window as it stands.
    struct Look {
        WindowSettings settings;
        bool visible = false;
        bool minimised = false;
        bool focused = false;
        bool on_top = false;
        Size inner;
        Position outer;
    };

    // What can be changed on a kept icon.
    enum class TrayOp { icon, template_icon, title, tooltip, menu };

    // A kept icon as it stands.
    struct TrayLook {
        TraySettings settings;  // as built, with later changes to icon, template, title, tooltip and menu
    };

    // Page calls are checked against the table; without one every call is refused.
    explicit Kept(std::shared_ptr<const acl::Table> permissions = nullptr);
    ~Kept() override;

    void run_on_main(base::Lane::Job job) override;
    bool on_main_thread() const override;

    Result<std::shared_ptr<Window>> build_window(WindowSettings settings) override;
    std::shared_ptr<Window> window(std::string_view label) const override;
    Result<std::optional<Screen>> screen_at(Position point) const override;

    Result<std::shared_ptr<Tray>> build_tray(TraySettings settings) override;
    std::shared_ptr<Tray> tray(std::string_view id) const override;

    // Events reach no page.
    Result<void> emit(std::string_view event, base::Json payload) override;
    void handle_commands(Handler handler) override;
    void add_module(std::string name, Module module) override;

    // The labels of the windows there are, in order.
    std::vector<std::string> labels() const;
    // A window's or an icon's state; nothing when there is none.
    std::optional<Look> look(std::string_view label) const;
    std::optional<TrayLook> tray_look(std::string_view id) const;

    // Hands an event to the window's handlers, on the calling thread; a close request that no handler kept
    // open closes the window. Whether the window was there.
    bool fire(std::string_view label, WindowEvent::Kind kind);
    // Hands a click, or the choice of a menu item, to the icon's handler on the calling thread. Whether the
    // icon was there.
    bool click(std::string_view id, const IconClick& click);
    bool choose(std::string_view id, std::string_view item);

    // The command handler installed; none before.
    Handler commands() const;
    // A page's call, down the bridge's one road, on the calling thread.
    void deliver(Call call) const;

    // The screens there are: none in an application without a screen.
    virtual std::vector<Screen> screens() const { return {}; }
    // Whether the icons can be seen: not to be told without a screen.
    virtual std::optional<bool> trays_on_screen() const { return std::nullopt; }

protected:
    // The failure an operation on a window meets, in the framework's words; none here.
    virtual std::optional<std::string> failure(std::string_view /*label*/, Op /*op*/) const {
        return std::nullopt;
    }
    // Posts a job to the main thread; false when it could not be.
    virtual bool post(base::Lane::Job job);
    // Every change a window went through (after it went through), with the operation's own words.
    virtual void changed(std::string_view /*label*/, Op /*op*/) {}
    // Every change asked of an icon, with the id of the icon.
    virtual void tray_changed(std::string_view /*id*/, TrayOp /*op*/) {}
    // What the window is seen to be now, told by whatever draws it (no change is posted for it). Whether the
    // window was there.
    bool observed(std::string_view label, const std::function<void(Look& look)>& apply);

private:
    class KeptWindow;
    class KeptTray;

    std::optional<Screen> screen_holding(Position point) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<KeptWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<KeptTray>, std::less<>> trays_;
    Bridge bridge_;
    base::Lane main_;  // last: its jobs may still use the rest while it ends
};

}  // namespace shell
