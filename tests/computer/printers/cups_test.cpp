// The printer acts against Debian's own CUPS: a private scheduler for each test, which lpstat and lp reach
// through CUPS_SERVER, with one queue that prints into /dev/null and is stopped so that jobs wait on it.
#include "support/cups.hpp"

#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/printers.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace computer::printers {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kNoPrinter =
    "This computer has no printer added; the member adds one in the desktop's printer settings (or CUPS's own page, http://localhost:631).";

// A member whose home is granted, and the acts as the program performs them.
class CupsMember : test_support::GrantedHome {
public:
    CupsMember() : GrantedHome({""}) {}
    Json print(Json arguments) {
        return perform_print(computer_, {{"name", kPrinterPrint}, {"arguments", std::move(arguments)}});
    }
    Json read(Json arguments) {
        return perform_read(computer_, {{"name", kPrinterRead}, {"arguments", std::move(arguments)}});
    }
    const fs::path& home() const { return home_; }
};

class PrintingThroughCups : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test_support::Scheduler::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        scheduler_ = std::move(*started);
        server_.emplace("CUPS_SERVER", scheduler_->server());
        ASSERT_EQ(scheduler_->admin("lpadmin", {"-p", "Office_Laser", "-D", "Office Laser", "-v",
                                                "file:///dev/null", "-E"}),
                  "");
        ASSERT_EQ(scheduler_->admin("cupsdisable", {"Office_Laser"}), "");
    }

    std::unique_ptr<test_support::Scheduler> scheduler_;
    std::optional<test_support::ScopedEnv> server_;
    CupsMember member_;
};

TEST_F(PrintingThroughCups, ListsTheStoppedQueuePrintsToItAndSeesTheJobWait) {
    const Json listed = member_.read(Json::object());
    EXPECT_EQ(listed["receipt"], "1 printer on this computer: Office Laser.");
    EXPECT_EQ(listed["printers"], Json::array({Json{{"name", "Office Laser"},
                                                    {"queue", "Office_Laser"},
                                                    {"default", false},
                                                    {"state", "stopped"},
                                                    {"accepting", true},
                                                    {"location", ""}}}));

    test_support::write_file(
        member_.home() / "a.pdf",
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]"
        "/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
    const Json printed = member_.print({{"path", "~/a.pdf"}, {"printer", "Office Laser"}});
    ASSERT_EQ(printed["success"], true) << printed.dump();
    const std::string job = printed["job"];
    EXPECT_TRUE(job.starts_with("Office_Laser-")) << job;
    EXPECT_EQ(
        printed["receipt"],
        fmt::format(
            "Sent one copy of a.pdf to Office Laser (job {}). It has left this computer: the printer has it "
            "now. It is stopped, so it waits there until the member starts it.",
            job));

    const Json read = member_.read({{"printer", "office laser"}});
    EXPECT_EQ(
        read["receipt"],
        "Office Laser is stopped, and keeps what it is sent until it is started. 1 job is waiting on it.");
    EXPECT_EQ(read["jobs"], Json::array({job}));
}

TEST(PrintingWithoutCups, NoSchedulerListeningMeansNoPrinter) {
    // The real lpstat asks, and finds nobody there.
    ASSERT_TRUE(fs::exists("/usr/bin/lpstat")) << "scripts/deps installs Debian's cups-client";
    test_support::ScopedEnv server{"CUPS_SERVER", fmt::format("127.0.0.1:{}", test_support::free_port())};
    CupsMember member;
    const Json answer = member.read(Json::object());
    EXPECT_EQ(answer["receipt"], kNoPrinter);
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["printers"], Json::array());
}

}  // namespace
}  // namespace computer::printers
