#include "computer/code/report.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.hpp"
#include "support/stand_ins.hpp"

namespace computer::code {
namespace {

using base::Json;

Report fold(const std::vector<std::string>& lines, Report report = {}) {
    for (const auto& line : lines)
        report.line(line);
    return report;
}

// A recorded stream, fed line by line the way the output reader splits it.
Report fold_file(std::string_view name) {
    const std::string stream = test_support::read_file(test_support::stand_in("streams") / name);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t end = stream.find('\n', at);
        if (end == std::string::npos) end = stream.size();
        lines.push_back(stream.substr(at, end - at));
        at = end + 1;
    }
    return fold(lines);
}

std::string assistant(Json blocks) {
    return base::json::compact({{"type", "assistant"}, {"message", {{"content", std::move(blocks)}}}})
        .value();
}

std::string uses(const std::string& id, const std::string& tool, Json input) {
    return assistant(
        Json::array({{{"type", "tool_use"}, {"id", id}, {"name", tool}, {"input", std::move(input)}}}));
}

std::string result_of(const std::string& id, Json content, std::optional<bool> is_error = std::nullopt) {
    Json block = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", std::move(content)}};
    if (is_error) block["is_error"] = *is_error;
    return base::json::compact({{"type", "user"}, {"message", {{"content", Json::array({block})}}}}).value();
}

std::string bash(const std::string& id, const std::string& command = "make") {
    return uses(id, "Bash", {{"command", command}});
}

std::string edit(const std::string& id, const std::string& path) {
    return uses(id, "Edit", {{"file_path", path}, {"old_string", "a"}, {"new_string", "b"}});
}

TEST(Report, FoldsARecordedSession) {
    Report expected;
    expected.session_id = "2f0c5a1e-8d3b-4c6f-9a71-5e2d0b4c7a19";
    expected.cwd = "/Users/member/Code/app";
    // The line's invalid byte reads as U+FFFD.
    expected.last_said = "Fixed the sum \xEF\xBF\xBD and ran the tests.";
    // The denied call never had a result.
    expected.calls = {{"toolu_05", Command{}}};
    // Its output is the blocks' texts joined, trailing white space gone; the denied command is taken out.
    expected.ran = {{"toolu_01", "npm test", "1 failing\n  expected 2, got 3", false}};
    expected.commands = 1;
    // The file edited twice is listed once; the write that failed adds nothing.
    expected.files = {"/Users/member/Code/app/src/sum.js", "/Users/member/Code/app/analysis.ipynb"};
    expected.denied = {{"Bash", "rm -rf node_modules"}, {"", R"({"url":"https://example.com"})"}};
    expected.finish = Finish{false, "Fixed sum() so that it adds; the tests pass.", 7, 0.0421};

    EXPECT_EQ(fold_file("session.jsonl"), expected);
}

TEST(Report, LinesThatAreNoRecordChangeNothing) {
    const Report before = fold_file("session.jsonl");
    const std::vector<std::string> lines = {
        "",
        "   ",
        "Warning: not JSON",
        R"({"type":"assistant","message":)",
        "[1, 2]",
        R"("assistant")",
        R"({"message":{"content":[{"type":"text","text":"no type"}]}})",
        R"({"type":3,"message":{"content":[{"type":"text","text":"a number"}]}})",
        R"({"type":"assistant","type":"assistant","message":{"content":[{"type":"text","text":"twice"}]}})",
        R"({"type":"assistant","message":{"content":{"type":"text","text":"not an array"}}})",
        R"({"type":"assistant","message":{"content":[{"type":"image","text":"other block"}]}})",
        R"({"type":"system","subtype":"status","session_id":"other","cwd":"/other"})",
        R"({"type":"stream_event","event":{}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_99","content":"?"}]}})",
    };
    for (const auto& line : lines)
        EXPECT_EQ(fold({line}, before), before) << line;
}

TEST(Report, InitSetsOrClearsTheSessionAndFolder) {
    const Report report = fold({R"({"type":"system","subtype":"init","session_id":"first","cwd":"/a"})",
                                R"({"type":"system","subtype":"init","session_id":7})"});
    EXPECT_EQ(report.session_id, std::nullopt);
    EXPECT_EQ(report.cwd, std::nullopt);
}

