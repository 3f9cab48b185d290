// The share sheet: `ShareViewController` reads the workspaces the desktop program offers, stages everything
// shared, lets the member pick a workspace, publishes the share, wakes the desktop program when it is not
// running, and waits up to 20 seconds for its answer; without a prepared share folder or a workspace it shows
// the sign-in screen. Everything it does runs on the main queue (`mac::main_queue`), its waits counted on
// that queue's clock. What the member sees is the `Sheet`, a model of the views that a Mac port lays out in
// AppKit and this build's front (wenlox-share) prints, or draws in the desktop module's window
// (shell/sheet.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "mac/extension_context.hpp"
#include "shell/sheet.hpp"
#include "wenloxShare/inbox.hpp"
#include "wenloxShare/staging.hpp"
#include "wenloxShare/words.hpp"

namespace wenloxShare {

// The key of the remembered pick in the defaults.
inline constexpr std::string_view kRemembered = "workspace";
// How long the desktop program has to answer, how often the answer is looked for, and how long the sheet
// stays after an answer and after none.
inline constexpr base::Duration kAnswerWithin = std::chrono::seconds{20};
inline constexpr base::Duration kPoll = std::chrono::milliseconds{250};
inline constexpr base::Duration kShowAdded = std::chrono::milliseconds{1200};
inline constexpr base::Duration kShowSoon = std::chrono::milliseconds{2500};

// The sheet's views, and where it stands.
struct Sheet : shell::SheetViews {
    enum class State { loading, ready, signedOut, adding, waiting, failed, finishing, completed, cancelled };

    Sheet() { heading = kProduct; }

    State state = State::loading;
};

class ShareViewController : public std::enable_shared_from_this<ShareViewController> {
public:
    // A sheet for the request, on the inbox, with a new share identifier unless one is given.
    static std::shared_ptr<ShareViewController> make(mac::ExtensionContext& context, Inbox inbox = Inbox{},
                                                     const Words& words = Words::chosen(),
                                                     std::string id = shareIdentifier());

    // The workspace to select first: the one with the remembered id, else the first; nothing when none.
    static std::optional<Workspace> picked(const std::vector<Workspace>& offered,
                                           const std::optional<std::string>& last);

    // The views built and loaded: reads the workspaces, makes the staging folder and takes the attachments.
    void viewDidLoad();
    // The Add button (Return).
    void add();
    // The Cancel button, which later reads Close (Escape).
    void cancel();
    // The member picks an entry of the picker.
    void select(int index);

    const Sheet& sheet() const { return sheet_; }
    const std::string& id() const { return id_; }
    // The workspaces the picker offers, in its order.
    const std::vector<Workspace>& offered() const { return offered_; }
    // Called, on the main queue, after every step that changed the sheet.
    void observe(std::function<void(const Sheet&)> changed) { changed_ = std::move(changed); }

private:
    ShareViewController(mac::ExtensionContext& context, Inbox inbox, const Words& words, std::string id);

    void load();
    void intakeFinished();
    void signedOut();
    void failed(const std::string& message);
    void wait(const Workspace& workspace, base::Instant deadline);
    void finish(const std::string& text, base::Duration delay);
    void wakeHost();
    void show();
    // Whether the request has been completed or cancelled: nothing is done for it any more.
    bool over() const {
        return sheet_.state == Sheet::State::completed || sheet_.state == Sheet::State::cancelled;
    }

    mac::ExtensionContext& context_;
    Inbox inbox_;
    const Words& text_;
    std::string id_;
    std::shared_ptr<Staging> staging_;
    std::vector<Workspace> offered_;
    std::vector<std::string> words_;
    std::vector<std::string> skipped_;
    bool delivered_ = false;
    Sheet sheet_;
    std::function<void(const Sheet&)> changed_;
};

}  // namespace wenloxShare
