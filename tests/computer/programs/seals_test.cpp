#include "computer/programs/seals.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "computer/programs/mac.hpp"
#include "computer/programs/place.hpp"
#include "computer/programs/read.hpp"
#include "computer/programs/sources.hpp"
#include "computer/programs/unpack.hpp"
#include "support/https_server.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Answer;
using test_support::ScopedEnv;
using test_support::write_file;

constexpr std::string_view kNotarizedEditor =
    "/x/Editor.app: accepted\nsource=Notarized Developer ID\n"
    "origin=Developer ID Application: Maker Name (ABCDE12345)\n";
constexpr std::string_view kOldAuthorities =
    "Executable=/Applications/Editor.app/Contents/MacOS/Editor\nAuthority=Developer ID Application\n"
    "Authority=Developer ID Application: Old Maker (XYZ9876543)\n"
    "Authority=Developer ID Certification Authority\nAuthority=Apple Root CA\n";

// The Mac's words for a program it cannot vouch for, and this computer's, which reads no Apple seal; the
// tests read this build's.
TEST(ProgramWords, TheMacsWordsStandBesideThisComputers) {
    EXPECT_EQ(
        kNotSealeds,
        (base::Worded{.on_mac = "Nothing was installed: {} is not sealed by a developer Apple identified, so "
                                "there is nothing true to put to your member. {}. Say so in a line.",
                      .on_linux = "Nothing was installed: {} carries no seal this computer can check "
                                  "(nothing here reads the seals of a developer Apple identified), so there "
                                  "is nothing true to put to your member. {}. Say so in a line."}));
    EXPECT_EQ(kForWindowsWorded,
              (base::Worded{.on_mac = "it is a Windows installer, not a Mac's",
                            .on_linux = "it is a Windows installer, which this computer does "
                                        "not run"}));
}

