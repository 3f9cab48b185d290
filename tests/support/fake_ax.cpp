#include "support/fake_ax.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace test_support {

namespace {

mac::Value value_of(std::string_view key, const base::Json& json) {
    if (json.is_string()) return json.get<std::string>();
    if (json.is_boolean()) return json.get<bool>();
    if (json.is_number()) return json.get<double>();
    if (json.is_object()) return mac::Held(tree(json));
    if (json.is_array() && json.size() == 2 && json[0].is_number()) {
        if (key == "AXSize") return mac::Size{json[0].get<double>(), json[1].get<double>()};
        return mac::Point{json[0].get<double>(), json[1].get<double>()};
    }
    if (json.is_array()) {
        mac::Elements list;
        for (const auto& one : json)
            list.push_back(tree(one));
        return list;
    }
    throw std::invalid_argument("a fixture value that stands for nothing: " + json.dump());
}

}  // namespace

FakeElement::Ptr FakeElement::make(std::string_view role, std::string_view title) {
    auto element = std::make_shared<FakeElement>();
    if (!role.empty()) element->with("AXRole", std::string(role));
    if (!title.empty()) element->with("AXTitle", std::string(title));
    return element;
}

FakeElement& FakeElement::with(std::string_view name, mac::Value value) {
    store(name, std::move(value));
    return *this;
}

FakeElement& FakeElement::add(Ptr child) {
    std::lock_guard hold{mutex_};
    auto [it, _] = attributes_.try_emplace("AXChildren", mac::Elements{});
    std::get<mac::Elements>(it->second).push_back(std::move(child));
    return *this;
}

FakeElement& FakeElement::settable(std::string_view name) {
    std::lock_guard hold{mutex_};
    settable_.emplace(name);
    return *this;
}

std::vector<FakeElement::Ptr> FakeElement::kids() {
    std::vector<Ptr> out;
    const auto children = now("AXChildren");
    if (!children) return out;
    for (const auto& child : std::get<mac::Elements>(*children))
        out.push_back(std::static_pointer_cast<FakeElement>(child));
    return out;
}

FakeElement::Ptr FakeElement::at(std::string_view ref) {
    Ptr current = shared_from_this();
    while (!ref.empty()) {
        const auto dot = ref.find('.');
        const auto index = std::stoul(std::string(ref.substr(0, dot)));
        current = current->kids().at(index);
        ref = dot == std::string_view::npos ? std::string_view{} : ref.substr(dot + 1);
    }
    return current;
}

std::optional<mac::Value> FakeElement::now(std::string_view name) {
    std::lock_guard hold{mutex_};
    const auto found = attributes_.find(name);
    if (found == attributes_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> FakeElement::performed() {
    std::lock_guard hold{mutex_};
    return performed_;
}

std::vector<std::pair<std::string, mac::Value>> FakeElement::sets() {
    std::lock_guard hold{mutex_};
    return sets_;
}

std::optional<double> FakeElement::limited() {
    std::lock_guard hold{mutex_};
    return limited_;
}

std::optional<mac::Value> FakeElement::attribute(std::string_view name) {
    if (on_read) on_read(name);
    return now(name);
}

mac::Code FakeElement::set(std::string_view name, const mac::Value& value) {
    {
        std::lock_guard hold{mutex_};
        sets_.emplace_back(std::string(name), value);
    }
    if (on_set) return on_set(*this, name, value);
    {
        std::lock_guard hold{mutex_};
        if (!settable_.contains(name)) return kUnsupported;
    }
    store(name, value);
    return mac::kDone;
}

mac::Code FakeElement::perform(std::string_view action) {
    {
        std::lock_guard hold{mutex_};
        performed_.emplace_back(action);
    }
    return on_perform ? on_perform(*this, action) : mac::kDone;
}

void FakeElement::limit(std::chrono::duration<double> most) {
    std::lock_guard hold{mutex_};
    limited_ = most.count();
}

void FakeElement::store(std::string_view name, mac::Value value) {
    std::lock_guard hold{mutex_};
    attributes_.insert_or_assign(std::string(name), std::move(value));
}

FakeElement::Ptr tree(const base::Json& json) {
    auto element = std::make_shared<FakeElement>();
    for (const auto& [key, value] : json.items()) {
        if (key == "settable") {
            for (const auto& name : value)
                element->settable(name.get<std::string>());
            continue;
        }
        element->with(key, value_of(key, value));
    }
    return element;
}

FakeElement::Ptr fixture_tree(std::string_view name) {
    const auto file = std::filesystem::path{WENLOX_FIXTURES} / "ax" / (std::string(name) + ".json");
    const auto parsed = base::json::parse(read_file(file));
    if (!parsed) throw std::invalid_argument(file.string() + ": " + parsed.error());
    return tree(*parsed);
}

void each(const FakeElement::Ptr& root, const std::function<void(FakeElement&)>& visit) {
    visit(*root);
    for (const auto& child : root->kids())
        each(child, visit);
    for (const std::string_view holder : {"AXWindows", "AXMenuBar"}) {
        const auto held = root->now(holder);
        if (!held) continue;
        if (const auto* one = std::get_if<mac::Held>(&*held))
            each(std::static_pointer_cast<FakeElement>(*one), visit);
        if (const auto* list = std::get_if<mac::Elements>(&*held)) {
            for (const auto& window : *list)
                each(std::static_pointer_cast<FakeElement>(window), visit);
        }
    }
}

void on_every_read(const FakeElement::Ptr& root, const std::function<void(std::string_view)>& hear) {
    each(root, [&](FakeElement& element) { element.on_read = hear; });
}

std::vector<std::string> done_in(const FakeElement::Ptr& root) {
    std::vector<std::string> done;
    each(root, [&](FakeElement& element) {
        std::string name;
        for (const std::string_view key : {"AXTitle", "AXDescription", "AXRole"}) {
            const auto said = element.now(key);
            if (said && std::holds_alternative<std::string>(*said) && !std::get<std::string>(*said).empty()) {
                name = std::get<std::string>(*said);
                break;
            }
        }
        for (const auto& action : element.performed())
            done.push_back(name + " " + action);
        for (const auto& [attribute, value] : element.sets()) {
            std::string written;
            if (const auto* text = std::get_if<std::string>(&value)) written = *text;
            if (const auto* number = std::get_if<double>(&value)) written = fmt::format("{}", *number);
            if (const auto* truth = std::get_if<bool>(&value)) written = *truth ? "true" : "false";
            done.push_back(fmt::format("{} {}={}", name, attribute, written));
        }
    });
    return done;
}

void FakeAccessibility::add_app(std::int64_t pid, FakeElement::Ptr app) {
    std::lock_guard hold{mutex_};
    apps_[pid] = std::move(app);
}

void FakeAccessibility::limit_all(std::chrono::duration<double>) {}

mac::Held FakeAccessibility::application(std::int64_t pid) {
    std::lock_guard hold{mutex_};
    const auto found = apps_.find(pid);
    return found == apps_.end() ? nullptr : found->second;
}

void FakeAccessibility::click(mac::Point at) {
    std::lock_guard hold{mutex_};
    clicks_.push_back(at);
}

std::vector<mac::Point> FakeAccessibility::clicks() {
    std::lock_guard hold{mutex_};
    return clicks_;
}

}  // namespace test_support
