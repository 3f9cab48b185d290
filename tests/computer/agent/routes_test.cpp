#include "computer/agent/routes.hpp"

#include <gtest/gtest.h>

#include "computer/kept.hpp"

namespace computer::acts {
namespace {

using base::Json;

TEST(Routes, EveryActNameAndItsArguments) {
    const struct {
        const char* name;
        Json arguments;
        Route route;
    } cases[] = {
        {"ComputerFiles", {{"path", "~/Documents"}}, Route::list_folder},
        {"ComputerReadFile", {{"path", "~/notes.txt"}}, Route::read_text},
        {"ComputerReadFile", {{"path", "~/Makefile"}}, Route::read_text},
        {"ComputerReadFile", {{"path", "~/a.doc"}}, Route::read_text},
        {"ComputerReadFile", {{"path", "~/a.docx"}, {"part", "history"}}, Route::read_history},
        {"ComputerReadFile", {{"path", "~/a.txt"}, {"part", "  history\n"}}, Route::read_history},
        {"ComputerReadFile", {{"path", "~/a.txt"}, {"part", "History"}}, Route::read_kept},
        {"ComputerReadFile", {{"path", " ~/Deck.KEY "}}, Route::read_native},
        {"ComputerReadFile", {{"path", "~/a.pages"}, {"part", "2"}}, Route::read_kept},
        {"ComputerReadFile", {{"path", "~/a.numbers"}}, Route::read_native},
        {"ComputerReadFile", {{"path", "~/a.pdf"}, {"offset", 10}}, Route::read_pdf},
        {"ComputerReadFile", {{"path", "~/Photo.JPG"}}, Route::read_picture},
        {"ComputerReadFile", {{"path", "~/a.heic"}}, Route::read_picture},
        {"ComputerReadFile", {{"path", "~/a.flac"}}, Route::read_recording},
        {"ComputerReadFile", {{"path", "~/a.mov"}}, Route::read_recording},
        {"ComputerReadFile", {}, Route::read_text},
        {"ComputerWriteFile", {{"path", "~/a.txt"}, {"text", "x"}}, Route::write_text},
        {"ComputerEditFile", {{"path", "~/a.docx"}, {"set", {{"tags", Json::array()}}}}, Route::edit_details},
        {"ComputerEditFile", {{"path", "~/a.pdf"}, {"set", nullptr}}, Route::edit_details},
        {"ComputerEditFile", {{"path", "~/a.pages"}}, Route::edit_native},
        {"ComputerEditFile", {{"path", "~/a.PDF"}}, Route::edit_pdf},
        {"ComputerEditFile", {{"path", "~/a.txt"}}, Route::edit_none},
        {"ComputerFind", {{"query", "tax"}}, Route::find},
        {"ComputerMove", {{"from", "~/a"}, {"to", "~/b"}}, Route::move},
        {"ComputerCopy", {{"from", "~/a"}, {"to", "~/b"}}, Route::copy},
        {"ComputerOpen", {{"path", "~/a"}, {"in_folder", true}}, Route::show_in_folder},
        {"ComputerOpen", {{"path", "~/a"}, {"in_folder", "true"}}, Route::open},
        {"ComputerOpen", {{"app", "Safari"}}, Route::open},
        {"ComputerApps", {}, Route::apps},
        {"ComputerSave", {{"path", "~/a.docx"}}, Route::save_open},
        {"ComputerQuit", {{"app", "Safari"}}, Route::quit},
        {"ComputerTrash", {{"path", "~/a"}}, Route::trash},
        {"ComputerErase", {{"path", "~/a"}}, Route::erase},
        {"ComputerRestore", {{"path", "~/a"}, {"part", "v3"}}, Route::restore_version},
        {"ComputerRestore", {{"path", "~/a"}, {"part", "  "}}, Route::restore_trashed},
        {"ComputerRestore", {{"path", "~/a"}, {"part", 3}}, Route::restore_trashed},
        {"ComputerReload", {{"path", "~/a.docx"}}, Route::reload},
        {"ComputerSee", {{"whole", true}, {"path", "~/a.key"}}, Route::see_whole},
        {"ComputerSee", {{"whole", 1}, {"path", "~/a.key"}}, Route::see_page},
        {"AppRead", {{"app", "Mail"}}, Route::app_read},
        {"AppAct", {{"app", "Mail"}, {"ref", "3"}}, Route::app_act},
        {"AppSee", {{"app", "Mail"}}, Route::app_see},
        {"Frobnicate", {}, Route::unknown},
        {"computerreadfile", {{"path", "~/a.txt"}}, Route::unknown},
        {"", {}, Route::unknown},
        {"Relay", {}, Route::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route(c.name, c.arguments, {}), c.route) << c.name << " " << c.arguments.dump();
}

TEST(Routes, AKeptPartIsReadAfterTheHistoryAndBeforeTheKind) {
    std::vector<std::string> seen;
    base::Replaced kept_part{kept::takes,
                             [&](const std::vector<std::string>& folders, const Json& arguments) {
                                 seen = folders;
                                 return base::json::text_at(arguments, "path").starts_with("~/R.zip/");
                             }};
    const std::vector<std::string> folders = {"/home/m/Documents"};

    EXPECT_EQ(route("ComputerReadFile", {{"path", "~/R.zip/deck.key"}}, folders), Route::read_kept);
    EXPECT_EQ(seen, folders);
    EXPECT_EQ(route("ComputerReadFile", {{"path", "~/R.zip/a.txt"}, {"part", "history"}}, folders),
              Route::read_history);
    EXPECT_EQ(route("ComputerReadFile", {{"path", "~/deck.key"}}, folders), Route::read_native);
}

TEST(Routes, ArgumentsAreReadByTheirType) {
    const Json arguments = {{"path", "  ~/a.txt "}, {"n", 5},   {"yes", true},
                            {"text_true", "true"},  {"one", 1}, {"offset_text", "10"}};
    EXPECT_EQ(argument_text(arguments, "path"), "  ~/a.txt ");
    EXPECT_EQ(argument_text(arguments, "n"), "");
    EXPECT_EQ(argument_text(arguments, "missing"), "");
    EXPECT_EQ(argument_text(Json("text"), "path"), "");
    EXPECT_TRUE(argument_flag(arguments, "yes"));
    EXPECT_FALSE(argument_flag(arguments, "text_true"));
    EXPECT_FALSE(argument_flag(arguments, "one"));
    EXPECT_FALSE(argument_flag(arguments, "missing"));

    const struct {
        Json value;
        std::uint64_t offset;
        std::uint32_t slide;
    } counts[] = {
        {nullptr, 0, 1},
        {0, 0, 0},
        {7, 7, 7},
        {-1, 0, 1},
        {2.5, 0, 1},
        {3.0, 0, 1},
        {"10", 0, 1},
        {true, 0, 1},
        {std::uint64_t{4'294'967'298}, 4'294'967'298, 2},
        {std::uint64_t{18'446'744'073'709'551'615u}, 18'446'744'073'709'551'615u, 4'294'967'295u},
    };
    for (const auto& c : counts) {
        Json given = Json::object();
        if (!c.value.is_null()) given = {{"offset", c.value}, {"slide", c.value}};
        EXPECT_EQ(argument_offset(given), c.offset) << c.value.dump();
        EXPECT_EQ(argument_slide(given), c.slide) << c.value.dump();
    }
}

TEST(Routes, TheKindIsTheLowerCasedExtensionOfTheTrimmedPath) {
    EXPECT_EQ(kind_of_text(" ~/Photo.JPG\n"), "jpg");
    EXPECT_EQ(kind_of_text("~/notes"), "");
    EXPECT_EQ(kind_of_text(""), "");
}

}  // namespace
}  // namespace computer::acts
