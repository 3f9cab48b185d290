#include "computer/printers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "mac/temporary.hpp"
#include "support/chain.hpp"
#include "support/fake_media.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::printers {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::Answer;
using namespace std::chrono_literals;

// lpstat's reports as the printing system writes them in the C locale.
constexpr std::string_view kOfficeLaser =
    "printer Office_Laser is idle.  enabled since Mon Dec 14 17:01:02 2026\n"
    "\tForm mounted:\n\tDescription: Office Laser\n\tLocation: 2nd floor\n";
constexpr std::string_view kStoppedLaser =
    "printer Office_Laser disabled since Mon Dec 14 17:01:02 2026 -\n\tPaused\n\tDescription: Office Laser\n";
constexpr std::string_view kLobby = "printer Lobby now printing Lobby-7.  enabled since Mon Dec 14 2026\n";
constexpr std::string_view kLaserDefault = "system default destination: Office_Laser\n";
constexpr std::string_view kRequested = "request id is Office_Laser-42 (1 file(s))\n";

// The member's home, granted, with a private temporary folder; lpstat and lp played by the stand-in, which
// records the environment of its last call, and the Mac's picture tool by a fake.
class Printing : public testing::Test, protected test_support::GrantedHome {
protected:
    Printing() : GrantedHome({""}) {
        fs::create_directories(temp_);
        fs::permissions(temp_, fs::perms::owner_all);
    }
    ~Printing() override {
        // No print leaves a temporary copy behind, whatever became of it.
        EXPECT_EQ(test_support::names_in(temp_), std::vector<std::string>{});
    }

    fs::path file(std::string_view name, std::string_view bytes = "%PDF-1.4 one page") {
        return test_support::write_file(home_ / name, bytes);
    }
    // The printing system's answers: lp (told by its "-n") before lpstat's four reports.
    void cups(std::string_view printers, std::string_view accepting = "", std::string_view defaults = "",
              std::string_view jobs = "", Answer lp = {.out = std::string(kRequested)},
              std::vector<Answer> before = {}) {
        lp.when = {"-n"};
        std::vector<Answer> answers = std::move(before);
        answers.push_back(std::move(lp));
        answers.push_back({.when = {"-p"}, .out = std::string(printers)});
        answers.push_back({.when = {"-a"}, .out = std::string(accepting)});
        answers.push_back({.when = {"-d"}, .out = std::string(defaults)});
        answers.push_back({.when = {"-o"}, .out = std::string(jobs)});
        tools_.answer(answers);
        tools_.forget_calls();
    }
    Json print(Json arguments, const Limits& limits = {}) {
        Mac mac{limits.lp};
        return perform_print(computer_, {{"name", kPrinterPrint}, {"arguments", std::move(arguments)}}, mac,
                             limits);
    }
    Json read(Json arguments = Json::object(), const Limits& limits = {}) {
        return perform_read(computer_, {{"name", kPrinterRead}, {"arguments", std::move(arguments)}}, limits);
    }
    // Whether the last program started was given the variable, written NAME=value.
    bool given(std::string_view variable) const {
        const auto environment = test_support::split_at_nul(test_support::read_file(env_file_));
        return std::ranges::find(environment, variable) != environment.end();
    }
    static std::vector<std::vector<std::string>> lpstat_reports() { return {{"-l", "-p"}, {"-a"}, {"-d"}}; }

    const fs::path temp_ = root_ / "tmp";
    const fs::path env_file_ = root_ / "env";
    test_support::ScopedEnv env_{"STAND_IN_ENV", env_file_.string()};
    // The program's own locale, which the printing programs must not be given.
    test_support::ScopedEnv locale_{"LC_ALL", "de_DE.UTF-8"};
    test_support::ScopedEnv language_{"LANG", "de_DE.UTF-8"};
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = temp_.string(), .shared = root_, .uid = ::geteuid()})};
    test_support::StandIn tools_{{"lpstat", "lp"}};
    test_support::Faked<::mac::Pictures, test_support::FakePictures> pictures_;
};

