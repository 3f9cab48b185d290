// Turning what was shared into what the desktop program uploads: files copied into the share's staging
// folder under clean names no other staged file holds, pictures handed over as data re-encoded as JPEG, and
// links and texts held back for one note. `take` reads one attachment by the first type it offers, in a fixed
// order; `intake` runs every attachment of a sheet at once and says on the main queue when the last is done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "mac/extension_context.hpp"
#include "mac/item_provider.hpp"

namespace wenloxShare {

// The largest file a share takes: exactly this many bytes still is.
inline constexpr std::int64_t mostBytes = 104'857'600;
// The longest side of a picture handed over as data, and its JPEG quality.
inline constexpr std::uint32_t kLongest = 2048;
inline constexpr double kQuality = 0.85;

// The type identifiers an attachment is asked for, in this order: a file URL is a URL too.
inline constexpr std::string_view kFileUrl = mac::kFileUrlType;
inline constexpr std::string_view kUrl = mac::kUrlType;
inline constexpr std::string_view kPlainText = mac::kPlainTextType;
inline constexpr std::string_view kImage = mac::kImageType;

// The outcome of one attachment.
struct Taken {
    enum class Kind {
        file,      // a file lies in the staging folder under `text`, also listed in its names
        words,     // `text` is a link or a text for the note
        tooLarge,  // a file over `mostBytes`, `text` its cleaned name; nothing staged
        folder,    // a folder; nothing staged
        nothing,   // not read or not staged
    };
    Kind kind = Kind::nothing;
    std::string text;
    bool operator==(const Taken&) const = default;
};

// The staging folder of one sheet and the names claimed in it, in the order they were claimed. Claims and
// releases hold one lock; copies and writes happen outside it.
class Staging {
public:
    explicit Staging(std::filesystem::path dir) : dir_(std::move(dir)) {}

    const std::filesystem::path& dir() const { return dir_; }
    std::vector<std::string> names() const;

    // Copies the file (a link is followed: its file is staged) under `named` or its own name.
    Taken copy(const std::filesystem::path& file, const std::optional<std::string>& named);
    // Writes the bytes as a new file under the name.
    Taken write(std::string_view data, std::string_view named);

private:
    std::string claim(std::string_view name);
    void release(const std::string& name);

    const std::filesystem::path dir_;
    mutable std::mutex lock_;
    std::vector<std::string> taken_;  // under lock_
};

// The name as a plain file name: its last component, "/", ":" and "\" made "-", trimmed, leading dots
// removed; "Shared " and the stamp of `at` when nothing is left.
std::string leaf(std::string_view name, base::WallTime at = std::chrono::system_clock::now());
// The name itself when `among` does not hold it, else the first of "stem 2.ext", "stem 3.ext", … it does not.
std::string unique(std::string_view name, const std::set<std::string, std::less<>>& among);
// The local time as "yyyy-MM-dd HHmmss".
std::string stamp(base::WallTime at);
// "Photo <stamp>.jpg".
std::string photoName(base::WallTime at = std::chrono::system_clock::now());
// The note of a share's links and texts: "Shared <stamp>.md" and the trimmed texts joined by one empty line;
// nothing when every text is blank.
std::optional<std::pair<std::string, std::string>> note(const std::vector<std::string>& items,
                                                        base::WallTime at = std::chrono::system_clock::now());
// The picture in the bytes as a JPEG at most `longest` pixels a side, upright; nothing when it is no picture.
std::optional<std::string> photoJPEG(std::string_view data, std::uint32_t longest = kLongest);

// Loads one attachment into the staging; `done` is called exactly once with the outcome, on whatever thread
// the load finished on (at once when the attachment offers no type).
void take(const std::shared_ptr<mac::ItemProvider>& provider, const std::shared_ptr<Staging>& staging,
          std::function<void(Taken)> done);

// Takes every attachment of every input item (none when an input is not an extension item) at once. Each
// outcome is handed to `record` on the main queue; `finished` runs there once every outcome has been
// recorded (at once, on the main queue, when there is none). Call on the main queue.
void intake(mac::ExtensionContext& context, const std::shared_ptr<Staging>& staging,
            std::function<void(const Taken&)> record, std::function<void()> finished);

}  // namespace wenloxShare
