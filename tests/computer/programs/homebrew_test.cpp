#include "computer/programs/homebrew.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tools.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using computer::programs::brew;
using computer::programs::brew_info;
using computer::programs::brew_lists;
using computer::programs::Ready;
using computer::programs::Staged;
using test_support::ScopedEnv;
using test_support::stand_in;

std::string no_means(std::string_view text) {
    return "\x1fno_means\x1f" + std::string{text};
}

TEST(Homebrew, IsFoundWhereAppleSiliconKeepsItElseWhereAnIntelMacDoes) {
    EXPECT_EQ(brew(), std::nullopt);  // this build has neither
    {
        base::tools::Pointed local{"brew-local", stand_in("brew")};
        EXPECT_EQ(brew(), stand_in("brew"));
        base::tools::Pointed silicon{"brew", stand_in("record-args")};
        EXPECT_EQ(brew(), stand_in("record-args"));
    }
    base::tools::Pointed missing{"brew", stand_in("no-such-brew")};
    EXPECT_EQ(brew(), std::nullopt);
}

TEST(Homebrew, ListsWhatItHasInstalledLineByLine) {
    test_support::TempDir dir;
    ScopedEnv args{"STAND_IN_ARGS", (dir.path() / "args").string()};
    struct Case {
        std::string printed;
        std::string exit;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"wget\r\nnode@20\n\n git \n", "0", {"wget", "node@20", "", " git "}},
        {"last\r", "0", {"last\r"}},
        {"", "0", {}},
        {"wget\n", "1", {}},
    };
    for (const auto& c : cases) {
        ScopedEnv list{"STAND_IN_LIST", c.printed};
        ScopedEnv exit{"STAND_IN_EXIT", c.exit == "0" ? std::nullopt : std::optional{c.exit}};
        EXPECT_EQ(brew_lists(stand_in("brew"), "--cask"), c.names) << c.printed;
    }
    EXPECT_EQ(test_support::split_at_nul(test_support::read_file(dir.path() / "args")),
              (std::vector<std::string>{"list", "--cask", "-1"}));
    EXPECT_EQ(brew_lists(stand_in("no-such-brew"), "--formula"), std::vector<std::string>{});
}

TEST(Homebrew, DescribesAnItemForTheApproval) {
    base::tools::Pointed at{"brew-local", stand_in("brew")};
    const fs::path folder = "/cache/programs/0123";
    struct Case {
        std::string name;
        bool cask;
        std::expected<Ready, std::string> ready;
    };
    auto ready = [&](std::string doc, std::string site, Staged::Brew item) {
        return Ready{.file = folder,
                     .doc = std::move(doc),
                     .from = "Homebrew",
                     .site = std::move(site),
                     .dir = folder,
                     .staged = {std::move(item)}};
    };
    const Case cases[] = {
        {"wget", false,
         ready("0:5a400c5aa6473df29f2c769dc085301286321fa4", "www.gnu.org",
               {"wget", "1.24.5", "Internet file retriever", "https://www.gnu.org/software/wget/", false})},
        {"editor", true,
         ready("0:295358c503365ab79655d173f38d6f9016a9b6b3", "editor.example.com",
               {"editor", "3.1,b7", "Text editor", "https://editor.example.com/", true})},
        // No "full_name", and a description that is no text: the asked name, and no description.
        {"bare", false,
         ready("0:0f871a17a4111582bbe1096763c118e07c69ce39", "bare.example.com:8443",
               {"bare", "2.0", "", "https://someone@Bare.Example.com:8443/home", false})},
        // Nothing of the kind in the answer: only the asked name.
        {"gone", true, ready("0:65867fa7e418e0d691746326240395ef1207bfd6", "", {"gone", "", "", "", true})},
        {"nothing-such", false,
         std::unexpected(no_means("Nothing was installed: Homebrew knows no nothing-such."))},
        {"garbled", false, std::unexpected(no_means("Nothing was installed: Homebrew knows no garbled."))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brew_info(c.name, c.cask, folder), c.ready) << c.name;
}

TEST(Homebrew, IsNotOnThisComputer) {
    EXPECT_EQ(brew_info("wget", false, "/cache"),
              std::unexpected(no_means("Nothing was installed: Homebrew is not on this computer. Use the "
                                       "program's own download instead.")));
}

}  // namespace
