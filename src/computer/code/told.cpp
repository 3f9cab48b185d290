#include "computer/code/told.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/code/agents.hpp"
#include "computer/code/folders.hpp"
#include "computer/code/shown.hpp"

namespace computer::code {
namespace {

using base::Json;

// What the session's program said its work came to: its closing result, else the latest it wrote.
std::string_view result_text(const Report& report) {
    if (report.finish) {
        const std::string_view said = base::text::trim(report.finish->result);
        if (!said.empty()) return said;
    }
    return report.last_said;
}

bool for_want_of_sign_in(const Report& report, std::string_view tail) {
    return std::ranges::any_of(kSignInSigns, [&](std::string_view sign) {
        return result_text(report).find(sign) != std::string_view::npos ||
               report.last_said.find(sign) != std::string::npos || tail.find(sign) != std::string_view::npos;
    });
}

// Why a session that failed (not for want of a sign-in) failed: its own closing words, else the last line it
// wrote on standard error, else how its program ended.
std::string error_text(const Report& report, const Summary& summary) {
    if (report.finish) {
        const std::string_view said = base::text::trim(report.finish->result);
        if (!said.empty()) return std::string(base::text::cut(said, kErrorChars));
    }
    std::string_view tail = summary.tail;
    while (!tail.empty()) {
        const std::size_t start = tail.rfind('\n');
        std::string_view line = start == std::string_view::npos ? tail : tail.substr(start + 1);
        tail = start == std::string_view::npos ? std::string_view{} : tail.substr(0, start);
        line = base::text::trim(line);  // a "\r" before the line feed goes with the white space
        if (!line.empty()) return std::string(base::text::cut(line, kErrorChars));
    }
    if (summary.exit && summary.exit->exited)
        return fmt::format(fmt::runtime(kExitedWith), summary.exit->code);
    return std::string(kEndedUnsaid);
}

Json commands_of(const std::deque<Ran>& ran, std::size_t from) {
    Json commands = Json::array();
    for (std::size_t i = from; i < ran.size(); ++i) {
        Json command = Json::object();
        command["command"] = ran[i].command;
        command["ok"] = ran[i].ok ? Json(*ran[i].ok) : Json(nullptr);
        command["tail"] = ran[i].output;
        commands.push_back(std::move(command));
    }
    return commands;
}

Json denied_of(const std::vector<Denied>& denied) {
    Json list = Json::array();
    for (const Denied& one : denied) {
        Json entry = Json::object();
        entry["tool"] = one.tool;
        entry["input"] = one.what;
        list.push_back(std::move(entry));
    }
    return list;
}

std::size_t bytes_of(const Json& answer) {
    // A writer out of memory measures nothing: the answer goes out as it stands.
    auto text = base::json::compact(answer);
    return text ? text->size() : 0;
}

// Takes away one thing at a time until the answer fits: the oldest command shown, else the first denial,
// else the last file, else half of the result; an answer that is too long without any of them goes as it is.
void fit(Json& answer) {
    while (bytes_of(answer) > kMostAnswerBytes) {
        Json& commands = answer["commands"];
        Json& denied = answer["denied"];
        Json& files = answer["files"];
        const std::string result = answer["result"].get<std::string>();
        if (!commands.empty()) {
            commands.erase(commands.begin());
        } else if (!denied.empty()) {
            denied.erase(denied.begin());
        } else if (!files.empty()) {
            files.erase(files.end() - 1);
        } else if (!result.empty()) {
            answer["result"] = std::string(base::text::cut(result, base::text::count(result) / 2));
        } else {
            return;
        }
        answer["cut"] = true;
    }
}

}  // namespace

std::string counted(std::size_t count, std::string_view one, std::string_view more) {
    return fmt::format("{} {}", count, count == 1 ? one : more);
}

std::string_view stop_word(Stopped reason) {
    return kStopWords[static_cast<std::size_t>(reason)];
}

std::string_view stop_phrase(Stopped reason) {
    return kStopPhrases[static_cast<std::size_t>(reason)];
}

std::optional<Stopped> stopped_by(std::string_view phrase) {
    const auto at = std::ranges::find(kStopPhrases, phrase);
    if (at == kStopPhrases.end()) return std::nullopt;
    return static_cast<Stopped>(at - kStopPhrases.begin());
}

std::string_view state_of(const std::optional<Finish>& finish, const std::optional<Exit>& exit,
                          std::optional<Stopped> stopped) {
    if (!exit) return "running";
    if (finish) return finish->failed ? "failed" : "finished";
    if (stopped) return "stopped";
    if (exit->exited && exit->code == 0) return "finished";
    return "failed";
}

std::string summary(const Report& report, std::string_view mode) {
    std::string phrase = counted(report.files.size(), "file changed", "files changed") + ", " +
                         counted(report.commands, "command run", "commands run");
    if (!report.denied.empty())
        phrase += fmt::format(", {} denied by {}", report.denied.size(),
                              mode == kFullControl ? "Claude's safety check" : "its settings");
    return phrase;
}

Json told(const Report& report, const Summary& summary_of, const Extra& extra) {
    const std::string_view state = state_of(report.finish, summary_of.exit, summary_of.stopped);
    const std::string name = leaf(std::string(summary_of.folder));
    const bool failed = state == "failed";
    const bool sign_in = failed && for_want_of_sign_in(report, summary_of.tail);
    const std::string phrase = summary(report, summary_of.mode);

    std::string receipt;
    if (state == "running") {
        receipt = fmt::format(fmt::runtime(kStillWorking), name, phrase);
    } else if (state == "stopped") {
        receipt = fmt::format(fmt::runtime(kWasStopped), name, stop_phrase(*summary_of.stopped), phrase);
    } else if (state == "finished") {
        receipt = fmt::format(fmt::runtime(kFinished), name, phrase);
    } else if (sign_in) {
        receipt = fmt::format(fmt::runtime(kNotSignedIn), name);
    } else {
        receipt = fmt::format(fmt::runtime(kEndedOnError), name, error_text(report, summary_of));
    }

    Json answer = Json::object();
    answer["success"] = true;
    answer["receipt"] = receipt;
    answer["record"] = acts::record("read", shown(std::string(summary_of.folder)), false);
    answer["session"] = summary_of.id;
    answer["folder"] = shown(std::string(summary_of.folder));
    answer["agent"] = {{"name", kAgentName}, {"version", summary_of.version}};
    answer["state"] = state;
    answer["full_control"] = summary_of.mode == kFullControl;
    answer["started_at"] = summary_of.started_at;
    if (summary_of.exit) answer["ended_at"] = summary_of.exit->ended_at;
    if (report.finish && report.finish->turns) answer["turns"] = *report.finish->turns;
    if (report.finish && report.finish->cost_usd) answer["cost_usd"] = *report.finish->cost_usd;
    if (failed) answer["error"] = sign_in ? std::string("signin") : error_text(report, summary_of);
    if (state == "stopped") answer["stopped"] = stop_word(*summary_of.stopped);
    for (const auto& [key, value] : extra)
        answer[key] = value;

    std::size_t from = 0;
    if (state == "running" && report.ran.size() > kShownWhileRunning) {
        from = report.ran.size() - kShownWhileRunning;
        answer["commands_not_shown"] = from;
    }
    answer["result"] = std::string(base::text::cut(result_text(report), kResultChars));
    std::vector<std::string> folders = {std::string(summary_of.folder)};
    if (report.cwd) folders.push_back(*report.cwd);
    Json files = Json::array();
    for (const std::string& file : report.files)
        files.push_back(from_folder(file, folders));
    answer["files"] = std::move(files);
    answer["commands"] = commands_of(report.ran, from);
    answer["denied"] = denied_of(report.denied);
    if (report.cut) answer["cut"] = true;

    fit(answer);
    return answer;
}

Json Session::told(const Extra& extra) const {
    return seen([&](const std::optional<Stopped>& reason) {
        return code::told(report,
                          Summary{.id = id,
                                  .folder = folder,
                                  .version = agent.version,
                                  .mode = mode,
                                  .started_at = started_at,
                                  .exit = exit,
                                  .stopped = reason,
                                  .tail = tail},
                          extra);
    });
}

Json Session::listed() const {
    return seen([&](const std::optional<Stopped>& reason) {
        Json entry = Json::object();
        entry["session"] = id;
        entry["folder"] = shown(folder);
        entry["state"] = state_of(report.finish, exit, reason);
        entry["started_at"] = started_at;
        entry["brief"] = std::string(base::text::cut(brief, kBriefChars));
        if (exit) entry["ended_at"] = exit->ended_at;
        return entry;
    });
}

}  // namespace computer::code
