// The page-command bridge: how a page's call reaches the program's one command handler or a module of the
// framework, and how its answer goes back. Every call first passes the permission check (acl.hpp); an
// allowed `plugin:` string goes to the module it names, any other allowed call to the handler, and a call
// nothing takes fails with `kNotFound`. The framework hands calls in on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "shell/acl.hpp"

namespace shell {

// The framework's words for a call that no handler took; {} is the command.
inline constexpr std::string_view kNotFound = "Command {} not found";
// What a caller hears when a call's answer channel ends without an answer (a handler that forgot it).
inline constexpr std::string_view kUnanswered = "Command {} ended without an answer";

// A call's body when the page sent raw bytes instead of an argument object.
struct Bytes {
    std::string data;
};

// An answer or the failure text the page's call fails with.
using Reply = std::expected<base::Json, std::string>;

// The channel a call is answered on, exactly once: the first answer goes to the page, later ones are dropped.
// Copies share the channel; when the last copy ends unanswered the call fails with `kUnanswered`.
class Answer {
public:
    using Deliver = std::function<void(Reply reply)>;

    Answer(std::string command, Deliver deliver);

    // False when the call was answered before.
    bool ok(base::Json value) const;
    bool fail(std::string text) const;
    bool answered() const;

private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

struct Call {
    std::string command;
    std::variant<base::Json, Bytes> arguments;  // the argument object as the page sent it, or bytes
    std::string window;                         // the calling window's label
    Answer answer;
    std::string webview = {};  // the calling webview's label
    std::string page = {};     // the address of the page that called
};

// The program's command handler: whether it took the call, and so will answer it (perhaps later, from a task
// of its own).
using Handler = std::function<bool(Call& call)>;

// Hands a call to the handler, failing it with `kNotFound` when the handler does not take it (or there is
// none).
void deliver(const Handler& handler, Call call);

// A framework module: takes a call whose command (the part after the bar) it knows, and answers it; leaves
// any other.
using Module = std::function<bool(std::string_view command, Call& call)>;

// The framework's `app` module: `version` answers the program's version.
bool app_module(std::string_view command, Call& call);

// The one road of a page call: the permission check, then a module or the handler. Holds the table, the
// modules by name and the handler; safe to call from any thread once set up.
class Bridge {
public:
    // With the `app` module in place.
    explicit Bridge(std::shared_ptr<const acl::Table> table);

    // Registers the module under its name, in place of any before it.
    void add_module(std::string name, Module module);
    void handle(Handler handler);
    Handler handler() const;

    // Decides the call, then hands it on; a refused or untaken call fails with its text.
    void deliver(Call call) const;

private:
    const std::shared_ptr<const acl::Table> table_;
    mutable std::mutex mutex_;
    std::map<std::string, Module, std::less<>> modules_;
    Handler handler_;
};

}  // namespace shell
