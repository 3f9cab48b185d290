// The set-up act `ComputerSetUp`: a workspace agent lays one of wenlox's two add-ins, called hands, on this
// computer: `office`, the add-in of Word, Excel and PowerPoint, or `figma`, the development plugin of the
// Figma desktop app, each optionally with a pairing code the add-in takes on its first start. The answer
// tells the agent, in sentences that call the member "them", what was laid, what the member still has to
// press and what stopped the set-up.
//
// The add-ins' laying lies a layer below (`plugins`, plugins.hpp), and this family adds what needs the
// agent: the act `perform`, `set_up`, and its answers `record`, `named`, `office_receipt_on`,
// `said_office`, `asking`.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"
#include "plugins.hpp"
#include "plugins/figma.hpp"
#include "plugins/office.hpp"

namespace shell {
class App;
}

namespace computer {
class Computer;
}

namespace computer::add_ins {

inline constexpr std::string_view kSetUpAct = "ComputerSetUp";

// What the answers say, and of what.
inline constexpr std::string_view kSetUp = "set up";
inline constexpr std::string_view kOfficeSubject = "Microsoft Office";
inline constexpr std::string_view kFigmaSubject = "Figma";
inline constexpr base::Worded kThisMacs{.on_mac = "this Mac", .on_linux = "this computer"};
inline constexpr std::string_view kThisMac = kThisMacs.here();

// The refusals that end a set-up.
inline constexpr std::string_view kNoHand = "Name the hand to set up: office or figma.";
inline constexpr std::string_view kBadPairing =
    "Nothing was set up: the pairing wenlox sent with this act is not one this app writes.";
inline constexpr std::string_view kNoAddIn =
    "Nothing was set up: this copy of wenlox carries no add-in to lay down ({}).";
inline constexpr std::string_view kAddInUnread =
    "Nothing was set up: the add-in this copy of wenlox carries could not be read.";
inline constexpr std::string_view kNoFigmaPlugin =
    "Nothing was set up: this copy of wenlox carries no Figma plugin to lay down ({}).";
inline constexpr std::string_view kFigmaFilesNotLaid =
    "Nothing was set up: the Figma plugin's files could not be laid ({}).";

// The Office receipt's pieces: nothing laid; the apps laid ({} the apps, the place, the pairing, the tail);
// the pairing when every app laid carried one, and when only some did ({} those).
inline constexpr std::string_view kNothingSetUp = "Nothing was set up.";
inline constexpr std::string_view kOfficeLaid = "Laid wenlox's add-in for {} on {}{}. {}";
inline constexpr std::string_view kAllPaired = ", with a pairing it takes on first start";
inline constexpr std::string_view kSomePaired = ", {} with a pairing it takes on first start";
inline constexpr std::string_view kOfficeTail =
    "ComputerOpen with a document's `path` and `hand` starts it; their own first press is Home \u2192 "
    "Add\u2011ins \u2192 wenlox. Each app lists it at its next start; one open now, once reopened: quit it "
    "with ComputerQuit (they are asked first), then ComputerOpen.";
inline constexpr std::string_view kUnpaired =
    "{} carried no pairing of its own, so its pane offers Connect when it starts.";
inline constexpr base::Worded kOneMissings{.on_mac = "{} is not on this Mac.",
                                           .on_linux = "{} is not on this computer."};
inline constexpr std::string_view kOneMissing = kOneMissings.here();
inline constexpr base::Worded kSomeMissings{.on_mac = "{} are not on this Mac.",
                                            .on_linux = "{} are not on this computer."};
inline constexpr std::string_view kSomeMissing = kSomeMissings.here();
inline constexpr std::string_view kAppFailed = "{}: {}.";

// The answer while macOS asks the member, or another laying still runs. A Linux desktop asks nothing: the
// laying is only still under way.
inline constexpr base::Worded kAskings{
    .on_mac =
        "Nothing is set up yet: macOS is asking them whether wenlox may put its add-in where Word, Excel "
        "and PowerPoint load one. Ask them to press Allow on macOS's question \u2014 it can be behind "
        "other windows \u2014 then set it up again.",
    .on_linux =
        "Nothing is set up yet: wenlox is still putting its add-in where Word, Excel and PowerPoint "
        "load one on this computer \u2014 set it up again in a moment."};
inline constexpr std::string_view kAsking = kAskings.here();
inline constexpr std::string_view kAskingReason = "consent";

// The Figma receipt: its head, with or without the pairing, its tail, one text per outcome of the
// registration, and what is added when the page had no place for the pairing.
inline constexpr std::string_view kFigmaHead = "Laid wenlox's Figma plugin on this computer";
inline constexpr std::string_view kFigmaHeadPaired =
    "Laid wenlox's Figma plugin on this computer, with a pairing it takes on first run";
inline constexpr std::string_view kFigmaTail =
    "ComputerOpen with a design file's `link` and `hand` opens it and runs wenlox there \u2014 it works in "
    "the "
    "file it is run in; their own press is Plugins \u2192 Development \u2192 wenlox.";
inline constexpr std::string_view kFigmaListed = "{head}, and listed it in Figma's own plugins. {tail}";
inline constexpr std::string_view kFigmaAlready =
    "{head}; it is already in Figma's own plugins, so nothing needs quitting. {tail}";
inline constexpr std::string_view kFigmaRunning =
    "{head}, but not listed in Figma's plugins: Figma is open and keeps that list while it runs. Quit Figma "
    "with ComputerQuit \u2014 they are asked first, and Figma asks them about anything unsaved \u2014 then "
    "set it "
    "up again, then open the file with ComputerOpen and `hand`.";
inline constexpr std::string_view kFigmaUnlisted =
    "{head}, but it could not be listed in Figma's own plugins: {why} In Figma it is imported from Plugins "
    "\u2192 Development \u2192 Import plugin from manifest\u2026, choosing {laid}.";
inline constexpr std::string_view kNoPlaceForPairing =
    " This copy of the plugin has no place for its pairing, so it asks for a code when it opens.";
inline constexpr std::string_view kFigmaOpenReason = "figma_open";

// The act's answer, always an answer object: refused while This computer is switched off, else the set-up
// run as one job of the blocking pool, in the context built for it. The application's handle is not needed
// by this build's framework to find the resources or the data folder.
base::Json perform(shell::App& app, computer::Computer& computer, const base::Json& act);

// The set-up of the hand ("office" or "figma", already trimmed) with the act's `pair` (null when it had
// none): the answer, or the text of the refusal that ends it.
std::expected<base::Json, std::string> set_up(std::string_view hand, const base::Json& pair,
                                              const plugins::Here& here);

// {act: "set up", subject, changed}.
base::Json record(std::string_view subject, bool changed);

// Names as a sentence names them: one alone; more as all but the last joined by ", ", then " and " and the
// last.
std::string named(const std::vector<std::string>& names);

// The Office receipt of a laying, `paired` being the apps that were handed a code, `place` where they were
// laid and `tail` what follows the apps laid.
std::string office_receipt_on(const plugins::Laying& laid, const std::vector<std::string>& paired,
                              std::string_view place, std::string_view tail);

// The `office` details of a laying: {supported, laid, pair, missing, refused, failed}, each list in the
// table's order.
base::Json said_office(const plugins::Laying& laid, const std::vector<std::string>& paired);

// The answer given while macOS asks the member, or another laying still runs.
base::Json asking();

}  // namespace computer::add_ins
