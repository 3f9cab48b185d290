// Who sealed a program and what exactly would be installed: the facts the member's card shows, read from the
// item's code signature, the system's assessment and its Info.plist. An item no identified developer sealed
// is refused here, so the member is never asked about it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/wording.hpp"
#include "computer/programs/fetch.hpp"
#include "computer/programs/jobs.hpp"
#include "computer/programs/ready.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {

using namespace std::chrono_literals;

// How long the seal tools may take, and the quicker ones.
inline constexpr auto kSealLimit = 600s;
inline constexpr auto kPlistLimit = 5s;
inline constexpr auto kRecheckLimit = 60s;

// The refusals. The product word's is framed `never`, a program file's name `no_means` ({} the name asked
// for); `kNotSealed` ({} the item's stem, then where the file stands) is framed `never`.
inline constexpr std::string_view kUpdatesItself = "wenlox is updated by itself, never by this act.";
inline constexpr std::string_view kNotAFileName =
    "Nothing was installed: \u201c{}\u201d cannot be a program file's name; name it program:plainname.";
// Nothing on this build reads an Apple seal, so every item is refused so.
inline constexpr base::Worded kNotSealeds{
    .on_mac =
        "Nothing was installed: {} is not sealed by a developer Apple identified, so there is nothing "
        "true to put to your member. {}. Say so in a line.",
    .on_linux =
        "Nothing was installed: {} carries no seal this computer can check (nothing here reads the "
        "seals of a developer Apple identified), so there is nothing true to put to your member. {}. "
        "Say so in a line."};
inline constexpr std::string_view kNotSealed = kNotSealeds.here();

// A Linux program file is vouched for by its maker's release manifest: published beside the releases, fetched
// anew from the host the file came from, it names the file's SHA-256 for this computer's system and
// processor. The refusal of one it does not vouch for, framed `never`: {} the name, then where the file
// stands.
inline constexpr std::string_view kNotInManifest =
    "Nothing was installed: {} is not named by its maker's release manifest, so there is nothing true to put "
    "to your member. {}. Say so in a line.";
// The refusal, framed `never`, where the manifest's address sent it on to another host: {} the name, the host
// it was sent on to, then where the file stands.
inline constexpr std::string_view kManifestElsewhere =
    "Nothing was installed: the release manifest beside {} was sent on to {}, another host than the one it "
    "came from, so there is nothing true to put to your member. {}. Say so in a line.";
// The manifest's name beside a release's platform folders, the most of it fetched, and the system a Linux
// program file's platform folder names before the processor ("linux-x64").
inline constexpr std::string_view kManifest = "manifest.json";
inline constexpr std::uint64_t kMostManifest = 1'048'576;
inline constexpr std::string_view kLinuxPlatform = "linux-";

// The key of an app's version in its Info.plist.
inline constexpr std::string_view kShortVersion = "CFBundleShortVersionString";

// Where a package is installed, as the card says it.
inline constexpr std::string_view kByTheInstaller = "macOS's Installer, opened in front of you";
// Where a Homebrew item is installed, and what joins its description and homepage.
inline constexpr std::string_view kInHomebrew = "Homebrew";
inline constexpr std::string_view kDescAndHomepage = " \u2014 ";

// What a program file's signature must satisfy: Apple's anchor, a Developer ID intermediate and a Developer
// ID leaf.
inline constexpr std::string_view kDeveloperIdRequirement =
    "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and certificate "
    "leaf[field.1.2.840.113635.100.6.1.13] exists";

// The developer and team a signature names.
struct Signer {
    std::string developer;
    std::string team;
    bool operator==(const Signer&) const = default;
};

// What the seal of the job's item says, read once for the job and the program name the act gave, on a thread
// of its own: the stored result at once when there is one; else the result as soon as the reading (started
// now unless one already runs for the same job and name) stores it; nothing when that takes longer than
// kSealWait, and the reading goes on for the act that comes back. Waits on the jobs' clock.
std::optional<SealCache::Read> seal_read(std::string_view job_id, std::string_view name, const Ready& ready);

// The facts of the prepared item, or the refusal (with its reason code). Runs the seal tools, and fetches a
// Linux program file's release manifest (under the download rules, or `rules`): blocking.
SealCache::Read facts_of(const Ready& ready, std::string_view name);
SealCache::Read facts_under(const FetchRules& rules, const Ready& ready, std::string_view name);

// Where a Linux program file's release is described: for an https address ".../<version>/<platform>/<file>",
// the manifest ".../<version>/manifest.json", with the platform and the version the address names; none for
// any other address.
struct Release {
    std::string manifest;
    std::string platform;
    std::string version;
    bool operator==(const Release&) const = default;
};
std::optional<Release> release_of(std::string_view address);

// Whether the item is still what the member approved, just before it is placed: an app or program file still
// passes the signature check, a package is still there, and a program file or package that is the prepared
// file itself still has the bytes the approval names. Blocking.
bool still_sealed(const Ready& ready);

// The `doc` the staged item's own bytes must still give when it is placed: the prepared file's when the item
// is that file itself (a program file or package fetched or named as it is); none for an item taken out of an
// archive or disk image in the cache, whose approval names the archive, and for an app or a Homebrew item.
std::optional<std::string> pinned_doc(const Ready& ready);

// The developer and team of a notarized assessment (the system's words on an item): it says ": accepted",
// one of its lines is "source=Notarized Developer ID", and its first "origin=" line names them. Only an
// assessment whose tool also exited 0 counts; the caller checks that.
std::optional<Signer> notarized(std::string_view assessment);

// The developer and team named by a signature line, "…Developer ID Application: Maker Name (TEAMID)"; none
// unless the team is ASCII letters and digits.
std::optional<Signer> developer_of(std::string_view line);

// What the system's assessment of an app as something to run says, its standard output followed by its
// standard error, whatever it decided; empty when the tool gave no result. Blocking.
std::string assessment(const std::filesystem::path& app);

// The developer and team of the first Developer ID Application authority of the item's signature that names
// them, as `codesign -dvv` shows it; none when the tool says no such thing. Blocking.
std::optional<Signer> signed_by(const std::filesystem::path& item);

// The refusal of an item no identified developer sealed, framed `never`; `file` is what was prepared, whose
// place the refusal tells.
std::string not_sealed(std::string_view stem, const std::filesystem::path& file);

// A value of the bundle's Info.plist as text, trimmed; empty when it cannot be read.
std::string plist(const std::filesystem::path& bundle, std::string_view key);

// The bytes a path takes, links not followed: a folder the sum of its entries (one that cannot be listed
// counts 0, an entry that cannot be read is passed over), anything else its own length; 0 when it cannot be
// read at all.
std::uint64_t dir_bytes(const std::filesystem::path& path);

// The last component of a path (a trailing "/" aside) without its last extension, invalid UTF-8 replaced;
// empty when there is none.
std::string stem(const std::filesystem::path& path);

// Whether an app or package is this program itself, which it neither updates nor removes through an act.
bool names_this_program(std::string_view name);

// Whether a program file may be named so: not empty, not beginning with "-" or ".", and only ASCII letters,
// digits, ".", "_" and "-".
bool is_file_name(std::string_view name);

// What stands where a program would go, as the card says it: "Editor 2.1 by Maker Name", each part left out
// when it is not known.
std::string describe(std::string_view name, std::string_view version, std::string_view developer);

}  // namespace computer::programs