TEST(DeveloperOf, ReadsTheMakerAndTeamOfASignatureLine) {
    struct Case {
        std::string line;
        std::optional<Signer> signer;
    };
    const std::vector<Case> cases = {
        {"Authority=Developer ID Application: Maker Name (TEAMID))", Signer{"Maker Name", "TEAMID"}},
        {"origin=Developer ID Application: Maker Name (ABCDE12345)", Signer{"Maker Name", "ABCDE12345"}},
        {"Developer ID Installer:   Maker (Paris) Ltd (A1B2)  ", Signer{"Maker (Paris) Ltd", "A1B2"}},
        {"Authority=Developer ID Application: Maker Name (TEAM-ID)", std::nullopt},
        {"Authority=Developer ID Application: Maker Name ()", std::nullopt},
        {"Authority=Developer ID Application: Maker Name", std::nullopt},
        {"Authority=Developer ID Application Maker Name (TEAMID)", std::nullopt},
        {"Authority=Apple Development: Maker Name (TEAMID)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(developer_of(c.line), c.signer) << c.line;
}

TEST(Notarized, NeedsAcceptanceTheNotarizedSourceAndAnOrigin) {
    struct Case {
        std::string assessment;
        std::optional<Signer> signer;
    };
    const std::vector<Case> cases = {
        {std::string{kNotarizedEditor}, Signer{"Maker Name", "ABCDE12345"}},
        {"a: accepted\r\n  source=Notarized Developer ID \r\n\torigin=Developer ID Application: M (T1)\r\n",
         Signer{"M", "T1"}},
        {"/x/Editor.app: rejected\nsource=Notarized Developer ID\norigin=Developer ID Application: M (T1)",
         std::nullopt},
        {"/x/Editor.app: accepted\nsource=Developer ID\norigin=Developer ID Application: M (T1)",
         std::nullopt},
        {"/x/Editor.app: accepted\nsource=Notarized Developer ID\n", std::nullopt},
        // The first origin line alone counts.
        {"a: accepted\nsource=Notarized Developer ID\norigin=Apple System\norigin=Developer ID Application: "
         "M (T1)",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notarized(c.assessment), c.signer) << c.assessment;
}

TEST(ProgramFileNames, ArePlainAsciiWithoutALeadingDashOrDot) {
    const std::pair<std::string_view, bool> cases[] = {
        {"tool", true},       {"my-tool_2.1", true}, {"T", true},        {"", false},
        {"-tool", false},     {".tool", false},      {"my tool", false}, {"a/b", false},
        {"caf\u00e9", false}, {"tool\n", false},     {"tool:x", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(is_file_name(name), plain) << name;
}

TEST(Describe, JoinsTheKnownPartsWithOneSpace) {
    struct Case {
        std::string name, version, developer, said;
    };
    const std::vector<Case> cases = {
        {"Editor", "2.1", "Maker Name", "Editor 2.1 by Maker Name"},
        {"Editor", "", "Maker Name", "Editor by Maker Name"},
        {"Editor", "2.1", "", "Editor 2.1"},
        {"", "", "Maker Name", "by Maker Name"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.name, c.version, c.developer), c.said) << c.said;
}

TEST(Stem, IsTheLastNameWithoutItsLastExtension) {
    const std::pair<fs::path, std::string> cases[] = {
        {"/Applications/Editor.app", "Editor"},
        {"/x/Editor.app/", "Editor"},
        {"a.tar.gz", "a.tar"},
        {"tool", "tool"},
        {"/x/.hidden", ".hidden"},
        {"/", ""},
        {"/x/bad\xFF.pkg", "bad\uFFFD"},
    };
    for (const auto& [path, stemmed] : cases)
        EXPECT_EQ(stem(path), stemmed) << path;
}

TEST(SizeWords, AreDecimalMegabytesRoundedUpThenGigabytes) {
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "0 MB"},
        {1, "1 MB"},
        {1'000'000, "1 MB"},
        {1'000'001, "2 MB"},
        {1'100'000, "2 MB"},
        {999'000'000, "999 MB"},
        {999'400'000, "1000 MB"},
        {999'999'999, "1000 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'260'000'000, "1.3 GB"},
        {12'345'678'901, "12.3 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(signoffs::size_words(bytes), text) << bytes;
}

TEST(DirBytes, CountsEveryEntryWithoutFollowingLinks) {
    test_support::TempDir temp;
    const fs::path app = temp.path() / "Editor.app";
    write_file(app / "Contents/MacOS/Editor", std::string(1000, 'x'));
    write_file(app / "Contents/Info.plist", std::string(200, 'p'));
    write_file(app / "Contents/Resources/deep/er/still/counted", "12345");
    write_file(temp.path() / "outside", std::string(5000, 'o'));
    fs::create_symlink(temp.path() / "outside", app / "Contents/link");
    const auto link_length = (temp.path() / "outside").native().size();

    EXPECT_EQ(dir_bytes(app), 1000 + 200 + 5 + link_length);
    EXPECT_EQ(dir_bytes(app / "Contents/MacOS/Editor"), 1000u);
    EXPECT_EQ(dir_bytes(app / "Contents/link"), link_length);
    EXPECT_EQ(dir_bytes(temp.path() / "nothing here"), 0u);

    // A folder that cannot be listed counts nothing. Root lists every folder, so this is seen only without.
    if (::geteuid() != 0) {
        fs::permissions(app / "Contents/Resources", fs::perms::none);
        EXPECT_EQ(dir_bytes(app), 1000 + 200 + link_length);
        fs::permissions(app / "Contents/Resources", fs::perms::owner_all);
    }
}

// A prepared item with the seal tools played by the configurable stand-in, "/Applications" a folder of the
// test's own and the program cache in the test's own folder.
class ProgramFacts : public testing::Test {
protected:
    ProgramFacts() { fs::create_directories(root_ / "Applications"); }

    // A prepared app bundle inside a download's cache folder, with a few bytes of its own.
    Ready app(const std::string& name) {
        const fs::path dir = mac::cache_dir() / "0123456789abcdef01234567";
        const fs::path bundle = dir / "unpacked" / name;
        write_file(bundle / "Contents/MacOS/Editor", std::string(1500, 'e'));
        return Ready{.file = dir / "download",
                     .doc = "0:aaaa",
                     .from = "https://example.com/e.zip",
                     .site = "example.com",
                     .dir = dir,
                     .staged = {Staged::App{bundle}}};
    }

    // The member's own file, prepared as it is.
    Ready own(const std::string& name, Staged staged) {
        const fs::path file = write_file(root_ / "home/Downloads" / name, test_support::kProgramFile);
        if (auto* package = std::get_if<Staged::Installer>(&staged.item)) package->path = file;
        if (auto* program = std::get_if<Staged::ProgramFile>(&staged.item)) program->path = file;
        return Ready{.file = file,
                     .doc = "0:0f9c591b48cff8a53f12f09dcfad478560f5c0c9",
                     .from = "~/Downloads/" + name,
                     .dir = mac::cache_dir() / "fedcba9876543210fedcba98",
                     .staged = std::move(staged)};
    }

    test_support::TempDir temp_;
    const fs::path root_ = fs::canonical(temp_.path());
    ScopedEnv home_{"HOME", (root_ / "home").string()};
    ScopedEnv cache_{"XDG_CACHE_HOME", (root_ / "cache").string()};
    base::Replaced<fs::path()> apps_{applications, [this] { return root_ / "Applications"; }};
    test_support::StandIn tools_{{"codesign", "spctl", "plutil"}};
};

TEST_F(ProgramFacts, AnAppIsDescribedFromItsSealAndWhatItReplaces) {
    tools_.answer({
        {.when = {"--deep"}},
        {.when = {"exec"}, .err = std::string{kNotarizedEditor}},
        {.when = {"CFBundleName"}, .out = "Editor\n"},
        {.when = {"CFBundleShortVersionString", "Applications/Editor.app"}, .out = " 1.0\n"},
        {.when = {"CFBundleShortVersionString"}, .out = "2.1\n"},
        {.when = {"-dvv"}, .err = std::string{kOldAuthorities}},
    });
    const Ready ready = app("Editor.app");
    const fs::path bundle = std::get<Staged::App>(ready.staged.item).path;
    const signoffs::Facts fresh{.program = "Editor",
                                .developer = "Maker Name",
                                .team = "ABCDE12345",
                                .version = "2.1",
                                .from = "https://example.com/e.zip",
                                .site = "example.com",
                                .size = "1 MB",
                                .where = (root_ / "Applications/Editor.app").string(),
                                .form = "app"};
    EXPECT_EQ(facts_of(ready, "ignored for an app"), SealCache::Read{fresh});
    EXPECT_EQ(tools_.calls(),
              (std::vector<std::vector<std::string>>{
                  {"--verify", "--deep", "--strict", bundle.string()},
                  {"-a", "-vv", "-t", "exec", bundle.string()},
                  {"-extract", "CFBundleName", "raw", "-o", "-", (bundle / "Contents/Info.plist").string()},
                  {"-extract", "CFBundleShortVersionString", "raw", "-o", "-",
                   (bundle / "Contents/Info.plist").string()},
              }));

    // An older copy there: its version and its maker, as its own signature names them.
    const fs::path older = root_ / "Applications/Editor.app";
    fs::create_directories(older);
    signoffs::Facts updating = fresh;
    updating.replaces = "Editor 1.0 by Old Maker";
    EXPECT_EQ(facts_of(ready, ""), SealCache::Read{updating});
    EXPECT_EQ(tools_.calls().back(), (std::vector<std::string>{"-dvv", older.string()}));

    // The member's own apps folder, shown from the home folder, when every user's cannot be written.
    write_file(root_ / "blocked", "");
    base::Replaced<fs::path()> blocked{applications, [this] { return root_ / "blocked/Applications"; }};
    EXPECT_EQ(facts_of(ready, "")->where, "~/Applications/Editor.app");
}

TEST_F(ProgramFacts, AnAppNamedForTheProgramItselfIsRefusedBeforeAnyToolRuns) {
    const auto read = facts_of(app("WENLOX x.app"), "");
    EXPECT_EQ(read, SealCache::Read{
                        std::unexpected("\x1fnever\x1fwenlox is updated by itself, never by this act.")});
    EXPECT_EQ(tools_.calls(), (std::vector<std::vector<std::string>>{}));
}

TEST_F(ProgramFacts, AnAppNoIdentifiedDeveloperSealedIsRefused) {
    const std::string refusal =
        "\x1fnever\x1fNothing was installed: Editor carries no seal this computer can check (nothing here "
        "reads the seals of a developer Apple identified), so there is nothing true to put to your member. "
        "They can download it themselves if they trust it. Say so in a line.";
    const Answer checked{.when = {"--deep"}};
    const Answer notarized{.when = {"exec"}, .err = std::string{kNotarizedEditor}};
    struct Case {
        const char* what;
        std::vector<Answer> answers;
    };
    const std::vector<Case> cases = {
        {"the signature check fails", {{.when = {"--deep"}, .exit = 1}, notarized}},
        {"the assessment is refused", {checked, {.when = {"exec"}, .exit = 3, .err = "a: rejected\n"}}},
        // The assessed path comes from the download, and can say whatever it likes.
        {"the text is right but the tool said no",
         {checked, {.when = {"exec"}, .exit = 3, .err = std::string{kNotarizedEditor}}}},
        {"not notarized",
         {checked,
          {.when = {"exec"},
           .err = "a: accepted\nsource=Developer ID\norigin=Developer ID Application: Maker Name "
                  "(ABCDE12345)\n"}}},
        {"no origin", {checked, {.when = {"exec"}, .err = "a: accepted\nsource=Notarized Developer ID\n"}}},
    };
    for (const auto& c : cases) {
        tools_.answer(c.answers);
        EXPECT_EQ(facts_of(app("Editor.app"), ""), SealCache::Read{std::unexpected(refusal)}) << c.what;
    }

    // This build's own tools: none of them is there to start.
    base::tools::Pointed codesign{"codesign", ""};
    base::tools::Pointed spctl{"spctl", ""};
    EXPECT_EQ(facts_of(app("Editor.app"), ""), SealCache::Read{std::unexpected(refusal)});
}

TEST_F(ProgramFacts, APackageIsShownUnderItsStemWhenTheActNamesNone) {
    tools_.answer({{.when = {"install"},
                    .err = "Tool.pkg: accepted\nsource=Notarized Developer ID\n"
                           "origin=Developer ID Installer: Maker Name (ABCDE12345)\n"}});
    const Ready ready = own("Tool.pkg", {Staged::Installer{}});
    const signoffs::Facts facts{.program = "Tool",
                                .developer = "Maker Name",
                                .team = "ABCDE12345",
                                .from = "~/Downloads/Tool.pkg",
                                .size = "1 MB",
                                .where = "macOS's Installer, opened in front of you",
                                .form = "installer"};
    EXPECT_EQ(facts_of(ready, ""), SealCache::Read{facts});
    EXPECT_EQ(facts_of(ready, "Tool Suite")->program, "Tool Suite");
    EXPECT_EQ(tools_.calls().front(),
              (std::vector<std::string>{"-a", "-vv", "-t", "install", ready.file.string()}));

    // The member's file stays where they keep it, and the refusal says so.
    tools_.answer({{.when = {"install"}, .exit = 3, .err = "Tool.pkg: rejected\n"}});
    EXPECT_EQ(
        facts_of(ready, ""),
        SealCache::Read{std::unexpected(
            "\x1fnever\x1fNothing was installed: Tool carries no seal this computer can check (nothing here "
            "reads the seals of a developer Apple identified), so there is nothing true to put to your "
            "member. The file stays at ~/Downloads/Tool.pkg. Say so in a line.")});
}

TEST_F(ProgramFacts, AProgramFileNeedsAPlainNameAndADeveloperIdSignature) {
    const std::string requirement =
        "-R=anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
        "leaf[field.1.2.840.113635.100.6.1.13] exists";
    tools_.answer(
        {{.when = {"-dvv"}, .err = "Authority=Developer ID Application: Maker Name (ABCDE12345)\n"}});
    const Ready ready = own("tool", {Staged::ProgramFile{}});

    for (const std::string name : {"-tool", "my tool", "bin/tool", ""})
        EXPECT_EQ(facts_of(ready, name),
                  SealCache::Read{std::unexpected("\x1fno_means\x1fNothing was installed: \u201c" + name +
                                                  "\u201d cannot be a program file's name; name it "
                                                  "program:plainname.")})
            << name;
    EXPECT_EQ(tools_.calls(), (std::vector<std::vector<std::string>>{}));

    // What stands under the name (a broken link too) is what it replaces.
    fs::create_directories(root_ / "home/.local/bin");
    fs::create_symlink(root_ / "gone", root_ / "home/.local/bin/tool");
    const signoffs::Facts facts{.program = "tool",
                                .developer = "Maker Name",
                                .team = "ABCDE12345",
                                .from = "~/Downloads/tool",
                                .size = "1 MB",
                                .where = "~/.local/bin/tool",
                                .replaces = "~/.local/bin/tool",
                                .form = "program file"};
    EXPECT_EQ(facts_of(ready, "tool"), SealCache::Read{facts});
    EXPECT_EQ(tools_.calls(),
              (std::vector<std::vector<std::string>>{{"-v", "--strict", requirement, ready.file.string()},
                                                     {"-dvv", ready.file.string()}}));

    const std::string refusal =
        "\x1fnever\x1fNothing was installed: tool carries no seal this computer can check (nothing here "
        "reads the seals of a developer Apple identified), so there is nothing true to put to your member. "
        "The file stays at ~/Downloads/tool. Say so in a line.";
    tools_.answer({{.when = {"-dvv"}, .err = "Authority=Apple Development: Maker Name (ABCDE12345)\n"}});
    EXPECT_EQ(facts_of(ready, "tool"), SealCache::Read{std::unexpected(refusal)});
    tools_.answer({{.when = {"--strict"}, .exit = 1}});
    EXPECT_EQ(facts_of(ready, "tool"), SealCache::Read{std::unexpected(refusal)});
}

TEST(ReleaseOf, NamesTheManifestBesideTheReleasesPlatformFolders) {
    EXPECT_EQ(release_of("https://downloads.example.com/releases/2.1.0/linux-x64/tool?x=1#y"),
              (Release{.manifest = "https://downloads.example.com/releases/2.1.0/manifest.json",
                       .platform = "linux-x64",
                       .version = "2.1.0"}));
    EXPECT_EQ(release_of("HTTPS://h/1/linux-arm64/t"),
              (Release{.manifest = "HTTPS://h/1/manifest.json", .platform = "linux-arm64", .version = "1"}));
    for (const char* none :
         {"http://h/1/linux-x64/t", "https://h/linux-x64/t", "https://h/1//t", "https://h/1/linux-x64/",
          "https://h/../linux-x64/t", "~/Downloads/t", "https://h"})
        EXPECT_EQ(release_of(none), std::nullopt) << none;
}

// A Linux program file fetched from a loopback server of the test's, whose authority the readings are given.
class LinuxProgramFacts : public testing::Test {
protected:
    LinuxProgramFacts() {
        fs::create_directories(served_);
        write_file(served_ / "tool", program_);
        fs::create_directories(dir_);
        rules_.authorities = server_.authority();
    }

    // The program fetched from the release's address, as a job prepares a download.
    Ready fetched(const std::string& version, const std::string& platform) const {
        const fs::path file = write_file(dir_ / "download", program_);
        const std::string url = server_.base() + "/releases/" + version + "/" + platform + "/tool";
        return Ready{.file = file,
                     .doc = doc_of(sha_of_file(file)),
                     .from = url,
                     .site = host_of(url),
                     .dir = dir_,
                     .staged = {Staged::ProgramFile{file, true}}};
    }
    void manifest(const std::string& version, const base::Json& body) {
        const std::string text = body.dump();
        server_.serve("/releases/" + version + "/manifest.json", {.length = text.size(), .pattern = text});
    }

    test_support::TempDir temp_;
    const fs::path root_ = fs::canonical(temp_.path());
    ScopedEnv home_{"HOME", (root_ / "home").string()};
    ScopedEnv cache_{"XDG_CACHE_HOME", (root_ / "cache").string()};
    const fs::path served_ = root_ / "served";
    const fs::path dir_ = mac::cache_dir() / "0123456789abcdef01234567";
    const std::string program_ = std::string{"\x7F"} + "ELF\x02\x01\x01 a Linux program";
    test_support::HttpsServer server_{root_};
    FetchRules rules_;
    const std::string platform_ = "linux-" + this_arch();
};

TEST_F(LinuxProgramFacts, AreReadFromTheMakersManifestWhenItNamesTheseBytesForThisComputer) {
    const std::string digest = sha_of_file(served_ / "tool");
    manifest("2.1.0", {{"version", "2.1.0"}, {"platforms", {{platform_, {{"checksum", digest}}}}}});
    const Ready ready = fetched("2.1.0", platform_);
    const std::string host = host_of(server_.base());
    const signoffs::Facts facts{.program = "tool",
                                .developer = host,
                                .version = "2.1.0",
                                .from = ready.from,
                                .site = host,
                                .size = "1 MB",
                                .where = "~/.local/bin/tool",
                                .form = "program file"};
    EXPECT_EQ(facts_under(rules_, ready, "tool"), SealCache::Read{facts});
    // The manifest was fetched, and went with the reading.
    EXPECT_FALSE(fs::exists(dir_ / "manifest.json"));
    EXPECT_TRUE(still_sealed(ready));
    write_file(ready.file, program_ + "changed");
    EXPECT_FALSE(still_sealed(ready));
}

TEST_F(LinuxProgramFacts, ARefusalWhereTheManifestDoesNotNameThemOrCannotBeHad) {
    const std::string refusal =
        "\x1fnever\x1fNothing was installed: tool is not named by its maker's release manifest, so there is "
        "nothing true to put to your member. They can download it themselves if they trust it. Say so in a "
        "line.";
    const std::string other = platform_ == "linux-x64" ? "linux-arm64" : "linux-x64";
    manifest("1", {{"platforms", {{platform_, {{"checksum", std::string(64, 'a')}}}}}});
    manifest("2", {{"platforms", {{other, {{"checksum", sha_of_file(served_ / "tool")}}}}}});
    manifest("3", base::Json::array({"not", "an", "object"}));
    struct Case {
        std::string version, platform;
    };
    for (const Case& c : {Case{"1", platform_}, Case{"2", other}, Case{"2", platform_}, Case{"3", platform_},
                          Case{"4", platform_}})
        EXPECT_EQ(facts_under(rules_, fetched(c.version, c.platform), "tool"),
                  SealCache::Read{std::unexpected(refusal)})
            << c.version << " " << c.platform;
    // Fetched from a server no authority vouches for, the manifest is never read.
    manifest("5", {{"platforms", {{platform_, {{"checksum", sha_of_file(served_ / "tool")}}}}}});
    EXPECT_EQ(facts_of(fetched("5", platform_), "tool"), SealCache::Read{std::unexpected(refusal)});
    // A file that never came from an address has no manifest at all.
    Ready own = fetched("5", platform_);
    own.from = "~/Downloads/tool";
    EXPECT_EQ(facts_under(rules_, own, "tool"), SealCache::Read{std::unexpected(refusal)});
}

TEST_F(LinuxProgramFacts, AManifestSentOnToAnotherHostIsRefusedAndTheHostNamed) {
    const base::Json vouching{{"version", "2.1.0"},
                              {"platforms", {{platform_, {{"checksum", sha_of_file(served_ / "tool")}}}}}};
    manifest("2.1.0", vouching);
    server_.redirect("/releases/2.1.1/manifest.json",
                     server_.by_another_name() + "/releases/2.1.0/manifest.json");
    const std::string port = server_.base().substr(server_.base().rfind(':') + 1);
    EXPECT_EQ(
        facts_under(rules_, fetched("2.1.1", platform_), "tool"),
        SealCache::Read{std::unexpected(
            "\x1fnever\x1fNothing was installed: the release manifest beside tool was sent on to localhost:" +
            port +
            ", another host than the one it came from, so there is nothing true to put to your member. "
            "They can download it themselves if they trust it. Say so in a line.")});
    // The same manifest from the host the download came from vouches for it.
    EXPECT_TRUE(facts_under(rules_, fetched("2.1.0", platform_), "tool"));
}

TEST_F(ProgramFacts, AHomebrewItemIsDescribedWithoutAnyTool) {
    struct Case {
        Staged::Brew brew;
        signoffs::Facts facts;
    };
    const std::vector<Case> cases = {
        {{.name = "wget",
          .version = "1.24",
          .desc = "Internet file retriever",
          .homepage = "https://x.org/wget"},
         {.program = "wget",
          .developer = "Internet file retriever \u2014 https://x.org/wget",
          .version = "1.24",
          .from = "Homebrew",
          .site = "x.org",
          .where = "Homebrew",
          .form = "Homebrew formula"}},
        {{.name = "editor", .version = "3", .homepage = "https://x.org", .cask = true},
         {.program = "editor",
          .developer = "https://x.org",
          .version = "3",
          .from = "Homebrew",
          .site = "x.org",
          .where = "Homebrew",
          .form = "Homebrew cask"}},
        {{.name = "bare"},
         {.program = "bare",
          .from = "Homebrew",
          .site = "x.org",
          .where = "Homebrew",
          .form = "Homebrew formula"}},
    };
    for (const auto& c : cases) {
        const Ready ready{.from = "Homebrew", .site = "x.org", .staged = {c.brew}};
        EXPECT_EQ(facts_of(ready, "asked"), SealCache::Read{c.facts}) << c.brew.name;
    }
    EXPECT_EQ(tools_.calls(), (std::vector<std::vector<std::string>>{}));
}

TEST_F(ProgramFacts, APlistValueThatDoesNotComeInTimeIsEmpty) {
    tools_.answer({{.when = {"CFBundleName"}, .hang = true}, {.when = {"Missing"}, .exit = 1, .out = "x"}});
    EXPECT_EQ(plist(root_ / "Editor.app", "CFBundleName"), "");
    EXPECT_EQ(plist(root_ / "Editor.app", "Missing"), "");
}

TEST_F(ProgramFacts, ThePlacedItemIsCheckedAgainAndItsOwnBytesMustNotHaveChanged) {
    const Ready file = own("tool", {Staged::ProgramFile{}});
    EXPECT_EQ(pinned_doc(file), file.doc);
    EXPECT_TRUE(still_sealed(file));
    EXPECT_EQ(tools_.calls().back(), (std::vector<std::string>{"--verify", file.file.string()}));
    tools_.answer({{.when = {"--verify"}, .exit = 1}});
    EXPECT_FALSE(still_sealed(file));

    tools_.answer({});
    write_file(file.file, test_support::kProgramFile + "!");
    EXPECT_FALSE(still_sealed(file));

    const Ready package = own("Tool.pkg", {Staged::Installer{}});
    EXPECT_TRUE(still_sealed(package));
    write_file(package.file, "other bytes");
    EXPECT_FALSE(still_sealed(package));
    fs::remove(package.file);
    EXPECT_FALSE(still_sealed(package));

    // Taken out of an archive, an item's approval names the archive: its own bytes are not pinned.
    const Ready unpacked = app("Editor.app");
    EXPECT_EQ(pinned_doc(unpacked), std::nullopt);
    EXPECT_TRUE(still_sealed(unpacked));
    EXPECT_TRUE(still_sealed(Ready{.staged = {Staged::Brew{.name = "wget"}}}));
}

// Seal readings on a job list of the test's own, read by a reader the test holds back.
class SealReadings : public testing::Test {
protected:
    SealReadings() {
        auto locked = jobs_.jobs();
        locked.list.push_back(Job{.id = "program-1", .key = "k", .state = {Ready{}}});
    }
    ~SealReadings() override { let_go(); }

    SealCache::Read read(const Ready&, std::string_view name) {
        ++readings_;
        readings_.notify_all();
        go_.wait(false);
        return signoffs::Facts{.program = std::string{name}};
    }
    void started() { readings_.wait(0); }
    void let_go() {
        go_ = true;
        go_.notify_all();
    }

    base::ManualClock clock_;
    Jobs jobs_{clock_};
    std::atomic<int> readings_{0};
    std::atomic<bool> go_{false};
    const SealReader reader_ = [this](const Ready& ready, std::string_view name) {
        return read(ready, name);
    };
};

TEST_F(SealReadings, ASecondActForTheSameJobAndNameJoinsTheReading) {
    auto first =
        std::async(std::launch::async, [&] { return jobs_.seal_read("program-1", "Editor", {}, reader_); });
    started();
    auto second =
        std::async(std::launch::async, [&] { return jobs_.seal_read("program-1", "Editor", {}, reader_); });
    ASSERT_TRUE(clock_.await_waiting(2));
    EXPECT_EQ(jobs_.ended_lately(), std::vector<std::string>{});
    let_go();

    const SealCache::Read facts = signoffs::Facts{.program = "Editor"};
    EXPECT_EQ(first.get(), facts);
    EXPECT_EQ(second.get(), facts);
    EXPECT_EQ(readings_, 1);
    // The job is named as ended again, so the service hands its act back.
    EXPECT_EQ(jobs_.ended_lately(), std::vector<std::string>{"program-1"});
    EXPECT_EQ(jobs_.seal_read("program-1", "Editor", {}, reader_), facts);
    EXPECT_EQ(readings_, 1);
    // Another name is another reading.
    EXPECT_EQ(jobs_.seal_read("program-1", "Other", {}, reader_),
              SealCache::Read{signoffs::Facts{.program = "Other"}});
    EXPECT_EQ(readings_, 2);
}

TEST_F(SealReadings, AnActWaitsThirtySecondsAndTheReadingGoesOn) {
    auto waiting =
        std::async(std::launch::async, [&] { return jobs_.seal_read("program-1", "Editor", {}, reader_); });
    started();
    ASSERT_TRUE(clock_.await_waiting(1));
    clock_.advance(30s);
    EXPECT_FALSE(waiting.get().has_value());

    let_go();
    EXPECT_EQ(jobs_.seal_read("program-1", "Editor", {}, reader_),
              SealCache::Read{signoffs::Facts{.program = "Editor"}});
    EXPECT_EQ(readings_, 1);
}

}  // namespace
}  // namespace computer::programs