// The Mac names its own places and its printing; this build names a Linux desktop's Settings and CUPS, and
// the tests below read its words.
TEST(PrinterWords, TheMacsWordsStandBesideThisComputers) {
    const struct {
        base::Worded kept;
        base::Worded expected;
    } cases[] = {
        {kMacs, {"this Mac", "this computer"}},
        {kThisMacs, {"This Mac", "This computer"}},
        {kPrinterSettings,
         {"System Settings \u2192 Printers & Scanners",
          "the desktop's printer settings (or CUPS's own page, http://localhost:631)"}},
        {kNotTakingJobsWorded,
         {"Nothing was printed: {} is not taking jobs now. The member sees why in System Settings \u2192 "
          "Printers & Scanners \u2014 say so in one line.",
          "Nothing was printed: {} is not taking jobs now. The member sees why in the desktop's printer "
          "settings (or CUPS's own page, http://localhost:631) \u2014 say so in one line."}},
        {kNotAskedWorded,
         {"Nothing was printed: macOS's printing could not be asked ({}).",
          "Nothing was printed: this computer's printing (CUPS) could not be asked ({})."}},
        {kPrintingSaidWorded,
         {"Nothing was printed: macOS's printing said \u201c{}\u201d.",
          "Nothing was printed: this computer's printing (CUPS) said \u201c{}\u201d."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, c.expected) << c.expected.on_mac;
}

TEST_F(Printing, SendsAPdfAsItIsThroughLpInTheCLocale) {
    const fs::path pdf = file("a.pdf");
    const Json before = acts::file_state(pdf);
    cups(kOfficeLaser, "", kLaserDefault);

    const Json answer = print({{"path", "~/a.pdf"}});
    EXPECT_EQ(
        base::json::compact(answer).value(),
        R"({"success":true,"receipt":"Sent one copy of a.pdf to Office Laser (job Office_Laser-42). It has )"
        R"(left this computer: the printer has it now.","record":{"act":"printed","subject":"a.pdf",)"
        R"("changed":false,"left":true},"printer":"Office Laser","job":"Office_Laser-42",)"
        R"("witness":[{"path":"~/a.pdf","before":)" +
            base::json::compact(before).value() + R"(,"after":null}]})");

    // lp is handed a copy of the file made from what the guard held, which goes once lp has ended.
    auto calls = tools_.calls();
    ASSERT_EQ(calls.size(), 4u);
    const fs::path copy = calls.back().back();
    EXPECT_EQ(copy.parent_path(), temp_);
    EXPECT_TRUE(copy.filename().string().starts_with("wenlox-print-"));
    EXPECT_TRUE(copy.filename().string().ends_with(".pdf"));
    calls.back().back() = pdf.string();
    auto expected = lpstat_reports();
    expected.push_back({"-d", "Office_Laser", "-n", "1", "-t", "a.pdf", "--", pdf.string()});
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(given("LC_ALL=C"));
    EXPECT_TRUE(given("LANG=C"));
    EXPECT_EQ(test_support::read_file(pdf), "%PDF-1.4 one page");
}

TEST_F(Printing, APrinterIsNamedOrTheDefaultIsUsed) {
    file("a.pdf");
    const struct {
        std::string printer;
        std::string defaults;
        std::string queue;
        std::string name;
    } cases[] = {
        {"", kLaserDefault.data(), "Office_Laser", "Office Laser"},
        {" lobby ", kLaserDefault.data(), "Lobby", "Lobby"},
        {"office laser", "", "Office_Laser", "Office Laser"},
    };
    for (const auto& c : cases) {
        cups(std::string(kOfficeLaser) + std::string(kLobby), "", c.defaults);
        const Json answer = print({{"path", "~/a.pdf"}, {"printer", c.printer}});
        EXPECT_EQ(answer["printer"], c.name) << c.printer;
        EXPECT_EQ(tools_.calls().back()[1], c.queue) << c.printer;
    }
}

TEST_F(Printing, APictureTheSystemDoesNotTakeGoesAsATemporaryJpeg) {
    const fs::path heic = file("a.HEIC", "heic");
    for (const bool lp_fails : {false, true}) {
        cups(kOfficeLaser, "", kLaserDefault, "",
             lp_fails ? Answer{.exit = 1, .err = "lp: lp: Unsupported document-format \n"} : Answer{});
        const Json answer = print({{"path", "~/a.HEIC"}});
        const auto calls = tools_.calls();
        ASSERT_EQ(calls.size(), 4u);
        // Converted whole, at its own size, from a copy made from what the guard held.
        ASSERT_EQ(pictures_->asked.size(), 1u);
        EXPECT_EQ(fs::path{pictures_->asked[0].file}.parent_path(), temp_);
        EXPECT_TRUE(fs::path{pictures_->asked[0].file}.string().ends_with(".heic"));
        EXPECT_EQ(pictures_->asked[0].scaling.longest, 0u);
        pictures_->asked.clear();
        const fs::path jpeg = calls[3].back();
        EXPECT_EQ(jpeg.parent_path(), temp_);
        EXPECT_TRUE(jpeg.filename().string().starts_with("wenlox-print-"));
        EXPECT_TRUE(jpeg.filename().string().ends_with(".jpg"));
        EXPECT_EQ(jpeg.filename().string().size(), std::string_view{"wenlox-print-.jpg"}.size() + 36);
        EXPECT_EQ(calls[3][5], "a.HEIC");
        EXPECT_FALSE(fs::exists(jpeg));
        if (lp_fails) {
            EXPECT_EQ(answer["receipt"],
                      "Nothing was printed: this computer's printing (CUPS) said \u201cUnsupported "
                      "document-format\u201d.");
            EXPECT_EQ(answer["success"], false);
        } else {
            EXPECT_EQ(answer["receipt"],
                      "Sent one copy of a.HEIC to Office Laser. It has left this computer: the printer has "
                      "it now.");
            EXPECT_EQ(answer["job"], "");
        }
    }
}

TEST_F(Printing, APictureThatCannotBeConvertedIsNotPrinted) {
    file("b.webp", "webp");
    const std::string refusal = "Nothing was printed: b.webp could not be read as a picture.";
    using ::mac::Unread;
    for (const Unread why : {Unread::not_a_picture, Unread::too_large, Unread::broken}) {
        pictures_->jpeg_answer = std::unexpected(::mac::PictureFailure{.why = why});
        cups(kOfficeLaser, "", kLaserDefault);
        EXPECT_EQ(print({{"path", "~/b.webp"}}), acts::fail(refusal));
        EXPECT_EQ(tools_.calls().size(), 3u);  // lp never ran
    }
}

TEST_F(Printing, ADocumentGoesAsThePdfItsAppDraws) {
    file("Plan.docx", "PK docx");
    // Without LibreOffice no app draws documents here: the export's refusal, in a print's words.
    {
        base::tools::Pointed no_soffice{"soffice", ""};
        cups(kOfficeLaser, "", kLaserDefault);
        EXPECT_EQ(print({{"path", "~/Plan.docx"}}),
                  acts::fail(acts::why("no_means",
                                       "Nothing was printed: no app on this computer draws Plan.docx.")));
    }

    fs::path drawn;
    base::Replaced fake{exported,
                        [&](Computer&, const acts::Handed& document,
                            std::string_view name) -> std::expected<see::Exported, std::string> {
                            EXPECT_EQ(document.path(), home_ / "Plan.docx");
                            EXPECT_NE(document.held(), nullptr);
                            EXPECT_EQ(name, "Plan.docx");
                            drawn = test_support::write_file(temp_ / "wenlox-see-1.pdf", "%PDF drawn");
                            return see::Exported{drawn, "Pages"};
                        }};
    const Json answer = print({{"path", "~/Plan.docx"}});
    EXPECT_EQ(answer["receipt"],
              "Sent one copy of Plan.docx to Office Laser, as Pages draws it (job Office_Laser-42). It has "
              "left this "
              "computer: the printer has it now.");
    EXPECT_EQ(tools_.calls().back(), (std::vector<std::string>{"-d", "Office_Laser", "-n", "1", "-t",
                                                               "Plan.docx", "--", drawn.string()}));
    EXPECT_FALSE(fs::exists(drawn));

    base::Replaced refused{
        exported,
        [](Computer&, const acts::Handed&, std::string_view) -> std::expected<see::Exported, std::string> {
            return std::unexpected(
                acts::why("no_means",
                          "Nothing was seen: Pages is not set up on this computer, so it cannot "
                          "draw Plan.docx. Nothing was seen twice."));
        }};
    EXPECT_EQ(print({{"path", "~/Plan.docx"}}),
              acts::fail(acts::why("no_means",
                                   "Nothing was printed: Pages is not set up on this computer, so it "
                                   "cannot draw Plan.docx. Nothing was seen twice.")));
}

TEST_F(Printing, AStoppedPrinterTakesTheJobAndSaysItWaits) {
    file("a.pdf");
    cups(kStoppedLaser, "", kLaserDefault);
    EXPECT_EQ(print({{"path", "~/a.pdf"}})["receipt"],
              "Sent one copy of a.pdf to Office Laser (job Office_Laser-42). It has left this computer: the "
              "printer has it now. It is stopped, so it waits there until the member starts it.");
}

TEST_F(Printing, BadInputPrintsNothingAndReadsNoPrinter) {
    file("notes.txt", "words");
    file("Docs.zip", "PK");
    file("a.pdf");
    fs::create_directories(home_ / "Folder");
    file(".hidden.pdf");
    // A named pipe would keep the printing system waiting: it is refused before any printer is read.
    ASSERT_EQ(::mkfifo((home_ / "pipe.pdf").c_str(), 0600), 0);
    const fs::path outside = test_support::write_file(root_ / "elsewhere.pdf", "%PDF");
    const struct {
        std::string path;
        std::string receipt;
        std::optional<std::string> reason;
    } cases[] = {
        {"~/notes.txt",
         "Nothing was printed: notes.txt is not a kind a printer takes from here \u2014 a PDF, a picture, or "
         "a "
         "document its program draws (Word, Excel, PowerPoint, Pages, Numbers or Keynote) prints. Say so in "
         "one "
         "line.",
         "no_means"},
        {"~/Docs.zip",
         "Nothing was printed: Docs.zip is not a kind a printer takes from here \u2014 a PDF, a picture, or "
         "a "
         "document its program draws (Word, Excel, PowerPoint, Pages, Numbers or Keynote) prints. Say so in "
         "one "
         "line.",
         "no_means"},
        {" Reports/a.pdf ",
         "Nothing was printed: Reports/a.pdf is not a file on this computer. A workspace file is printed "
         "from "
         "their computer: copy it to their computer first, then Copy that file to printer:.",
         "no_means"},
        {"~/Folder", "Nothing was printed: Folder is a folder \u2014 Copy each file in it to printer:.",
         std::nullopt},
        {"~/pipe.pdf",
         "Nothing was printed: pipe.pdf is not a kind a printer takes from here \u2014 a PDF, a picture, or "
         "a document its program draws (Word, Excel, PowerPoint, Pages, Numbers or Keynote) prints. Say so in "
         "one line.",
         "no_means"},
        {"~/.hidden.pdf",
         "Nothing was printed: ~/.hidden.pdf is a hidden file or folder, which the agent never uses.",
         "never"},
        {outside.string(),
         fmt::format(
             "Nothing was printed: {} is outside the folders they granted you (~/). Ask them to add it in "
             "wenlox's Settings (This computer).",
             outside.string()),
         "not_granted"},
        {"~/gone.pdf", "Nothing was printed: ~/gone.pdf does not exist.", std::nullopt},
        {"",
         "Nothing was printed: No path given \u2014 write it from their home, like "
         "~/Documents/Clients/notes.txt.",
         std::nullopt},
    };
    cups(kOfficeLaser, "", kLaserDefault);
    for (const auto& c : cases) {
        const Json answer = print({{"path", c.path}});
        EXPECT_EQ(answer["receipt"], c.receipt) << c.path;
        EXPECT_EQ(answer["record"].contains("reason")
                      ? std::optional{answer["record"]["reason"].get<std::string>()}
                      : std::nullopt,
                  c.reason)
            << c.path;
    }
    EXPECT_EQ(tools_.calls(), std::vector<std::vector<std::string>>{});
}

TEST_F(Printing, ThePrinterMustBeThereAndTakeJobs) {
    file("a.pdf");
    const std::string two = std::string(kOfficeLaser) + std::string(kLobby);
    const struct {
        std::string name;
        std::string printers;
        std::string accepting;
        std::string defaults;
        std::string printer;
        Json expected;
    } cases[] = {
        {"no printer", "", "", "", "",
         acts::fail(
             acts::why("no_means",
                       "Nothing was printed: this computer has no printer added. The member adds one in "
                       "the desktop's printer settings (or CUPS's own page, http://localhost:631) \u2014 say "
                       "so in one line."))},
        {"an unknown printer", two, "", kLaserDefault.data(), "Upstairs",
         acts::fail("Nothing was printed: there is no printer called Upstairs on this computer. Its "
                    "printers: Office "
                    "Laser (the default), Lobby.")},
        {"no default", two, "", "no system default destination\n", "",
         acts::fail("Nothing was printed: this computer has no default printer. Name one, as printer:Name "
                    "\u2014 its printers are Office Laser, Lobby.")},
        {"not accepting", two, "Office_Laser not accepting requests since Mon -\n", kLaserDefault.data(), "",
         acts::fail("Nothing was printed: Office Laser is not taking jobs now. The member sees why in "
                    "the desktop's printer settings (or CUPS's own page, http://localhost:631) \u2014 say "
                    "so in one line.")},
    };
    for (const auto& c : cases) {
        cups(c.printers, c.accepting, c.defaults);
        EXPECT_EQ(print({{"path", "~/a.pdf"}, {"printer", c.printer}}), c.expected) << c.name;
        EXPECT_EQ(tools_.calls(), lpstat_reports()) << c.name;
    }
}

TEST_F(Printing, LpThatFailsOrCannotBeAskedSaysWhy) {
    file("a.pdf");
    const struct {
        std::string name;
        Answer lp;
        Limits limits;  // a short one only where lp never ends: a loaded machine may take longer to start it
        std::string receipt;
    } cases[] = {
        {"refuses",
         {.exit = 1, .err = "  lp:lp: The printer or class does not exist.\n"},
         {},
         "Nothing was printed: this computer's printing (CUPS) said \u201cThe printer or class does not "
         "exist.\u201d."},
        {"runs past its time",
         {.hang = true},
         {.lp = 200ms},
         "Nothing was printed: this computer's printing (CUPS) could not be asked (it did not answer in "
         "time)."},
    };
    for (const auto& c : cases) {
        cups(kOfficeLaser, "", kLaserDefault, "", c.lp);
        EXPECT_EQ(print({{"path", "~/a.pdf"}}, c.limits), acts::fail(c.receipt)) << c.name;
    }
    base::tools::Pointed no_lp{"lp", ""};
    EXPECT_EQ(print({{"path", "~/a.pdf"}}), acts::fail("Nothing was printed: this computer's printing (CUPS) "
                                                       "could not be asked (this computer does not have the "
                                                       "program)."));
    EXPECT_TRUE(test_support::running_children(::getpid()).empty());
}

TEST_F(Printing, ReadsOnePrinterWithTheJobsWaitingOnIt) {
    const std::string two = std::string(kOfficeLaser) + std::string(kLobby);
    const struct {
        std::string printer;
        std::string printers;
        std::string accepting;
        std::string jobs;
        std::string receipt;
    } cases[] = {
        {"Office Laser", two, "", "Office_Laser-1 member 1024 Mon\nOffice_Laser-2 member 2048 Mon\n\n",
         "Office Laser is idle \u2014 the default printer. 2 jobs are waiting on it."},
        {"lobby", two, "", "", "Lobby is printing. Nothing is waiting on it."},
        {"office_laser", std::string(kStoppedLaser), "", "Office_Laser-3 member 1 Mon\n",
         "Office Laser is stopped, and keeps what it is sent until it is started \u2014 the default printer. "
         "1 job "
         "is waiting on it."},
        {"office_laser", std::string(kStoppedLaser), "Office_Laser not accepting requests since Mon -\n", "",
         "Office Laser is not taking jobs \u2014 the default printer. Nothing is waiting on it."},
    };
    for (const auto& c : cases) {
        cups(c.printers, c.accepting, kLaserDefault, c.jobs);
        const Json answer = read({{"printer", c.printer}});
        EXPECT_EQ(answer["receipt"], c.receipt) << c.printer;
        EXPECT_EQ(answer["success"], true);
        EXPECT_EQ(answer["record"],
                  acts::record("read", answer["printer"]["name"].get<std::string>(), false));
        EXPECT_EQ(tools_.calls().back(), (std::vector<std::string>{"-o", answer["printer"]["queue"]}));
        EXPECT_TRUE(given("LC_ALL=C") && given("LANG=C"));
    }
    cups(two, "", kLaserDefault, "Office_Laser-1 member 1024 Mon\nOffice_Laser-2 member 2048 Mon\n");
    EXPECT_EQ(
        base::json::compact(read({{"printer", "Office Laser"}})).value(),
        R"({"success":true,"receipt":"Office Laser is idle — the default printer. 2 jobs are waiting on it.",)"
        R"("record":{"act":"read","subject":"Office Laser","changed":false},"printer":{"name":"Office Laser",)"
        R"("queue":"Office_Laser","default":true,"state":"idle","accepting":true,"location":"2nd floor"},)"
        R"("jobs":["Office_Laser-1","Office_Laser-2"]})");

    EXPECT_EQ(
        read({{"printer", "Upstairs"}}),
        acts::fail(
            "There is no printer called Upstairs on this computer. Its printers: Office Laser (the default), "
            "Lobby."));
    cups("");
    EXPECT_EQ(read({{"printer", "Upstairs"}}),
              acts::fail("There is no printer called Upstairs: this computer has no printer added."));
}

TEST_F(Printing, ListsThePrinters) {
    const struct {
        std::string printers;
        std::string receipt;
        std::size_t listed;
    } cases[] = {
        {std::string(kOfficeLaser), "1 printer on this computer: Office Laser (the default).", 1},
        {std::string(kOfficeLaser) + std::string(kLobby) + "printer Spare is idle.\n",
         "3 printers on this computer: Office Laser (the default), Lobby, Spare.", 3},
        {"", "This computer has no printer added; the member adds one in the desktop's printer settings (or CUPS's own page, http://localhost:631).", 0},
    };
    for (const auto& c : cases) {
        cups(c.printers, "", kLaserDefault);
        const Json answer = read({{"printer", "  "}});
        EXPECT_EQ(answer["receipt"], c.receipt);
        EXPECT_EQ(answer["success"], true);
        EXPECT_EQ(answer["record"], acts::record("looked", "the printers on this computer", false));
        EXPECT_EQ(answer["printers"].size(), c.listed);
        EXPECT_EQ(tools_.calls(), lpstat_reports());
    }
    cups("");
    EXPECT_EQ(
        base::json::compact(read()).value(),
        R"({"success":true,"receipt":"This computer has no printer added; the member adds one in the )"
        R"(desktop's printer settings (or CUPS's own page, http://localhost:631).","record":{"act":"looked",)"
        R"("subject":"the printers on this computer",)"
        R"("changed":false},"printers":[]})");
}

