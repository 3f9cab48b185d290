// What the printing system says of its printers, read from lpstat's reports: one list of printers in the
// report's order, found again by any name a person would use for one, and the job id lp gives back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace computer::printers {

// What a printer is doing.
inline constexpr std::string_view kIdle = "idle";
inline constexpr std::string_view kPrinting = "printing";
inline constexpr std::string_view kStopped = "stopped";

// How the list of printers names the default one; {} is its name.
inline constexpr std::string_view kTheDefault = "{} (the default)";

// One printer as the printing system reports it.
struct Printer {
    std::string queue;     // the queue's name, as lp and lpstat take it
    std::string name;      // the name shown to people: its description, else the queue's name
    std::string location;  // empty when the report gives none
    std::string_view state = kIdle;
    bool accepting = true;
    bool is_default = false;
    bool operator==(const Printer&) const = default;
};

// The printers of the three reports of lpstat: `-l -p` (the printers), `-a` (whether each takes jobs) and
// `-d` (the default). What a report does not say keeps its value above; lines it does not know are passed
// over, so an empty or unreadable report gives no printer.
std::vector<Printer> parse(std::string_view printers, std::string_view accepting, std::string_view defaults);

// The printer a person means by `wanted` (trimmed), ignoring ASCII case: its queue's name, else its shown
// name, else its queue's name written with spaces for underscores; the first in the list wins each pass.
std::optional<Printer> named(const std::vector<Printer>& printers, std::string_view wanted);

// Every printer's name in order, the default one marked, joined by ", ".
std::string names(const std::vector<Printer>& printers);

// The printer as answers carry it: {name, queue, default, state, accepting, location}.
base::Json record_of(const Printer& printer);

// The job id in lp's output ("request id is Office-42 (1 file(s))" gives "Office-42"); empty when it says
// none.
std::string job_of(std::string_view output);

}  // namespace computer::printers
