// The printing system as the printer acts reach it: its programs `lpstat` (reading the printers) and `lp`
// (sending a job), run in the C locale so that their reports read the same everywhere, each with a time limit
// so that a wedged print system never holds an act's thread for ever; and the Mac's image tool, which turns
// the pictures a printer does not take into JPEG.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/wording.hpp"

namespace computer::printers {

using namespace std::chrono_literals;

// How long each program may run. An lpstat past its time reads as an empty report, and an lp past its time
// as a print system that could not be asked.
inline constexpr auto kLpstatLimit = 30s;
inline constexpr auto kLpLimit = 120s;

// The temporary JPEG of a picture, in the member's temporary folder; {} is a new UUID.
inline constexpr std::string_view kJpegName = "wenlox-print-{}.jpg";
// The temporary copy of the file that is printed, beside it; {} are a new UUID and the file's kind.
inline constexpr std::string_view kCopyName = "wenlox-print-{}.{}";

// {} is the file's name.
inline constexpr std::string_view kNotAPicture = "Nothing was printed: {} could not be read as a picture.";
// {} is the system's words.
inline constexpr std::string_view kNoTemporary = "Nothing was printed: {}";
// {} are the file's name and the system's words.
inline constexpr std::string_view kCouldNotCopy = "Nothing was printed: {} could not be read ({}).";
// {} is why lp could not be asked: the system's words, or how its run ended.
// This build prints through CUPS.
inline constexpr base::Worded kNotAskedWorded{
    .on_mac = "Nothing was printed: macOS's printing could not be asked ({}).",
    .on_linux = "Nothing was printed: this computer's printing (CUPS) could not be asked ({})."};
inline constexpr std::string_view kNotAsked = kNotAskedWorded.here();
// {} is what lp said on its standard error, without its own name in front.
inline constexpr base::Worded kPrintingSaidWorded{
    .on_mac = "Nothing was printed: macOS's printing said \u201c{}\u201d.",
    .on_linux = "Nothing was printed: this computer's printing (CUPS) said \u201c{}\u201d."};
inline constexpr std::string_view kPrintingSaid = kPrintingSaidWorded.here();
// How an lp run that did not end by itself ended, in place of the system's words.
inline constexpr std::string_view kRanPastItsTime = "it did not answer in time";
inline constexpr std::string_view kEndLost = "its end could not be told";
inline constexpr std::string_view kNoMemory = "this process ran out of memory";
inline constexpr std::string_view kTooMuchSaid = "it said more than could be kept";

// The environment of every printing program: the C locale, whose words the reports are read by.
std::vector<std::pair<std::string, std::string>> c_locale();

// The standard output of `lpstat` with the arguments, as text (bytes that are not UTF-8 replaced); empty when
// it could not be started or ran past `limit`. Its exit status is not looked at.
std::string lpstat(const std::vector<std::string>& arguments, base::proc::Limit limit = kLpstatLimit);

// A JPEG copy of the picture `file` (`name` as the agent knows it) in the member's temporary folder, removed
// when the scratch handed back ends; or the refusal, with nothing left behind.
std::expected<base::Scratch, std::string> as_jpeg(const std::filesystem::path& file, std::string_view name);

// The printing system, seen from the printer acts: the one thing they change.
struct Cups {
    virtual ~Cups() = default;
    // Sends one copy of `file` to the queue as a job titled `title`: lp's output, or the refusal.
    virtual std::expected<std::string, std::string> submit(std::string_view queue,
                                                           const std::filesystem::path& file,
                                                           std::string_view title) = 0;
};

// The Mac's printing system, through `lp`.
class Mac final : public Cups {
public:
    explicit Mac(base::proc::Limit limit = kLpLimit) : limit_(limit) {}
    std::expected<std::string, std::string> submit(std::string_view queue, const std::filesystem::path& file,
                                                   std::string_view title) override;

private:
    base::proc::Limit limit_;
};

}  // namespace computer::printers