TEST(Report, TheFiftyFirstCommandPushesTheOldestOutAndSetsCut) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 50; ++i)
        lines.push_back(bash(fmt::format("c{}", i)));
    Report fifty = fold(lines);
    EXPECT_EQ(fifty.ran.size(), 50u);
    EXPECT_FALSE(fifty.cut);

    Report more = fold({bash("c51"), result_of("c1", "late"), result_of("c51", "done")}, fifty);
    EXPECT_TRUE(more.cut);
    EXPECT_EQ(more.commands, 51u);
    ASSERT_EQ(more.ran.size(), 50u);
    EXPECT_EQ(more.ran.front().id, "c2");
    // The result of a command no longer kept goes nowhere.
    EXPECT_EQ(more.ran.front().ok, std::nullopt);
    EXPECT_EQ(more.ran.back(), (Ran{"c51", "make", "done", true}));
}

TEST(Report, KeepsTheStartOfACommandAndTheEndOfItsOutput) {
    const std::string command = std::string(299, 'x') + "\xC3\xA9\xC3\xA9";  // 301 scalar values
    const std::string printed = "\xC3\xA9" + std::string(600, 'y') + " \t\n\xE3\x80\x80";
    const Report report = fold({bash("c1", command), result_of("c1", printed, false)});
    ASSERT_EQ(report.ran.size(), 1u);
    EXPECT_EQ(report.ran[0].command, std::string(299, 'x') + "\xC3\xA9");
    EXPECT_EQ(report.ran[0].output, std::string(600, 'y'));
    EXPECT_EQ(report.ran[0].ok, true);
}

TEST(Report, ADeniedCommandIsNotCountedNorListed) {
    const std::string denial =
        R"({"type":"result","subtype":"success","permission_denials":[{"tool_name":"Bash","tool_use_id":"a"}]})";
    struct Case {
        std::vector<std::string> lines;
        std::uint64_t commands;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {{bash("a"), bash("b"), denial}, 1, {"b"}},
        // The count never goes below nothing.
        {{denial}, 0, {}},
        // A run the same id named twice goes both times.
        {{bash("a"), bash("a"), bash("b"), denial}, 2, {"b"}},
    };
    for (const auto& c : cases) {
        const Report report = fold(c.lines);
        EXPECT_EQ(report.commands, c.commands);
        std::vector<std::string> ids;
        for (const auto& ran : report.ran)
            ids.push_back(ran.id);
        EXPECT_EQ(ids, c.ran);
        ASSERT_EQ(report.denied.size(), 1u);
        EXPECT_EQ(report.denied[0], (Denied{"Bash", "null"}));
    }
}

TEST(Report, RecordsWhatEachDenialAskedFor) {
    struct Case {
        std::string denial;
        Denied recorded;
    };
    const Case cases[] = {
        {R"({"tool_name":"Write","tool_input":{"file_path":"/a/b.txt","content":"x"}})",
         {"Write", "/a/b.txt"}},
        {R"({"tool_name":"NotebookEdit","tool_input":{"notebook_path":"/n.ipynb"}})",
         {"NotebookEdit", "/n.ipynb"}},
        {R"({"tool_name":"Bash","tool_input":{"command":"","file_path":"/x"}})", {"Bash", ""}},
        {R"({"tool_name":"Bash","tool_input":{"command":7,"file_path":"/x"}})", {"Bash", "/x"}},
        {R"({"tool_input":{"url":"https://example.com"}})", {"", R"({"url":"https://example.com"})"}},
        {R"({"tool_name":"WebFetch"})", {"WebFetch", "null"}},
        {R"({"tool_name":"Bash","tool_input":{"command":")" + std::string(400, 'z') + R"("}})",
         {"Bash", std::string(300, 'z')}},
    };
    for (const auto& c : cases) {
        const Report report = fold({R"({"type":"result","permission_denials":[)" + c.denial + "]}"});
        ASSERT_EQ(report.denied.size(), 1u) << c.denial;
        EXPECT_EQ(report.denied[0], c.recorded) << c.denial;
    }
}

TEST(Report, KeepsFiftyDenialsAndSetsCutForMore) {
    std::string denials;
    for (int i = 0; i < 51; ++i)
        denials +=
            fmt::format(R"({}{{"tool_name":"Write","tool_input":{{"file_path":"/f{}"}}}})", i ? "," : "", i);
    const Report report = fold({R"({"type":"result","permission_denials":[)" + denials + "]}"});
    EXPECT_EQ(report.denied.size(), 50u);
    EXPECT_EQ(report.denied.back().what, "/f49");
    EXPECT_TRUE(report.cut);
}

TEST(Report, ListsEachChangedFileOnceAndAtMostTwoHundred) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 200; ++i) {
        lines.push_back(edit(fmt::format("e{}", i), fmt::format("/f{}", i)));
        lines.push_back(result_of(fmt::format("e{}", i), "ok"));
    }
    // Changing a listed file again, or failing to change a new one, is no reason to cut.
    lines.push_back(edit("again", "/f1"));
    lines.push_back(result_of("again", "ok"));
    lines.push_back(edit("failed", "/f201"));
    lines.push_back(result_of("failed", "no", true));
    const Report full = fold(lines);
    EXPECT_EQ(full.files.size(), 200u);
    EXPECT_FALSE(full.cut);

    const Report over = fold({edit("e201", "/f201"), result_of("e201", "ok")}, full);
    EXPECT_EQ(over.files.size(), 200u);
    EXPECT_EQ(over.files.back(), "/f200");
    EXPECT_TRUE(over.cut);
}

