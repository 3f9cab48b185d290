#include "computer/fonts/install.hpp"

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/executor.hpp"
#include "computer/fonts/installed.hpp"
#include "home.hpp"
#include "support/executor.hpp"
#include "support/programs.hpp"
#include "support/raw_server.hpp"

namespace computer::fonts {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Reply;
using test_support::signed_off;
using test_support::windows;

Json install_act(Json arguments, std::optional<Json> signoff = std::nullopt) {
    Json act = {{"name", "FontInstall"}, {"call_id", "c-1"}, {"arguments", std::move(arguments)}};
    if (signoff) act["signoff"] = *signoff;
    return act;
}

// The card of a held answer, read back.
Json card_of(const Json& held) {
    return base::json::parse(held["held"]["drawing"].get<std::string>()).value_or(Json());
}

std::string framed(std::string_view code, std::string_view text) {
    return acts::why(code, text);
}

std::string mono(std::string_view version = "Version 2.001;hotconv 1.0") {
    return test_support::sfnt(
        {.names = {windows(1, "Mono"), windows(2, "Bold"), windows(5, version), windows(8, "Maker"),
                   windows(13, "Copyright 2024. Licensed under the sil OPEN font license, Version 1.1.")},
         .fs_type = 0x0008});
}

class FontInstall : public fonts_test::FontsHome {
protected:
    void serve(std::string bytes) {
        executor_.answer("GET", std::string(kFilePath),
                         Reply{.body = std::move(bytes), .content_type = "application/octet-stream"});
    }
    Json arrive(Json arguments, std::optional<Json> signoff = std::nullopt) {
        return installing(executor_client(), pairing_, "1.2.3", install_act(std::move(arguments), signoff));
    }
    Json arrive_from(std::string from, std::optional<Json> signoff = std::nullopt) {
        return arrive({{"from", std::move(from)}, {"workspace", "ws-1"}}, std::move(signoff));
    }
    // The answer of install_in over the bytes, as the second step of the act.
    Json read_in(const std::string& bytes, std::string_view source = "design/fonts/Mono.ttf") {
        return install_in(mine_, install_act(Json::object()), source, bytes);
    }

    test_support::Executor executor_;
    Pairing pairing_{.token = "tok", .api = executor_.api(), .user = "member"};
};

TEST_F(FontInstall, FetchesTheFileAsTheAgentNamedIt) {
    serve(mono());
    arrive({{"from", " /workspace/design/fonts/Mono.ttf "}, {"workspace", "ws-1"}});
    arrive({{"from", "design/fonts/Mono.ttf"}});

    const auto requests = executor_.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::vector<std::pair<std::string, std::string>> query = {
        {"path", "/workspace/design/fonts/Mono.ttf"}, {"reading", "true"}};
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/executor/file");
    EXPECT_EQ(requests[0].pairs(), query);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("X-Wenlox-Executor"), "desktop/1.2.3");
    EXPECT_EQ(requests[0].header("X-Workspace-Id"), "ws-1");
    EXPECT_EQ(requests[1].pairs()[0].second, "design/fonts/Mono.ttf");

    // Without a workspace the header still goes, empty.
    test_support::RawServer raw{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    const Pairing pairing{.token = "tok", .api = raw.api(), .user = "member"};
    installing(executor_client(), pairing, "1.2.3", install_act({{"from", "design/fonts/Mono.ttf"}}));
    EXPECT_NE(raw.request().find("\r\nX-Workspace-Id:\r\n"), std::string::npos);
}

TEST_F(FontInstall, TheFirstArrivalShowsWhatWouldBeInstalledAndChangesNothing) {
    const std::string bytes = mono();
    serve(bytes);
    const Json held = arrive_from("/workspace//workspace/design/fonts/Mono.ttf");

    const std::string card =
        R"({"class":["installs"],"embedding":"editable","font":"Mono","from":"design/fonts/Mono.ttf",)"
        R"("licence":"SIL Open Font License","maker":"Maker","press":{"kind":"font","label":"Install Mono"},)"
        R"("site":"Mono","size":"1 MB","style":"Bold","version":"2.001","where":"~/Library/Fonts/Mono.ttf"})";
    EXPECT_EQ(base::json::compact(held),
              R"({"success":false,"error":"held",)"
              R"("receipt":"Install Mono waits for the member's approval; nothing was changed.",)"
              R"("record":{"act":"install","subject":"Mono","changed":false,"reason":"held"},)"
              R"("held":{"class":["installs"],"drawing":)" +
                  Json(card).dump() + R"(,"hash":")" + base::sha256_hex(card) + R"(","doc":"0:)" +
                  base::sha256_hex(bytes).substr(0, 40) + R"("}})");
    EXPECT_FALSE(fs::exists(mine_));
}

