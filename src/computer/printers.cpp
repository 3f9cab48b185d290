#include "computer/printers.hpp"

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps.hpp"
#include "computer/core/computer.hpp"
#include "mac/temporary.hpp"

namespace computer::printers {

base::Hook<std::expected<see::Exported, std::string>(Computer&, const acts::Handed&, std::string_view)>
    exported{[](Computer& computer, const acts::Handed& file, std::string_view name) {
        return see::exported(computer, file, name);
    }};

namespace {

namespace fs = std::filesystem;
using base::Json;

// The kinds the printing system takes as they are, and those it takes once they are JPEG.
constexpr std::string_view kAsTheyAre[] = {"pdf", "png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp"};
constexpr std::string_view kAsJpeg[] = {"heic", "webp"};

enum class Way { itself, jpeg, drawn };

std::optional<Way> way_of(std::string_view kind) {
    if (std::ranges::find(kAsTheyAre, kind) != std::end(kAsTheyAre)) return Way::itself;
    if (std::ranges::find(kAsJpeg, kind) != std::end(kAsJpeg)) return Way::jpeg;
    if (apps::drawn(kind)) return Way::drawn;
    return std::nullopt;
}

std::string argument(const Json& act, std::string_view key) {
    const Json* arguments = base::json::member(act, "arguments");
    return std::string(base::text::trim(arguments ? base::json::text_at(*arguments, key) : std::string{}));
}

template <class... Args>
std::string said(std::string_view text, Args&&... args) {
    return fmt::format(fmt::runtime(text), std::forward<Args>(args)...);
}

// The export's refusal in a print's words; its reason stays.
std::string as_printed(std::string refusal) {
    if (const auto at = refusal.find(kNothingSeen); at != std::string::npos)
        refusal.replace(at, kNothingSeen.size(), kNothingPrinted);
    return refusal;
}

// What is sent: the file itself, or a temporary copy that goes when this ends.
struct Sent {
    fs::path file;
    std::optional<base::Scratch> scratch;
    std::string drawn_note;
};

// The file as the guard held it, copied into the member's temporary folder: the printing programs are handed
// the copy, never the path, which may lead elsewhere by now. Made exclusively under a new name and private.
std::expected<base::Scratch, std::string> copied(const acts::Held& file, std::string_view name,
                                                 std::string_view kind) {
    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(fmt::format(fmt::runtime(kNoTemporary), folder.error()));
    auto opened = file.open();
    if (!opened) return std::unexpected(said(kCouldNotCopy, name, base::error_text(opened.error())));
    opened->info.st_mode = S_IRUSR | S_IWUSR;
    const fs::path copy = *folder / fmt::format(fmt::runtime(kCopyName), base::uuid4(), kind);
    if (auto made = base::copy_new(*opened, copy); !made)
        return std::unexpected(said(kCouldNotCopy, name, base::error_text(made.error())));
    return base::Scratch{copy};
}

std::expected<Sent, std::string> prepared(Computer& computer, Way way, const acts::Held& held,
                                          std::string_view name) {
    const fs::path& file = held.path();
    switch (way) {
        case Way::itself:
        case Way::jpeg: {
            auto copy = copied(held, name, acts::kind_of(file));
            if (!copy) return std::unexpected(std::move(copy.error()));
            if (way == Way::itself) {
                fs::path path = copy->path();
                return Sent{std::move(path), std::move(*copy), {}};
            }
            auto jpeg = as_jpeg(copy->path(), name);
            if (!jpeg) return std::unexpected(std::move(jpeg.error()));
            fs::path path = jpeg->path();
            return Sent{std::move(path), std::move(*jpeg), {}};
        }
        case Way::drawn: {
            // What draws it reaches the file held, however its path changes while it waits its turn.
            auto pdf = exported(computer, held, name);
            if (!pdf) return std::unexpected(as_printed(std::move(pdf.error())));
            return Sent{pdf->pdf, base::Scratch{pdf->pdf}, said(kDrawnNote, pdf->app)};
        }
    }
    return std::unexpected(std::string{});
}

Json print(Computer& computer, const Json& act, Cups& cups, const Limits& limits) {
    const auto folders = computer.snapshot().folders;
    const std::string path = argument(act, "path");
    if (!path.empty() && !path.starts_with('/') && !path.starts_with('~'))
        return acts::fail(acts::why("no_means", said(kNotOnThisComputer, path)));

    auto guarded = acts::hold(folders, path, true);
    if (!guarded) {
        auto refusal = acts::plain(guarded.error());
        const std::string text = said(kGuarded, refusal.text);
        return acts::fail(refusal.code ? acts::why(*refusal.code, text) : text);
    }
    const fs::path& file = guarded->path();
    const std::string name = acts::leaf_of(file);
    if (guarded->is_folder()) return acts::fail(said(kAFolder, name));
    // A named pipe or a device would leave the printing system waiting on it: no printer takes it.
    if (!guarded->is_file()) return acts::fail(acts::why("no_means", said(kNotAKind, name)));
    const auto way = way_of(acts::kind_of(file));
    if (!way) return acts::fail(acts::why("no_means", said(kNotAKind, name)));

    const auto printers = read_printers(limits.lpstat);
    if (printers.empty()) return acts::fail(acts::why("no_means", said(kNoPrinterToPrint, kMac, kSettings)));
    const std::string wanted = argument(act, "printer");
    std::optional<Printer> printer;
    if (!wanted.empty()) {
        printer = named(printers, wanted);
        if (!printer) return acts::fail(said(kNoSuchPrinterToPrint, wanted, kMac, names(printers)));
    } else {
        const auto found = std::ranges::find_if(printers, &Printer::is_default);
        if (found == printers.end()) return acts::fail(said(kNoDefault, kMac, names(printers)));
        printer = *found;
    }
    if (!printer->accepting) return acts::fail(said(kNotTakingJobs, printer->name));

    const Json before = acts::file_state(*guarded);
    auto sent = prepared(computer, *way, *guarded, name);
    if (!sent) return acts::fail(sent.error());
    const auto submitted = cups.submit(printer->queue, sent->file, name);
    // The temporary copy goes now, whatever lp said.
    sent->scratch.reset();
    if (!submitted) return acts::fail(submitted.error());

    const std::string job = job_of(*submitted);
    const std::string job_note = job.empty() ? std::string{} : said(kJobNote, job);
    const std::string_view stopped_note = printer->state == kStopped ? kStoppedNote : std::string_view{};
    Json record = acts::record("printed", name, false);
    record["left"] = true;
    Json answer = acts::ok(said(kSent, name, printer->name, sent->drawn_note, job_note, kMac, stopped_note),
                           std::move(record));
    answer["printer"] = printer->name;
    answer["job"] = job;
    return acts::with_witness(std::move(answer), {acts::seen(file, before, nullptr)});
}

std::string waiting(std::size_t jobs) {
    if (jobs == 0) return std::string(kNothingWaiting);
    if (jobs == 1) return std::string(kOneWaiting);
    return said(kJobsWaiting, jobs);
}

std::string_view status_of(const Printer& printer) {
    if (!printer.accepting) return kStatusNotTaking;
    if (printer.state == kStopped) return kStatusStopped;
    if (printer.state == kPrinting) return kStatusPrinting;
    return kStatusIdle;
}

Json read(const Json& act, const Limits& limits) {
    const auto printers = read_printers(limits.lpstat);
    const std::string wanted = argument(act, "printer");
    if (!wanted.empty()) {
        const auto printer = named(printers, wanted);
        if (!printer)
            return acts::fail(printers.empty() ? said(kNoSuchPrinterNone, wanted, kMac)
                                               : said(kNoSuchPrinter, wanted, kMac, names(printers)));
        const std::string queued = lpstat({"-o", printer->queue}, limits.lpstat);
        Json jobs = Json::array();
        for (const std::string_view line : base::text::lines(queued))
            if (const auto words = base::text::words(line); !words.empty())
                jobs.push_back(std::string(words.front()));
        const std::string receipt =
            said(kPrinterIs, printer->name, status_of(*printer),
                 printer->is_default ? kDefaultNote : std::string_view{}, waiting(jobs.size()));
        Json answer = acts::ok(receipt, acts::record("read", printer->name, false));
        answer["printer"] = record_of(*printer);
        answer["jobs"] = std::move(jobs);
        return answer;
    }

    const std::string receipt = printers.empty()
                                    ? said(kNoPrinter, kThisMac, kSettings)
                                    : said(kPrintersOn, printers.size(),
                                           base::text::plural_s(printers.size()), kMac, names(printers));
    Json answer = acts::ok(receipt, acts::record("looked", said(kPrintersSubject, kMac), false));
    Json listed = Json::array();
    for (const auto& printer : printers)
        listed.push_back(record_of(printer));
    answer["printers"] = std::move(listed);
    return answer;
}

}  // namespace

std::vector<Printer> read_printers(std::chrono::milliseconds limit) {
    const std::string printers = lpstat({"-l", "-p"}, limit);
    const std::string accepting = lpstat({"-a"}, limit);
    const std::string defaults = lpstat({"-d"}, limit);
    return parse(printers, accepting, defaults);
}

Json perform_print(Computer& computer, const Json& act) {
    const Limits limits;
    Mac mac{limits.lp};
    return perform_print(computer, act, mac, limits);
}

Json perform_read(Computer& computer, const Json& act) {
    return perform_read(computer, act, Limits{});
}

Json perform_print(Computer& computer, const Json& act, Cups& cups, const Limits& limits) {
    if (!computer.enabled()) return acts::switched_off();
    return print(computer, act, cups, limits);
}

Json perform_read(Computer& computer, const Json& act, const Limits& limits) {
    if (!computer.enabled()) return acts::switched_off();
    return read(act, limits);
}

}  // namespace computer::printers
