#include "support/fake_panels.hpp"

#include <fmt/format.h>

namespace test_support {

namespace {

using Window = mac::FramePanels::Window;
using View = mac::FramePanels::View;

std::string_view name_of(Window window) {
    return window == Window::border ? "border" : "pill";
}

std::string_view name_of(View view) {
    switch (view) {
        case View::label:
            return "label";
        case View::go:
            return "go";
        case View::halt:
            return "halt";
    }
    return "?";
}

class Piece final : public mac::FramePanels {
public:
    Piece(FakePanels& owner, std::int64_t tag) : owner_(owner), tag_(tag) {}

    void set_label(std::string_view text) override {
        label_ = text;
        note("label {}", text);
    }
    void set_hidden(View view, bool hidden) override {
        note("{} {}", name_of(view), hidden ? "hidden" : "shown");
    }
    mac::Size fit(View view) override {
        note("{} fit", name_of(view));
        switch (view) {
            case View::label:
                return {FakePanels::kLetter * static_cast<double>(label_.size()), FakePanels::kLabelHeight};
            case View::go:
                return {FakePanels::kContinueWidth, FakePanels::kButtonHeight};
            case View::halt:
                return {FakePanels::kStopWidth, FakePanels::kButtonHeight};
        }
        return {};
    }
    void place(View view, double x, double y) override { note("{} at {} {}", name_of(view), x, y); }
    void set_frame(Window window, mac::Rect frame) override {
        note("{} frame {} {} {} {}", name_of(window), frame.x, frame.y, frame.width, frame.height);
    }
    std::int64_t number(Window window) override {
        return window == Window::border ? FakePanels::border_of(tag_) : FakePanels::pill_of(tag_);
    }
    void order_above(Window window, std::int64_t number) override {
        note("{} above {}", name_of(window), number);
    }
    void order_out(Window window) override { note("{} out", name_of(window)); }
    void close() override { note("close"); }

private:
    template <class... Args>
    void note(fmt::format_string<Args...> form, Args&&... args) {
        owner_.calls.push_back(fmt::format("{} {}", tag_, fmt::format(form, std::forward<Args>(args)...)));
    }

    FakePanels& owner_;
    const std::int64_t tag_;
    std::string label_;
};

}  // namespace

std::unique_ptr<mac::FramePanels> FakePanels::make(std::int64_t tag, std::string_view go,
                                                   std::string_view halt) {
    calls.push_back(fmt::format("{} make {} {}", tag, go, halt));
    if (!makes) return nullptr;
    return std::make_unique<Piece>(*this, tag);
}

}  // namespace test_support