TEST_F(FontInstall, TakesAtMost64MiB) {
    std::string bytes = mono();
    bytes.resize(kMostFont, '\0');
    serve(bytes);
    const Json held = arrive_from("design/fonts/Mono.ttf");
    EXPECT_EQ(held["error"], "held");
    EXPECT_EQ(card_of(held)["size"], "68 MB");

    bytes.push_back('\0');
    serve(bytes);
    EXPECT_EQ(arrive_from("design/fonts/Mono.ttf"),
              acts::fail(framed("no_means", "Nothing was installed: that file is larger than a font is.")));
}

TEST_F(FontInstall, ASecondArrivalWithOtherBytesIsHeldAgain) {
    serve(mono("Version 2.001"));
    const Json first = arrive_from("design/fonts/Mono.ttf");
    serve(mono("Version 2.002"));
    const Json second = arrive_from("design/fonts/Mono.ttf", signed_off(first, "install-other-bytes"));

    EXPECT_EQ(second["error"], "held");
    EXPECT_EQ(card_of(second)["version"], "2.002");
    EXPECT_NE(second["held"]["hash"], first["held"]["hash"]);
    EXPECT_NE(second["held"]["doc"], first["held"]["doc"]);
    EXPECT_FALSE(fs::exists(mine_ / "Mono.ttf"));
}

TEST_F(FontInstall, TellsWhyTheFileDidNotCome) {
    const auto refused = [&](std::string api) {
        const Pairing pairing{.token = "tok", .api = std::move(api), .user = "member"};
        return installing(executor_client(), pairing, "1.2.3",
                          install_act({{"from", "design/fonts/Mono.ttf"}}));
    };
    std::string gone;
    {
        const test_support::Executor stopped;
        gone = stopped.api();
    }
    EXPECT_EQ(refused(gone),
              acts::fail("Nothing was installed: wenlox could not be reached for the font file."));

    struct Case {
        Reply reply;
        std::string receipt;
    };
    const Case cases[] = {
        {{.body = mono(), .content_type = "font/ttf", .ending = Reply::Ending::cut},
         "Nothing was installed: the font file did not arrive whole."},
        {{.status = 404, .body = R"({"error":{"message":" No such file. "}})"},
         "Nothing was installed: No such file."},
        {{.status = 403, .body = R"({"detail":"Not yours."})"}, "Nothing was installed: Not yours."},
        {{.status = 500, .body = "oops", .content_type = "text/plain"},
         "Nothing was installed: wenlox would not hand over the file (500)."},
    };
    for (const auto& c : cases) {
        executor_.answer("GET", std::string(kFilePath), c.reply);
        EXPECT_EQ(refused(executor_.api()), acts::fail(c.receipt)) << c.receipt;
    }
    EXPECT_EQ(arrive({{"from", "  "}, {"workspace", "ws-1"}}),
              acts::fail(framed("no_means",
                                "Nothing was installed: name the face the look holds, as "
                                "design/fonts/{file}.ttf or .otf.")));
}

TEST_F(FontInstall, RefusesWhatIsNoFontOrHasNoUsableName) {
    const std::string font = mono();
    const std::pair<std::string, std::string> refused[] = {
        {"design/fonts/.Mono.ttf", "Nothing was installed: the font file has no usable name."},
        {"design/fonts/..", "Nothing was installed: the font file has no usable name."},
        {"design/fonts/", "Nothing was installed: the font file has no usable name."},
        {"", "Nothing was installed: the font file has no usable name."},
        {std::string("design/fonts/Mono\0.ttf", 22),
         "Nothing was installed: the font file has no usable name."},
    };
    for (const auto& [source, receipt] : refused)
        EXPECT_EQ(read_in(font, source), acts::fail(framed("no_means", receipt))) << source;

    // The bytes are looked at before the name.
    EXPECT_EQ(
        read_in("not a font", "design/fonts/.x.ttf"),
        acts::fail(framed(
            "no_means", "Nothing was installed: design/fonts/.x.ttf is not a font file (a .ttf or .otf).")));
    EXPECT_EQ(read_in(test_support::sfnt({.names = {windows(2, "Bold")}})),
              acts::fail(framed(
                  "no_means",
                  "Nothing was installed: design/fonts/Mono.ttf is not a font file (a .ttf or .otf).")));
    EXPECT_FALSE(fs::exists(mine_));
}

