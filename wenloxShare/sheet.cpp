#include "wenloxShare/sheet.hpp"

#include <algorithm>
#include <system_error>

#include "base/text.hpp"
#include "mac/defaults.hpp"
#include "mac/host_app.hpp"
#include "mac/main_queue.hpp"
#include "wenloxShare/host.hpp"

namespace wenloxShare {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += between;
        text += parts[i];
    }
    return text;
}

void remove_folder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

std::shared_ptr<ShareViewController> ShareViewController::make(mac::ExtensionContext& context, Inbox inbox,
                                                               const Words& words, std::string id) {
    return std::shared_ptr<ShareViewController>(
        new ShareViewController(context, std::move(inbox), words, std::move(id)));
}

ShareViewController::ShareViewController(mac::ExtensionContext& context, Inbox inbox, const Words& words,
                                         std::string id)
    : context_(context), inbox_(std::move(inbox)), text_(words), id_(std::move(id)) {
    sheet_.pickerLabel = text_.workspace();
    sheet_.footer = text_.whereTo();
    sheet_.add = {.title = text_.add(), .enabled = false};
    sheet_.cancel = {.title = text_.cancel()};
}

std::optional<Workspace> ShareViewController::picked(const std::vector<Workspace>& offered,
                                                     const std::optional<std::string>& last) {
    if (offered.empty()) return std::nullopt;
    if (last) {
        const auto found = std::ranges::find(offered, *last, &Workspace::id);
        if (found != offered.end()) return *found;
    }
    return offered.front();
}

void ShareViewController::show() {
    if (changed_) changed_(sheet_);
}

void ShareViewController::viewDidLoad() {
    load();
}

void ShareViewController::load() {
    const auto offered = inbox_.workspaces();
    if (!offered || offered->empty()) return signedOut();
    auto staged = inbox_.stage(id_);
    if (!staged) return signedOut();

    offered_ = *offered;
    sheet_.picker.clear();
    for (const Workspace& workspace : offered_)
        sheet_.picker.push_back(workspace.name);
    const auto first = picked(offered_, mac::defaults().text(kRemembered));
    const auto at = std::ranges::find(offered_, *first);
    sheet_.selected = static_cast<int>(at - offered_.begin());

    staging_ = std::make_shared<Staging>(*staged);
    sheet_.spinning = true;
    show();

    auto self = shared_from_this();
    intake(
        context_, staging_,
        [self](const Taken& taken) {
            if (self->over()) return;
            switch (taken.kind) {
                case Taken::Kind::words:
                    self->words_.push_back(taken.text);
                    break;
                case Taken::Kind::tooLarge:
                    self->skipped_.push_back(self->text_.tooLarge(taken.text));
                    break;
                case Taken::Kind::folder:
                    self->skipped_.push_back(self->text_.folder());
                    break;
                case Taken::Kind::file:
                case Taken::Kind::nothing:
                    break;
            }
        },
        [self] { self->intakeFinished(); });
}

void ShareViewController::intakeFinished() {
    // The member may have cancelled, or the sheet turned to sign-in, while the attachments loaded.
    if (over() || sheet_.state != Sheet::State::loading || !staging_) return;
    sheet_.spinning = false;
    std::vector<std::string> shown = staging_->names();
    if (!words_.empty()) shown.push_back(text_.words());
    sheet_.list = joined(shown, "\n");
    std::vector<std::string> status;
    if (shown.empty()) status.push_back(text_.nothing());
    status.insert(status.end(), skipped_.begin(), skipped_.end());
    sheet_.status = joined(status, " ");
    sheet_.statusColour = Sheet::Colour::secondary;
    sheet_.add.enabled = !shown.empty();
    sheet_.state = Sheet::State::ready;
    show();
}

void ShareViewController::select(int index) {
    if (over() || !sheet_.pickerEnabled || sheet_.pickerHidden) return;
    if (index < 0 || index >= static_cast<int>(sheet_.picker.size())) return;
    sheet_.selected = index;
    show();
}

