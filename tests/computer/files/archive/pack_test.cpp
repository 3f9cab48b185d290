#include "computer/files/archive/pack.hpp"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "computer/files/archive/home.hpp"
#include "computer/files/archive/unpack.hpp"

namespace archive_test {
namespace {

using namespace std::chrono_literals;
using base::Json;
using computer::files::archive::copy;
using computer::files::archive::pack_to;
using test_support::read_file;
using test_support::write_file;

std::string outcome(const std::expected<Json, std::string>& got) {
    return got ? (*got)["receipt"].get<std::string>() : got.error();
}

void set_time(const fs::path& path, std::time_t seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

std::string run(const char* program, std::vector<std::string> args) {
    const auto ran = base::proc::run({.program = program, .args = std::move(args), .limit = 60s});
    EXPECT_TRUE(ran.ok()) << program << ": " << ran.why << ran.err;
    return ran.out;
}

// The value zipinfo -v gives for `label` in the block of the entry `name`.
std::string shown(const std::string& report, const std::string& name, const std::string& label) {
    const std::size_t block = report.find("\n  " + name + "\n");
    if (block == std::string::npos) return "no entry " + name;
    const std::size_t line = report.find("  " + label, block);
    if (line == std::string::npos) return "no " + label;
    const std::size_t colon = report.find(':', line + label.size());
    const std::size_t value = report.find_first_not_of(' ', colon + 1);
    return report.substr(value, report.find('\n', value) - value);
}

// The general-purpose flags the central directory records for the entry named `name`.
std::uint16_t flags_of(const std::string& zip, const std::string& name) {
    const std::size_t at = zip.rfind(name);
    if (at == std::string::npos || at < 46) return 0xFFFF;
    const auto* header = reinterpret_cast<const unsigned char*>(zip.data() + at - 46);
    return static_cast<std::uint16_t>(header[8] | header[9] << 8);
}

class Packing : public ArchiveHome {
protected:
    Packing() {
        const fs::path trip = at("Documents/Trip");
        fs::create_directories(trip / "b");
        fs::create_directories(trip / ".git");
        fs::create_directories(trip / "__MACOSX");
        write_file(trip / "c.txt", "c");
        write_file(trip / "a.txt", "#!/bin/sh\n");
        write_file(trip / "b/caf\u00e9.txt", std::string(5000, 'x'));
        write_file(trip / ".DS_Store", "x");
        write_file(trip / ".git/config", "x");
        write_file(trip / "__MACOSX/._a.txt", "x");
        fs::create_symlink("a.txt", trip / "link.txt");
        ::mkfifo((trip / "pipe").c_str(), 0600);
        fs::permissions(trip / "a.txt", fs::perms(0755));
        fs::permissions(trip / "c.txt", fs::perms(0640));
        set_time(trip / "a.txt", 1714573807);           // 2024-05-01 14:30:07 UTC
        set_time(trip / "b/caf\u00e9.txt", 157766400);  // 1975-01-01
    }
};

TEST_F(Packing, PacksAFolderBreadthFirstInByteOrder) {
    const auto packed = pack_to(granted_, "~/Documents/Trip", "~/Desktop/Trip.zip");
    ASSERT_TRUE(packed.has_value()) << packed.error();
    EXPECT_EQ(*packed, Json::parse(R"({"success": true,
        "receipt": "Packed Trip into ~/Desktop/Trip.zip (3 files). What was packed is as it was.",
        "record": {"act": "copied", "subject": "Trip.zip", "changed": true}})"));
    const std::string archive = at("Desktop/Trip.zip").string();
    EXPECT_EQ(run("/usr/bin/zipinfo", {"-1", archive}),
              "Trip/\nTrip/a.txt\nTrip/b/\nTrip/c.txt\nTrip/b/caf\u00e9.txt\n");
    run("/usr/bin/unzip", {"-tq", archive});
}

TEST_F(Packing, EntriesCarryUtcTimesDeflateUnixModesAndUtf8Names) {
    ASSERT_TRUE(pack_to(granted_, "~/Documents/Trip", "~/Desktop/Trip.zip").has_value());
    const std::string archive = at("Desktop/Trip.zip").string();
    const std::string report = run("/usr/bin/zipinfo", {"-v", archive});
    const std::string date = "file last modified on (DOS date/time)";
    const std::string method = "compression method";
    struct Case {
        std::string name, label, value;
    };
    const Case cases[] = {
        {"Trip/a.txt", date, "2024 May 1 14:30:06"},
        {"Trip/a.txt", method, "deflated"},
        {"Trip/a.txt", "Unix file attributes (100755 octal)", "-rwxr-xr-x"},
        {"Trip/c.txt", "Unix file attributes (100640 octal)", "-rw-r-----"},
        {"Trip/b/caf\u00e9.txt", date, "1980 Jan 1 00:00:00"},
        {"Trip/b/caf\u00e9.txt", method, "deflated"},
        {"Trip/b/", method, "none (stored)"},
        {"Trip/b/", "Unix file attributes (040755 octal)", "drwxr-xr-x"},
        {"Trip/b/", "file system or operating system of origin", "Unix"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(report, c.name, c.label), c.value) << c.name << ": " << c.label;
    const std::string bytes = read_file(archive);
    EXPECT_EQ(flags_of(bytes, "Trip/b/caf\u00e9.txt") & 0x0800, 0x0800);
    EXPECT_EQ(flags_of(bytes, "Trip/a.txt") & 0x0800, 0);
}

TEST_F(Packing, WhatIsPackedUnpacksAsItWas) {
    ASSERT_TRUE(pack_to(granted_, "~/Documents/Trip", "~/Desktop/Trip.zip").has_value());
    const auto unpacked = copy(granted_, "~/Desktop/Trip.zip", "~/Documents/Back");
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
    const fs::path back = at("Documents/Back/Trip");
    EXPECT_TRUE(read_file(back / "b/caf\u00e9.txt") == std::string(5000, 'x'));
    EXPECT_EQ(read_file(back / "a.txt"), "#!/bin/sh\n");
    EXPECT_EQ(fs::status(back / "a.txt").permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(back / ".DS_Store"));
    EXPECT_FALSE(fs::exists(back / "link.txt"));
}

TEST_F(Packing, AFolderSwappedForALinkOnceGatheredLeadsTheWriterNowhereOutside) {
    const fs::path elsewhere = home_.parent_path() / "elsewhere";
    write_file(elsewhere / "caf\u00e9.txt", "outside words");
    // Between the walk that gathered b's file and the writer opening it, b becomes a link to a folder outside
    // holding a file of the same name.
    const fs::path b = at("Documents/Trip/b");
    base::Replaced swap{computer::files::archive::gathered, [&](const fs::path&) {
                            fs::rename(b, home_.parent_path() / "b as it was");
                            fs::create_symlink(elsewhere, b);
                        }};
    const auto packed = pack_to(granted_, "~/Documents/Trip", "~/Desktop/Trip.zip");
    ASSERT_TRUE(fs::is_symlink(b)) << "b was never swapped";
    const fs::path archive = at("Desktop/Trip.zip");
    const std::string contents = fs::exists(archive) ? run("/usr/bin/unzip", {"-p", archive.string()}) : "";
    EXPECT_EQ(contents.find("outside words"), std::string::npos) << "a file outside was packed";
    EXPECT_EQ(outcome(packed), "Nothing was packed: could not read Trip/b/caf\u00e9.txt: Not a directory");
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(Packing, RefusesWhatItMustNotMake) {
    write_file(at("Desktop/taken.zip"), "as it was");
    write_file(at("Documents/notes.txt"), "notes");
    write_file(at("Documents/huge.bin"), "");
    fs::resize_file(at("Documents/huge.bin"), computer::files::archive::kMostBytes + 1);
    struct Case {
        std::string from, to, outcome;
    };
    const Case cases[] = {
        {"~/Documents", "~/Documents/backup.zip",
         "Nothing was packed: an archive is not made inside what it packs."},
        {"~/Documents/Trip", "~/Documents/Trip/x/backup.zip",
         "Nothing was packed: an archive is not made inside what it packs."},
        {"~/Documents/Trip", "~/Desktop/taken.zip",
         "~/Desktop/taken.zip already exists \u2014 nothing was packed. Give the archive another name."},
        {"~/Documents/huge.bin", "~/Desktop/huge.zip",
         "Nothing was packed: huge.bin is larger than the 2048.0 MB wenlox packs at once."},
        {"~/Documents/notes.txt", "~/Desktop/new/notes.ZIP",
         "Packed notes.txt into ~/Desktop/new/notes.ZIP (1 files). What was packed is as it was."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(pack_to(granted_, c.from, c.to)), c.outcome) << c.from << " to " << c.to;
    EXPECT_EQ(read_file(at("Desktop/taken.zip")), "as it was");
    EXPECT_FALSE(fs::exists(at("Desktop/huge.zip")));
    EXPECT_EQ(run("/usr/bin/zipinfo", {"-1", at("Desktop/new/notes.ZIP").string()}), "notes.txt\n");
}

TEST_F(Packing, PacksTenThousandItemsAndRefusesOneMore) {
    const fs::path many = at("Documents/Many");
    fs::create_directories(many);
    // The folder itself is the first of the items.
    for (int i = 1; i < 10'000; ++i)
        write_file(many / ("f" + std::to_string(i)), "");
    EXPECT_EQ(outcome(pack_to(granted_, "~/Documents/Many", "~/Desktop/Many.zip")),
              "Packed Many into ~/Desktop/Many.zip (9999 files). What was packed is as it was.");
    write_file(many / "one-more", "");
    EXPECT_EQ(
        outcome(pack_to(granted_, "~/Documents/Many", "~/Desktop/More.zip")),
        "Nothing was packed: Many holds more than 10000 files or 2048.0 MB, more than wenlox packs at once.");
    EXPECT_FALSE(fs::exists(at("Desktop/More.zip")));
}

}  // namespace
}  // namespace archive_test