TEST_F(FontInstall, ShortensTheVersionAndNamesTheLicence) {
    struct Case {
        std::vector<test_support::NameRecord> names;
        std::string version;
        std::string licence;
    };
    const std::string long_text(100, 'a');
    const Case cases[] = {
        {{windows(5, "Version 2.001;hotconv 1.0")}, "2.001", ""},
        {{windows(5, "Version")}, "Version", ""},
        {{windows(5, "VERSION  3.0 ")}, "3.0", ""},
        {{windows(5, "1.002 ; ttfautohint")}, "1.002", ""},
        {{windows(5, "Versions 1")}, "Versions 1", ""},
        {{windows(13, "Licensed under the MIT license and the Apache License.")}, "", "Apache License"},
        {{windows(13, "Ubuntu Font Licence v1.0")}, "", "Ubuntu Font Licence"},
        {{windows(13, " Free to use. Really free!"), windows(14, "https://example.org")}, "", "Free to use."},
        {{windows(13, "What? No.")}, "", "What?"},
        {{windows(13, long_text)}, "", long_text.substr(0, 80)},
        {{windows(14, "https://example.org/licence")}, "", "https://example.org/licence"},
    };
    for (const auto& c : cases) {
        std::vector<test_support::NameRecord> names = {windows(1, "Mono")};
        names.insert(names.end(), c.names.begin(), c.names.end());
        const Json card = card_of(read_in(test_support::sfnt({.names = names})));
        EXPECT_EQ(card.value("version", ""), c.version) << card.dump();
        EXPECT_EQ(card.value("licence", ""), c.licence) << card.dump();
    }
}

TEST_F(FontInstall, SaysWhatTheInstallWouldReplace) {
    const std::string bytes = mono();
    const auto replaces = [&] { return card_of(read_in(bytes)).value("replaces", ""); };
    EXPECT_EQ(replaces(), "");

    font(supplemental_, "mono.ttc", "MONO");
    EXPECT_EQ(replaces(), "Mono as the system's has it, for you alone");
    font(every_users_, "Mono.ttf", "mono");
    EXPECT_EQ(replaces(), "Mono as every user's has it, for you alone");
    font(mine_, "Mono-Old.ttf", "mono");
    EXPECT_EQ(replaces(), "nothing; mono is already yours as Mono-Old.ttf");
    test_support::write_file(mine_ / "Mono.ttf", "whatever was there");
    EXPECT_EQ(replaces(), "the Mono.ttf already in your fonts, to the Trash");
}

TEST_F(FontInstall, ASignedOffInstallPutsTheFontInTheMembersFolder) {
    const std::string bytes = test_support::sfnt(test_support::named("Mono"));
    serve(bytes);
    const Json held = arrive_from("design/fonts/Mono.ttf");

    // A fetch that fails on the way back spends nothing: the same sign-off still releases the card after.
    const Pairing gone{.token = "tok", .api = "http://127.0.0.1:1", .user = "member"};
    EXPECT_EQ(installing(executor_client(), gone, "1.2.3",
                         install_act({{"from", "design/fonts/Mono.ttf"}, {"workspace", "ws-1"}},
                                     signed_off(held, "install-put")))["receipt"],
              "Nothing was installed: wenlox could not be reached for the font file.");

    EXPECT_EQ(
        base::json::compact(arrive_from("design/fonts/Mono.ttf", signed_off(held, "install-put"))),
        R"({"success":true,"receipt":"Installed Mono  at ~/Library/Fonts/Mono.ttf. Apps already open see it )"
        R"(after they are reopened.","record":{"act":"installed","subject":"Mono","changed":true},)"
        R"("font":"Mono","where":"~/Library/Fonts/Mono.ttf"})");
    EXPECT_EQ(test_support::read_file(mine_ / "Mono.ttf"), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(mine_), fs::directory_iterator()), 1);
    EXPECT_TRUE(trash_->taken.empty());
    EXPECT_EQ(arrive_from("design/fonts/Mono.ttf", signed_off(held, "install-put"))["error"], "held");
}