void ShareViewController::signedOut() {
    if (staging_ && !delivered_) remove_folder(staging_->dir());
    staging_.reset();
    sheet_.heading = text_.signIn();
    sheet_.list = text_.signInHow();
    sheet_.pickerLabelHidden = sheet_.pickerHidden = sheet_.footerHidden = sheet_.statusHidden = true;
    sheet_.add.hidden = true;
    sheet_.spinning = false;
    sheet_.cancel.title = text_.close();
    sheet_.cancel.enabled = true;
    sheet_.state = Sheet::State::signedOut;
    show();
}

void ShareViewController::add() {
    if (over() || !sheet_.add.enabled || sheet_.add.hidden) return;
    if (!staging_ || sheet_.selected < 0 || sheet_.selected >= static_cast<int>(offered_.size())) return;
    const Workspace workspace = offered_[static_cast<std::size_t>(sheet_.selected)];
    sheet_.add.enabled = false;
    sheet_.pickerEnabled = false;
    sheet_.spinning = true;
    sheet_.statusColour = Sheet::Colour::secondary;
    sheet_.status = text_.adding();
    sheet_.state = Sheet::State::adding;
    show();

    base::Clock& clock = mac::main_queue().clock();
    // A note that cannot be written is simply missing from the share.
    if (const auto made = note(words_, clock.wall())) (void)staging_->write(made->second, made->first);
    if (auto published = inbox_.deliver(id_, staging_->dir(), workspace.id, staging_->names()); !published)
        return failed(published.error());
    delivered_ = true;
    mac::defaults().set(kRemembered, workspace.id);
    wakeHost();
    sheet_.state = Sheet::State::waiting;
    wait(workspace, clock.now() + kAnswerWithin);
}

void ShareViewController::wait(const Workspace& workspace, base::Instant deadline) {
    if (over() || sheet_.state != Sheet::State::waiting) return;
    if (const auto answer = inbox_.answer(id_)) {
        sheet_.spinning = false;
        if (answer->signedOut) return signedOut();
        if (answer->ok) return finish(text_.added(answer->workspace.value_or(workspace.name)), kShowAdded);
        const std::string detail =
            !answer->refused.empty() ? answer->refused.front() : answer->said.value_or(std::string{});
        return failed(answer->added.empty() ? detail : text_.someFailed() + " " + detail);
    }
    base::Clock& clock = mac::main_queue().clock();
    if (clock.now() >= deadline) return finish(text_.soon(workspace.name), kShowSoon);
    mac::main_queue().after(
        kPoll, [self = shared_from_this(), workspace, deadline] { self->wait(workspace, deadline); });
}

void ShareViewController::failed(const std::string& message) {
    sheet_.spinning = false;
    sheet_.statusColour = Sheet::Colour::red;
    sheet_.status = message;
    sheet_.cancel.title = text_.close();
    sheet_.cancel.enabled = true;
    sheet_.state = Sheet::State::failed;
    show();
}

void ShareViewController::finish(const std::string& text, base::Duration delay) {
    sheet_.spinning = false;
    sheet_.statusColour = Sheet::Colour::label;
    sheet_.status = text;
    sheet_.cancel.enabled = false;
    sheet_.state = Sheet::State::finishing;
    show();
    mac::main_queue().after(delay, [self = shared_from_this()] {
        if (self->over()) return;
        self->sheet_.state = Sheet::State::completed;
        self->context_.complete();
        self->show();
    });
}

void ShareViewController::cancel() {
    if (over() || !sheet_.cancel.enabled || sheet_.cancel.hidden) return;
    if (staging_ && !delivered_) remove_folder(staging_->dir());
    sheet_.state = Sheet::State::cancelled;
    context_.cancel(mac::kCocoaErrorDomain, mac::kUserCancelled);
    show();
}

void ShareViewController::wakeHost() {
    if (mac::host_app().running(hostIdentifier())) return;
    if (const auto app = mac::host_app().carrier()) mac::host_app().open_hidden(*app);
}

}  // namespace wenloxShare
