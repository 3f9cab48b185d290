#include "computer/code/report.hpp"

#include <algorithm>
#include <array>

#include "base/json.hpp"
#include "base/text.hpp"

namespace computer::code {
namespace {

using base::Json;
using base::json::text_at;

// The tools whose calls change one file, named in their input.
constexpr std::array<std::string_view, 4> kFileTools = {"Edit", "Write", "MultiEdit", "NotebookEdit"};
constexpr std::string_view kCommandTool = "Bash";

const Json& member(const Json& object, std::string_view key) {
    static const Json kNull;
    if (!object.is_object()) return kNull;
    auto at = object.find(key);
    return at == object.end() ? kNull : *at;
}

// The message's content blocks; none when the record has no such array.
const Json& content(const Json& record) {
    static const Json kEmpty = Json::array();
    const Json& blocks = member(member(record, "message"), "content");
    return blocks.is_array() ? blocks : kEmpty;
}

std::string first(std::string_view text, std::size_t chars) {
    return std::string(base::text::cut(text, chars));
}

// A tool result's text: the content itself, or its blocks' texts one per line.
std::string output(const Json& result) {
    const Json& given = member(result, "content");
    if (given.is_string()) return given.get<std::string>();
    std::string joined;
    if (!given.is_array()) return joined;
    bool any = false;
    for (const Json& block : given) {
        const Json& text = member(block, "text");
        if (!text.is_string()) continue;
        if (any) joined += '\n';
        joined += text.get_ref<const std::string&>();
        any = true;
    }
    return joined;
}

// What a refused call asked for: its command or file when it names one, else its whole input.
std::string asked_for(const Json& input) {
    for (std::string_view key : {"command", "file_path", "notebook_path"}) {
        const Json& value = member(input, key);
        if (value.is_string()) return value.get<std::string>();
    }
    return base::json::compact(input).value_or(std::string{});
}

class Folding {
public:
    explicit Folding(Report& report) : r_(report) {}

    void system(const Json& record) {
        if (text_at(record, "subtype") != "init") return;
        r_.session_id = base::json::as_text(member(record, "session_id"));
        r_.cwd = base::json::as_text(member(record, "cwd"));
    }

    void assistant(const Json& record) {
        for (const Json& block : content(record)) {
            const std::string type = text_at(block, "type");
            if (type == "tool_use") {
                tool_use(block);
            } else if (type == "text") {
                const std::string text = text_at(block, "text");
                const std::string_view said = base::text::trim(text);
                if (!said.empty()) r_.last_said = first(said, kSaidChars);
            }
        }
    }

    void user(const Json& record) {
        for (const Json& block : content(record))
            if (text_at(block, "type") == "tool_result") tool_result(block);
    }

    void result(const Json& record) {
        const Json& denials = member(record, "permission_denials");
        if (denials.is_array())
            for (const Json& denial : denials)
                denied(denial);
        Finish finish;
        const auto is_error = base::json::as_bool(member(record, "is_error"));
        finish.failed = is_error ? *is_error : text_at(record, "subtype") != "success";
        finish.result = text_at(record, "result");
        finish.turns = base::json::as_u64(member(record, "num_turns"));
        if (const Json& cost = member(record, "total_cost_usd"); cost.is_number())
            finish.cost_usd = cost.get<double>();
        r_.finish = std::move(finish);
    }

private:
    void tool_use(const Json& block) {
        std::string id = text_at(block, "id");
        const Json& input = member(block, "input");
        const std::string tool = text_at(block, "name");
        if (tool == kCommandTool) {
            r_.calls.insert_or_assign(id, Command{});
            ++r_.commands;
            r_.ran.push_back(
                {.id = std::move(id), .command = first(text_at(input, "command"), kCommandChars)});
            if (r_.ran.size() > kMostRan) {
                r_.ran.pop_front();
                r_.cut = true;
            }
        } else if (std::ranges::find(kFileTools, tool) != kFileTools.end()) {
            std::string path = text_at(input, "file_path");
            if (path.empty()) path = text_at(input, "notebook_path");
            if (!path.empty()) r_.calls.insert_or_assign(std::move(id), FileChange{std::move(path)});
        }
    }

    void tool_result(const Json& block) {
        auto call = r_.calls.extract(text_at(block, "tool_use_id"));
        if (call.empty()) return;
        const bool is_error = base::json::as_bool(member(block, "is_error")).value_or(false);
        if (std::holds_alternative<Command>(call.mapped())) {
            // A command that already fell out of the newest ones has nowhere to go.
            auto ran = std::ranges::find(r_.ran.rbegin(), r_.ran.rend(), call.key(), &Ran::id);
            if (ran == r_.ran.rend()) return;
            ran->ok = !is_error;
            const std::string said = output(block);
            ran->output = base::text::last(base::text::trim_end(said), kOutputChars);
            return;
        }
        auto& path = std::get<FileChange>(call.mapped()).path;
        if (is_error || std::ranges::find(r_.files, path) != r_.files.end()) return;
        if (r_.files.size() < kMostFiles)
            r_.files.push_back(std::move(path));
        else
            r_.cut = true;
    }

    void denied(const Json& denial) {
        std::string tool = text_at(denial, "tool_name");
        if (tool == kCommandTool) {
            if (r_.commands > 0) --r_.commands;
            std::erase_if(r_.ran,
                          [id = text_at(denial, "tool_use_id")](const Ran& ran) { return ran.id == id; });
        }
        if (r_.denied.size() < kMostDenied)
            r_.denied.push_back(
                {std::move(tool), first(asked_for(member(denial, "tool_input")), kCommandChars)});
        else
            r_.cut = true;
    }

    Report& r_;
};

}  // namespace

void Report::line(std::string_view bytes) {
    const std::string text = base::text::lossy(bytes);
    auto record = base::json::parse(base::text::trim(text));
    if (!record) return;
    const auto type = base::json::as_text(member(*record, "type"));
    if (!type) return;
    Folding folding{*this};
    if (*type == "system")
        folding.system(*record);
    else if (*type == "assistant")
        folding.assistant(*record);
    else if (*type == "user")
        folding.user(*record);
    else if (*type == "result")
        folding.result(*record);
}

}  // namespace computer::code
