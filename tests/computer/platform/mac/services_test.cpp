#include "computer/platform/mac/services.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mac/nap.hpp"
#include "mac/session.hpp"
#include "mac/trash.hpp"
#include "support/fake_permissions.hpp"
#include "support/faked.hpp"

namespace computer::platform::mac {
namespace {

namespace fs = std::filesystem;
using test_support::Faked;

struct FakeTrash final : ::mac::Trash {
    std::expected<std::optional<fs::path>, std::string> answer;
    std::vector<fs::path> asked;
    std::expected<std::optional<fs::path>, std::string> put(const fs::path& item, const fs::path&) override {
        asked.push_back(item);
        return answer;
    }
    std::optional<Record> record(const fs::path&) override { return std::nullopt; }
    void forget(const fs::path&) override {}
    std::optional<fs::path> find(const fs::path&, std::uint64_t, std::uint64_t) override { return std::nullopt; }
};

TEST(MacTrash, GivesTheNewPathOrSaysWhyNot) {
    struct Case {
        const char* what;
        std::expected<std::optional<fs::path>, std::string> system;
        std::expected<fs::path, std::string> trashed;
    };
    const std::vector<Case> cases = {
        {"moved", fs::path("/Users/ann/.Trash/a.txt"), fs::path("/Users/ann/.Trash/a.txt")},
        {"moved, nowhere said", std::optional<fs::path>{},
         std::unexpected("It went to the Trash, and macOS did not say where.")},
        {"refused with words", std::unexpected("The file \u201ca.txt\u201d doesn\u2019t exist."),
         std::unexpected("The file \u201ca.txt\u201d doesn\u2019t exist.")},
        {"refused without", std::unexpected(""), std::unexpected("It could not be moved to the Trash.")},
    };
    for (const auto& c : cases) {
        Faked<::mac::Trash, FakeTrash> system;
        system->answer = c.system;
        EXPECT_EQ(trash("/Users/ann/a.txt"), c.trashed) << c.what;
        const bool went = c.trashed || c.trashed.error() == kTrashedSomewhere;
        EXPECT_EQ(to_the_trash("/Users/ann/a.txt"),
                  went ? std::nullopt : std::optional<std::string>(c.trashed.error()))
            << c.what;
        EXPECT_EQ(system->asked, (std::vector<fs::path>{"/Users/ann/a.txt", "/Users/ann/a.txt"})) << c.what;
    }
}

TEST(AVolume, IsSomethingInsideAVolumesFolder) {
    struct Case {
        std::string path;
        bool on_a_volume;
    };
    const std::vector<Case> cases = {
        {"/Volumes", false},           {"/Volumes/", false},
        {"/Volumes/Disk", false},      {"/Volumes/Disk/", false},
        {"/Volumes/Disk/a.txt", true}, {"/Volumes//Disk/x/y", true},
        {"/Users/ann/a.txt", false},   {"/VolumesX/Disk/a", false},
        {"Volumes/Disk/a", false},     {"/Users/Volumes/Disk/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(a_volume(c.path), c.on_a_volume) << c.path;
}

struct FakeSession final : ::mac::Session {
    std::optional<bool> lock;
    std::optional<double> idle_seconds() override { return std::nullopt; }
    std::optional<bool> locked() override { return lock; }
};

struct FakeNap final : ::mac::Nap {
    std::vector<std::string> reasons;
    void decline(std::string_view reason) override { reasons.emplace_back(reason); }
};

TEST(MacServices, PassTheLockTheNapAndThePromptToTheSystem) {
    Faked<::mac::Session, FakeSession> session;
    for (const auto lock : {std::optional<bool>{}, std::optional<bool>{true}, std::optional<bool>{false}}) {
        session->lock = lock;
        EXPECT_EQ(locked(), lock);
    }

    Faked<::mac::Nap, FakeNap> nap;
    decline_nap();
    EXPECT_EQ(nap->reasons,
              (std::vector<std::string>{"wenlox keeps its connection while it works behind other apps"}));

    int prompts = 0;
    Faked<::mac::Permissions, test_support::FakePermissions> permissions{false, false, &prompts};
    ask_trusted();
    EXPECT_EQ(prompts, 1);
}

}  // namespace
}  // namespace computer::platform::mac
