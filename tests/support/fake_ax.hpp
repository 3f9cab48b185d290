// A fake Accessibility tree: elements with attributes, children, settable attributes and actions, built in
// code or loaded from a small JSON fixture in tests/fixtures/ax/, and an Accessibility service that gives one
// tree per process id and records what was done to it.
//
// In a fixture each element is an object of attributes: a text, a number or a truth value stands for itself,
// an object for one element, an array of objects for a list of elements ("AXChildren", "AXWindows"), and an
// array of two numbers under "AXPosition" or "AXSize" for a point or a size. The key "settable" lists the
// attributes a set stores; setting any other answers that the attribute is not supported.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "mac/accessibility.hpp"

namespace test_support {

// What the system answers setting an attribute an element does not have.
inline constexpr mac::Code kUnsupported = -25205;
// A plain failure.
inline constexpr mac::Code kFailure = -25200;

class FakeElement final : public mac::Element, public std::enable_shared_from_this<FakeElement> {
public:
    using Ptr = std::shared_ptr<FakeElement>;

    // An element of a role, with a title when one is given.
    static Ptr make(std::string_view role = "", std::string_view title = "");

    // Sets an attribute, for building; gives the element back to go on.
    FakeElement& with(std::string_view name, mac::Value value);
    // Appends a child to "AXChildren".
    FakeElement& add(Ptr child);
    // Allows setting an attribute (a set then stores the value and answers success).
    FakeElement& settable(std::string_view name);

    // The descendant at a dotted ref of child indices ("2.0.1"); this element for the empty ref.
    Ptr at(std::string_view ref);
    std::vector<Ptr> kids();
    // The value stored under an attribute now.
    std::optional<mac::Value> now(std::string_view name);

    // Behaviours. `on_set` answers a set in place of the default; `on_perform` an action (the default
    // answers success); `on_read` hears every attribute read before it is answered.
    std::function<mac::Code(FakeElement&, std::string_view, const mac::Value&)> on_set;
    std::function<mac::Code(FakeElement&, std::string_view)> on_perform;
    std::function<void(std::string_view)> on_read;

    // What was done to it.
    std::vector<std::string> performed();
    std::vector<std::pair<std::string, mac::Value>> sets();
    std::optional<double> limited();

    std::optional<mac::Value> attribute(std::string_view name) override;
    mac::Code set(std::string_view name, const mac::Value& value) override;
    mac::Code perform(std::string_view action) override;
    void limit(std::chrono::duration<double> most) override;

    // Stores a value whatever `settable` says, as an app changing itself would.
    void store(std::string_view name, mac::Value value);

private:
    std::mutex mutex_;
    std::map<std::string, mac::Value, std::less<>> attributes_;
    std::set<std::string, std::less<>> settable_;
    std::vector<std::string> performed_;
    std::vector<std::pair<std::string, mac::Value>> sets_;
    std::optional<double> limited_;
};

// A tree from its JSON form, or from the fixture tests/fixtures/ax/<name>.json.
FakeElement::Ptr tree(const base::Json& json);
FakeElement::Ptr fixture_tree(std::string_view name);

// Visits every element of the tree as it is now: children, windows and the menu bar.
void each(const FakeElement::Ptr& root, const std::function<void(FakeElement&)>& visit);
// Calls `hear(name)` on every attribute read of every element of the tree.
void on_every_read(const FakeElement::Ptr& root, const std::function<void(std::string_view)>& hear);
// What was done anywhere in the tree, in tree order, one line per action or setting: the element's title
// (else its description, else its role), then the action ("Save AXPress") or the setting ("Search
// AXValue=hello").
std::vector<std::string> done_in(const FakeElement::Ptr& root);

class FakeAccessibility final : public mac::Accessibility {
public:
    // The application element of each process id.
    void add_app(std::int64_t pid, FakeElement::Ptr app);

    void limit_all(std::chrono::duration<double> most) override;
    mac::Held application(std::int64_t pid) override;
    void click(mac::Point at) override;

    std::vector<mac::Point> clicks();

private:
    std::mutex mutex_;
    std::map<std::int64_t, FakeElement::Ptr> apps_;
    std::vector<mac::Point> clicks_;
};

}  // namespace test_support
