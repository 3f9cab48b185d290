#include "computer/printers/report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace computer::printers {
namespace {

Printer laser(std::string_view state = kIdle) {
    return Printer{.queue = "Office_Laser", .name = "Office_Laser", .state = state};
}

TEST(PrinterReport, ReadsThePrintersFromTheThreeReports) {
    const struct {
        std::string name;
        std::string printers;
        std::string accepting;
        std::string defaults;
        std::vector<Printer> expected;
    } cases[] = {
        {"stopped",
         "printer Office_Laser disabled since Mon Dec 14 17:01:02 2026 -\n\tPaused\n",
         "",
         "",
         {laser(kStopped)}},
        {"printing",
         "printer Office_Laser now printing Office_Laser-7.  enabled since Mon 14 Dec\n",
         "",
         "",
         {laser(kPrinting)}},
        {"idle", "printer Office_Laser is idle.  enabled since Mon 14 Dec\n", "", "", {laser()}},
        {"a description and a location",
         "printer Office_Laser is idle.  enabled since …\n\tDescription: Office Laser \n\tLocation:  2nd "
         "floor\n",
         "",
         "",
         {{.queue = "Office_Laser", .name = "Office Laser", .location = "2nd floor"}}},
        {"a description with nothing after it and an empty location",
         "printer Office_Laser is idle.\n\tDescription:   \n\tLocation: \n",
         "",
         "",
         {laser()}},
        {"lines before the first printer and a printer line without a queue",
         "Description: Nowhere\nprinter \nprinter Office_Laser is idle.\n",
         "",
         "",
         {laser()}},
        {"a default with an instance",
         "printer Office_Laser is idle.\nprinter Lobby is idle.\n",
         "",
         "system default destination: Office_Laser/duplex\n",
         {{.queue = "Office_Laser", .name = "Office_Laser", .is_default = true},
          {.queue = "Lobby", .name = "Lobby"}}},
        {"no default line",
         "printer Office_Laser is idle.\n",
         "",
         "no system default destination\n",
         {laser()}},
        {"not accepting, and a printer missing from the accepting report",
         "printer Office_Laser disabled since …\nprinter Lobby is idle.\n",
         "Office_Laser not accepting requests since Mon 14 Dec -\n\tRebuilding\n",
         "",
         {{.queue = "Office_Laser", .name = "Office_Laser", .state = kStopped, .accepting = false},
          {.queue = "Lobby", .name = "Lobby"}}},
        {"carriage returns",
         "printer Office_Laser is idle.\r\n\tDescription: Office Laser\r\n",
         "Office_Laser accepting requests since …\r\n",
         "system default destination: Office_Laser\r\n",
         {{.queue = "Office_Laser", .name = "Office Laser", .is_default = true}}},
        {"nothing", "", "", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.printers, c.accepting, c.defaults), c.expected) << c.name;
}

TEST(PrinterReport, FindsAPrinterByQueueThenNameThenQueueWithUnderscores) {
    const std::vector<Printer> printers = {
        {.queue = "Lobby", .name = "office_laser"},
        {.queue = "Office_Laser", .name = "HP LaserJet 400"},
        {.queue = "Office Laser", .name = "Spare"},
    };
    const struct {
        std::string wanted;
        std::optional<std::string> queue;
    } cases[] = {
        {"office_laser", "Office_Laser"},  // its queue, before the Lobby's name
        {" hp laserjet 400 ", "Office_Laser"},
        {"office laser", "Office Laser"},  // a queue by that very name comes first
        {"spare", "Office Laser"},
        {"LOBBY", "Lobby"},
        {"Upstairs", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = named(printers, c.wanted);
        EXPECT_EQ(found ? std::optional{found->queue} : std::nullopt, c.queue) << c.wanted;
    }
    // With no queue of that name, spaces stand for underscores.
    EXPECT_EQ(named({printers[1]}, "office laser")->queue, "Office_Laser");
    EXPECT_EQ(named({printers[1]}, "Office_Laser")->name, "HP LaserJet 400");
}

TEST(PrinterReport, ListsTheNamesWithTheDefaultMarked) {
    EXPECT_EQ(
        names({{.queue = "A", .name = "Office Laser", .is_default = true}, {.queue = "B", .name = "Lobby"}}),
        "Office Laser (the default), Lobby");
    EXPECT_EQ(names({}), "");
}

TEST(PrinterReport, ARecordHasItsKeysInOrder) {
    const Printer printer{.queue = "Office_Laser",
                          .name = "Office Laser",
                          .location = "2nd floor",
                          .state = kStopped,
                          .accepting = false,
                          .is_default = true};
    EXPECT_EQ(record_of(printer).dump(),
              R"({"name":"Office Laser","queue":"Office_Laser","default":true,"state":"stopped",)"
              R"("accepting":false,"location":"2nd floor"})");
}

TEST(PrinterReport, TheJobIdIsTheWordAfterRequestIdIs) {
    const struct {
        std::string output;
        std::string job;
    } cases[] = {
        {"request id is Office-42 (1 file(s))\n", "Office-42"},
        {"lp: job queued\n", ""},
        {"request id is ", ""},
        {"request id is   \n", ""},
        {"request id is request id is Office-9", ""},
        {"note\nrequest id is Lobby-3\nrequest id is Lobby-4\n", "Lobby-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(job_of(c.output), c.job) << c.output;
}

}  // namespace
}  // namespace computer::printers
