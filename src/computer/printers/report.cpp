#include "computer/printers/report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"

namespace computer::printers {
namespace {

using base::Json;

constexpr std::string_view kPrinterLine = "printer ";
constexpr std::string_view kNowPrinting = " now printing ";
constexpr std::string_view kDisabled = "disabled";
constexpr std::string_view kDescription = "Description:";
constexpr std::string_view kLocation = "Location:";
constexpr std::string_view kNotAccepting = " not accepting ";
constexpr std::string_view kDefaultLine = "system default destination:";
constexpr std::string_view kRequestId = "request id is ";

// The report's lines, each without the carriage return a line may end in.
std::vector<std::string_view> lines_of(std::string_view report) {
    auto lines = base::text::lines(report);
    for (auto& line : lines)
        if (line.ends_with('\r')) line.remove_suffix(1);
    return lines;
}

std::string_view first_word(std::string_view text) {
    const auto words = base::text::words(text);
    return words.empty() ? std::string_view{} : words.front();
}

std::string trimmed(std::string_view text) {
    return std::string(base::text::trim(text));
}

}  // namespace

std::vector<Printer> parse(std::string_view printers, std::string_view accepting, std::string_view defaults) {
    std::vector<Printer> found;
    bool started = false;  // lines before the first printer line belong to none
    for (const std::string_view line : lines_of(printers)) {
        if (line.starts_with(kPrinterLine)) {
            const std::string_view rest = line.substr(kPrinterLine.size());
            const std::string_view queue = first_word(rest);
            if (queue.empty()) continue;
            started = true;
            Printer printer{.queue = std::string(queue), .name = std::string(queue)};
            if (rest.find(kNowPrinting) != std::string_view::npos)
                printer.state = kPrinting;
            else if (rest.find(kDisabled) != std::string_view::npos)
                printer.state = kStopped;
            found.push_back(std::move(printer));
            continue;
        }
        if (!started) continue;
        const std::string_view said = base::text::trim(line);
        Printer& last = found.back();
        if (said.starts_with(kDescription)) {
            if (auto description = trimmed(said.substr(kDescription.size())); !description.empty())
                last.name = std::move(description);
        } else if (said.starts_with(kLocation)) {
            last.location = trimmed(said.substr(kLocation.size()));
        }
    }

    for (const std::string_view line : lines_of(accepting)) {
        const std::string_view queue = first_word(line);
        const auto printer = std::ranges::find(found, queue, &Printer::queue);
        if (printer != found.end()) printer->accepting = line.find(kNotAccepting) == std::string_view::npos;
    }

    for (const std::string_view line : lines_of(defaults)) {
        if (!line.starts_with(kDefaultLine)) continue;
        std::string_view queue = base::text::trim(line.substr(kDefaultLine.size()));
        // A CUPS instance after the slash is a set of options on the same queue.
        queue = queue.substr(0, queue.find('/'));
        if (!queue.empty())
            for (auto& printer : found)
                printer.is_default = printer.queue == queue;
        break;
    }
    return found;
}

std::optional<Printer> named(const std::vector<Printer>& printers, std::string_view wanted) {
    const std::string_view name = base::text::trim(wanted);
    std::string underscored(name);
    std::ranges::replace(underscored, ' ', '_');
    const auto pass = [&](auto&& same) -> std::optional<Printer> {
        const auto found = std::ranges::find_if(printers, same);
        return found == printers.end() ? std::nullopt : std::optional{*found};
    };
    if (auto found = pass([&](const Printer& p) { return base::text::ascii_iequal(p.queue, name); }))
        return found;
    if (auto found = pass([&](const Printer& p) { return base::text::ascii_iequal(p.name, name); }))
        return found;
    return pass([&](const Printer& p) { return base::text::ascii_iequal(p.queue, underscored); });
}

std::string names(const std::vector<Printer>& printers) {
    std::string listed;
    for (const auto& printer : printers) {
        if (!listed.empty()) listed += ", ";
        listed += printer.is_default ? fmt::format(fmt::runtime(kTheDefault), printer.name) : printer.name;
    }
    return listed;
}

Json record_of(const Printer& printer) {
    Json record = Json::object();
    record["name"] = printer.name;
    record["queue"] = printer.queue;
    record["default"] = printer.is_default;
    record["state"] = printer.state;
    record["accepting"] = printer.accepting;
    record["location"] = printer.location;
    return record;
}

std::string job_of(std::string_view output) {
    const auto at = output.find(kRequestId);
    if (at == std::string_view::npos) return {};
    std::string_view said = output.substr(at + kRequestId.size());
    said = said.substr(0, said.find(kRequestId));
    return std::string(first_word(said));
}

}  // namespace computer::printers