TEST(Report, AFileChangeNamesItsFileOrIsNoChange) {
    struct Case {
        std::string tool;
        Json input;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"Write", {{"file_path", "/w"}}, {"/w"}},
        {"MultiEdit", {{"file_path", "/m"}}, {"/m"}},
        {"NotebookEdit", {{"file_path", ""}, {"notebook_path", "/n"}}, {"/n"}},
        {"Edit", {{"file_path", 3}}, {}},
        {"Edit", nullptr, {}},
        {"Read", {{"file_path", "/r"}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fold({uses("x", c.tool, c.input), result_of("x", "ok")}).files, c.files) << c.tool;
}

TEST(Report, KeepsTheLatestTextTrimmedAndCut) {
    const std::string long_text = " " + [] {
        std::string text;
        for (int i = 0; i < 4001; ++i)
            text += "\xC3\xA9";
        return text;
    }() + "\n";
    struct Case {
        std::vector<std::string> lines;
        std::string said;
    };
    const Case cases[] = {
        {{assistant(
             Json::array({{{"type", "text"}, {"text", " first "}}, {{"type", "text"}, {"text", "second"}}}))},
         "second"},
        // Empty text keeps what was said before.
        {{assistant(Json::array({{{"type", "text"}, {"text", "kept"}}})),
          assistant(Json::array({{{"type", "text"}, {"text", " \n "}}}))},
         "kept"},
        {{assistant(Json::array({{{"type", "text"}, {"text", long_text}}}))},
         std::string(long_text.substr(1, 8000))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fold(c.lines).last_said, c.said);
}

TEST(Report, TheLastResultRecordGivesTheFinish) {
    struct Case {
        std::string record;
        Finish finish;
    };
    const Case cases[] = {
        {R"({"type":"result","subtype":"success","result":"done"})", {false, "done", {}, {}}},
        {R"({"type":"result","subtype":"error_max_turns"})", {true, "", {}, {}}},
        {R"({"type":"result"})", {true, "", {}, {}}},
        {R"({"type":"result","subtype":"success","is_error":true})", {true, "", {}, {}}},
        {R"({"type":"result","subtype":"error_during_execution","is_error":false})", {false, "", {}, {}}},
        {R"({"type":"result","subtype":"success","is_error":"true"})", {false, "", {}, {}}},
        {R"({"type":"result","subtype":"success","num_turns":3,"total_cost_usd":1})", {false, "", 3, 1.0}},
        {R"({"type":"result","subtype":"success","num_turns":-1,"total_cost_usd":0.25})",
         {false, "", {}, 0.25}},
        {R"({"type":"result","subtype":"success","num_turns":2.5,"total_cost_usd":"0.25"})",
         {false, "", {}, {}}},
        {R"({"type":"result","subtype":"success","num_turns":"4","result":7})", {false, "", {}, {}}},
    };
    for (const auto& c : cases) {
        const Report report =
            fold({R"({"type":"result","subtype":"success","result":"earlier","num_turns":9})", c.record});
        EXPECT_EQ(report.finish, c.finish) << c.record;
    }
}

}  // namespace
}  // namespace computer::code
