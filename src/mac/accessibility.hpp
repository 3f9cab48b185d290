// Other apps' Accessibility element trees: what the agent reads in an app's windows and menus, and how it
// presses, sets and clicks there. Only the raw tree is here; what is read, in which order and within which
// limits belongs to the agent's engine (computer::platform::mac).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mac/geometry.hpp"
#include "mac/installed.hpp"

namespace mac {

class Element;
// One element held for as long as the handle lives.
using Held = std::shared_ptr<Element>;
using Elements = std::vector<Held>;

// An attribute's value as the app gives it: a text, a number, a truth value, one element, a list of elements
// (children, windows), a point or a size (a place on the screen, in points from the top left of the main
// display).
using Value = std::variant<std::string, double, bool, Held, Elements, Point, Size>;

// What the system answers a message with: 0 when it was done, a negative code otherwise.
using Code = std::int32_t;
inline constexpr Code kDone = 0;
// A failure the system names no better.
inline constexpr Code kFailure = -25200;
// A value of a kind the attribute does not take.
inline constexpr Code kIllegalArgument = -25201;
// The element is gone.
inline constexpr Code kInvalidElement = -25202;
// The app did not answer within the messaging limit; what was asked may still have been done.
inline constexpr Code kCannotComplete = -25204;
// The element has no such attribute to set, or no such action.
inline constexpr Code kAttributeUnsupported = -25205;
inline constexpr Code kActionUnsupported = -25206;

class Element {
public:
    virtual ~Element() = default;
    // The attribute's value; nothing when the element has no such attribute, gives none, or the app answered
    // an error.
    virtual std::optional<Value> attribute(std::string_view name) = 0;
    virtual Code set(std::string_view name, const Value& value) = 0;
    // Performs an action such as "AXPress" or "AXCancel".
    virtual Code perform(std::string_view action) = 0;
    // How long messages to this element wait for the app at most, in place of the limit for all.
    virtual void limit(std::chrono::duration<double> most) = 0;
};

struct Accessibility {
    virtual ~Accessibility() = default;
    // How long every message waits for an app at most, unless its element has a limit of its own.
    virtual void limit_all(std::chrono::duration<double> most) = 0;
    // The application element of a running process; nothing when the system makes none.
    virtual Held application(std::int64_t pid) = 0;
    // Posts a left mouse-down and then a left mouse-up at a point of the screen.
    virtual void click(Point at) = 0;
};

template <>
std::unique_ptr<Accessibility> built_in<Accessibility>();

inline Accessibility& accessibility() {
    return Slot<Accessibility>::get();
}

}  // namespace mac