TEST_F(FontInstall, TheFileTakesTheKindItsOwnHeaderGivesSoThatItIsListed) {
    test_support::Sfnt cff = test_support::named("Mono");
    cff.version = "OTTO";
    const std::string truetype = test_support::sfnt(test_support::named("Mono"));
    const std::string opentype = test_support::sfnt(cff);
    const std::string set = test_support::collection({test_support::named("Mono")});
    const struct {
        std::string from;
        std::string bytes;
        std::string installed;
    } cases[] = {
        {"design/fonts/Mono", truetype, "Mono.ttf"},
        {"design/fonts/Mono.font", opentype, "Mono.font.otf"},
        {"design/fonts/Mono.ttf", opentype, "Mono.otf"},
        {"design/fonts/Mono.OTF", opentype, "Mono.OTF"},
        {"design/fonts/Set.otf", set, "Set.ttc"},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::remove_all(mine_);
        serve(c.bytes);
        const Json held = arrive_from(c.from);
        const Json done = arrive_from(c.from, signed_off(held, "kind-" + std::to_string(n++)));
        EXPECT_EQ(done["where"], "~/Library/Fonts/" + c.installed) << c.from;
        EXPECT_EQ(test_support::read_file(mine_ / c.installed), c.bytes) << c.from;
        // What is installed is what the fonts folder lists, and so what can be removed.
        const auto listed = installed_in({{mine_, kYours}});
        ASSERT_EQ(listed.size(), 1u) << c.from;
        EXPECT_EQ(listed.front().file, mine_ / c.installed) << c.from;
    }
}

TEST_F(FontInstall, InstallingOverAFileOfTheSameNameMovesItToTheTrash) {
    const fs::path old = font(mine_, "Mono.ttf", "Mono", "Old");
    const std::string before = test_support::read_file(old);
    serve(mono());
    const Json held = arrive_from("design/fonts/Mono.ttf");
    EXPECT_EQ(card_of(held)["replaces"], "the Mono.ttf already in your fonts, to the Trash");

    EXPECT_EQ(
        arrive_from("design/fonts/Mono.ttf", signed_off(held, "install-over"))["receipt"],
        "Installed Mono Bold at ~/Library/Fonts/Mono.ttf, the file that was there moved to the Trash. Apps "
        "already open see it after they are reopened.");
    EXPECT_EQ(test_support::read_file(old), mono());
    EXPECT_EQ(trash_->taken, std::vector<fs::path>{old});
    EXPECT_EQ(test_support::read_file(root_ / "Trash" / "Mono.ttf"), before);
}

TEST_F(FontInstall, AFailedWriteOrTrashLeavesTheOldFontWhereItWas) {
    const fs::path old = font(mine_, "Mono.ttf", "Mono", "Old");
    const std::string before = test_support::read_file(old);
    const fs::path landing = mine_ / ".Mono.ttf.wenlox-landing";
    serve(mono());
    const Json held = arrive_from("design/fonts/Mono.ttf");

    fs::create_directory(landing);
    EXPECT_EQ(arrive_from("design/fonts/Mono.ttf", signed_off(held, "install-landing-taken")),
              acts::fail(framed("never",
                                "Nothing was installed: ~/Library/Fonts/Mono.ttf could not be written "
                                "(Is a directory).")));
    EXPECT_TRUE(fs::is_directory(landing));
    fs::remove(landing);

    trash_->refuses[old] = "The Trash is full.";
    EXPECT_EQ(arrive_from("design/fonts/Mono.ttf", signed_off(held, "install-trash-refused")),
              acts::fail(framed("never",
                                "Nothing was installed: ~/Library/Fonts/Mono.ttf could not be written "
                                "(The Trash is full.).")));
    EXPECT_FALSE(fs::exists(landing));

    EXPECT_EQ(test_support::read_file(old), before);
    EXPECT_TRUE(trash_->taken.empty());
}

}  // namespace
}  // namespace computer::fonts