TEST_F(Printing, AnLpstatThatNeverEndsReadsAsNoPrinter) {
    file("a.pdf");
    tools_.answer({{.when = {"-"}, .hang = true}});
    // Long enough for the stand-in to start and log its call however busy the machine, before it is cut off.
    const Limits limits{.lpstat = 2s};
    EXPECT_EQ(read(Json::object(), limits)["receipt"],
              "This computer has no printer added; the member adds one in the desktop's printer settings (or CUPS's own page, http://localhost:631).");
    EXPECT_EQ(print({{"path", "~/a.pdf"}}, limits)["record"]["reason"], "no_means");
    EXPECT_EQ(tools_.calls().size(), 6u);
    EXPECT_TRUE(test_support::running_children(::getpid()).empty());
}

TEST_F(Printing, SwitchedOffOrAnotherActDoesNothing) {
    file("a.pdf");
    EXPECT_EQ(agent::perform(computer_, {{"name", "PrinterScan"}, {"arguments", Json::object()}}),
              acts::fail("PrinterScan is not an act this computer performs."));
    computer_.update([](Config& config) { config.enabled = false; });
    for (const Json& answer : {print({{"path", "~/a.pdf"}}), read({{"path", "~/a.pdf"}})})
        EXPECT_EQ(answer,
                  acts::fail(acts::why("off",
                                       "The member has switched This computer off in the wenlox app, so "
                                       "nothing was done.")));
    EXPECT_EQ(tools_.calls(), std::vector<std::vector<std::string>>{});
}

TEST_F(Printing, TheChainOfActModulesPrintsAndStampsTheWitness) {
    const fs::path pdf = file("a.pdf");
    test_support::Chain chain{root_ / "chain"};
    chain.computer().update([&](Config& config) {
        config.enabled = true;
        config.folders = {home_.string()};
        config.machine = "m-1";
    });
    cups(kOfficeLaser, "", kLaserDefault);
    const Json answer = chain.answered({{"name", "PrinterPrint"}, {"arguments", {{"path", "~/a.pdf"}}}});
    EXPECT_EQ(answer["job"], "Office_Laser-42");
    EXPECT_EQ(answer["witness"],
              Json({{"machine", "m-1"},
                    {"files", Json::array({acts::seen(pdf, acts::file_state(pdf), nullptr)})}}));
    EXPECT_EQ(chain.answered({{"name", "PrinterRead"}})["receipt"],
              "1 printer on this computer: Office Laser (the default).");

    chain.computer().update([](Config& config) { config.enabled = false; });
    EXPECT_EQ(chain.answered({{"name", "PrinterRead"}})["record"]["reason"], "off");
}

}  // namespace
}  // namespace computer::printers
