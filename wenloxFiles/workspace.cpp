#include "wenloxFiles/workspace.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "wenloxFiles/item.hpp"

namespace wenloxFiles {
namespace {

namespace fs = std::filesystem;
namespace provider = mac::provider;

// A path nothing can be read from or written to, on any system: nothing lies inside a device. A folder map
// on it keeps its identifiers in memory alone.
constexpr std::string_view kNowhere = "/dev/null/folders.json";

// Whether a workspace id may name files: a plain leaf name, which cannot climb out of the folder or into
// another one.
bool leaf_name(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// The folder that holds the workspaces' files, made when it is missing; nothing when there is none.
std::optional<fs::path> locations(const std::optional<fs::path>& given) {
    const auto support = given ? given : mac::extension().support_folder();
    if (!support) return std::nullopt;
    fs::path folder = *support / kLocations;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (!fs::is_directory(folder, ignored)) return std::nullopt;
    return folder;
}

bool ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void log(std::string_view line) {
    // Made once, at first use, like the system's logger it stands for.
    static const std::string subsystem =
        mac::extension().bundle_identifier().value_or(std::string(kLogSubsystem));
    mac::extension().log(subsystem, kLogCategory, line);
}

provider::Error providerError(const ApiError& error) {
    log(fmt::format(fmt::runtime(kAnswered), text(error)));
    return readError(error);
}

provider::Error readError(const ApiError& error) {
    switch (error.kind) {
        case ApiError::refused:
            return provider::kCannotSynchronize;
        case ApiError::signedOut:
            return provider::kNotAuthenticated;
        case ApiError::unreachable:
            return provider::kServerUnreachable;
        case ApiError::notFound:
            return provider::kNoSuchItem;
        case ApiError::forbidden:
            return provider::kNoSuchItem;
        case ApiError::cancelled:
            return provider::kUserCancelled;
    }
    return provider::kCannotSynchronize;
}

std::string Told::anchor() const {
    return std::string(kAnchorPrefix) + tag;
}

base::Json Told::json() const {
    base::Json named = base::Json::object();
    for (const auto& [identifier, item] : items)
        named[identifier] = base::Json{{"entry", item.entry.json()}, {"parent", item.parent}};
    return base::Json{{"tag", tag}, {"items", std::move(named)}};
}

std::expected<Told, std::string> Told::from(const base::Json& json) {
    const auto* tag = base::json::member(json, "tag");
    const auto* items = base::json::member(json, "items");
    if (!tag || !tag->is_string()) return std::unexpected("the report has no tag");
    if (!items || !items->is_object()) return std::unexpected("the report has no items");
    Told told{tag->get<std::string>(), {}};
    for (const auto& [identifier, item] : items->items()) {
        const auto* entry = base::json::member(item, "entry");
        const auto* parent = base::json::member(item, "parent");
        if (!entry || !parent || !parent->is_string())
            return std::unexpected(fmt::format("the report's item {} is not whole", identifier));
        auto decoded = Entry::from(*entry);
        if (!decoded) return std::unexpected(decoded.error());
        told.items.emplace(identifier, Named{std::move(*decoded), parent->get<std::string>()});
    }
    return told;
}

Told naming(const Listing& listing, Folders& folders) {
    Told told{listing.tag, {}};
    for (const auto& entry : listing.items)
        told.items.insert_or_assign(Item::identifier(entry, folders),
                                    Named{entry, folders.identifier(entry.parent())});
    return told;
}

Difference difference(const Told& old, const Told& now) {
    Difference found;
    // Both maps are in key order: one walk over the two finds what is new, changed and gone.
    std::vector<std::pair<std::string, const Entry*>> changed;
    auto before = old.items.begin();
    for (const auto& [identifier, item] : now.items) {
        while (before != old.items.end() && before->first < identifier)
            found.gone.push_back((before++)->first);
        const bool same = before != old.items.end() && before->first == identifier;
        if (!same || !(before->second == item))
            changed.emplace_back(ascii(item.entry.path) ? item.entry.path : base::text::nfc(item.entry.path),
                                 &item.entry);
        if (same) ++before;
    }
    for (; before != old.items.end(); ++before)
        found.gone.push_back(before->first);

    // Paths in NFC compare as Unicode text: canonically equivalent ones are equal, the rest by code point
    // (the order of UTF-8's bytes). ASCII is its own NFC.
    std::ranges::stable_sort(changed, {}, &std::pair<std::string, const Entry*>::first);
    found.changed.reserve(changed.size());
    for (const auto& [path, entry] : changed)
        found.changed.push_back(*entry);
    return found;
}

Indexed::Indexed(Listing listing) : Listing(std::move(listing)) {
    for (const auto& entry : items) {
        inside_[entry.parent()].push_back(&entry);
        if (!entry.folder && entry.id) files_.try_emplace(*entry.id, &entry);
        // A file without an id is known by its path's identifier, as a folder is.
        if (entry.folder || !entry.id) folders_.try_emplace(entry.path, &entry);
    }
}

const std::vector<const Entry*>& Indexed::inside(std::string_view folder) const {
    static const std::vector<const Entry*> none;
    const auto found = inside_.find(folder);
    return found == inside_.end() ? none : found->second;
}

const Entry* Indexed::file(std::string_view id) const {
    const auto found = files_.find(id);
    return found == files_.end() ? nullptr : found->second;
}

const Entry* Indexed::folder(std::string_view path) const {
    const auto found = folders_.find(path);
    return found == folders_.end() ? nullptr : found->second;
}

Queue pool() {
    return [](std::function<void()> job) { (void)base::blocking().spawn(std::move(job)); };
}

std::shared_ptr<Workspace> Workspace::make(std::string id, Setup setup) {
    std::optional<fs::path> reported;
    fs::path folders{kNowhere};
    if (leaf_name(id)) {
        if (const auto folder = locations(setup.support)) {
            reported = *folder / (id + ".json");
            folders = *folder / (id + ".folders.json");
        }
    }
    return std::shared_ptr<Workspace>(
        new Workspace(std::move(id), std::move(setup), std::move(reported), std::move(folders)));
}

Workspace::Workspace(std::string id, Setup setup, std::optional<fs::path> reportedFile, fs::path foldersFile)
    : id_(std::move(id)),
      clock_(*setup.clock),
      queue_(std::move(setup.queue)),
      api_(id_, setup.limits, std::move(setup.origins)),
      reportedFile_(std::move(reportedFile)),
      folders_(std::move(foldersFile)) {}

void Workspace::afterMoves(std::function<void()> job, std::function<void(Held)> held) {
    Held had;
    if (held) {
        std::lock_guard hold{lock_};
        // Not one a change told since may be missing from: that one waits for the move, as a write does.
        if (held_ && held_->at) had = held_->listing;
    }
    {
        std::lock_guard hold{movingLock_};
        if (moving_ == 0) {
            had = nullptr;
        } else if (!had) {
            parked_.push_back(std::move(job));
            return;
        }
    }
    if (had)
        queue_([held = std::move(held), had = std::move(had)] { held(had); });
    else
        queue_(std::move(job));
}

void Workspace::enterMove() {
    std::lock_guard hold{movingLock_};
    ++moving_;
}

void Workspace::leaveMove() {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard hold{movingLock_};
        if (--moving_ == 0) ready = std::exchange(parked_, {});
    }
    for (auto& job : ready)
        queue_(std::move(job));
}

void Workspace::current(base::Duration within, Done<Held> done, std::string share) {
    auto waiting = std::make_shared<Done<Held>>(std::move(done));
    std::function<void(Held)> held;
    if (within > base::Duration::zero()) held = [waiting](Held listing) { (*waiting)(std::move(listing)); };
    afterMoves([self = shared_from_this(), within, waiting,
                share = std::move(share)] { self->fetch(within, std::move(*waiting), share); },
               std::move(held));
}

void Workspace::fetch(base::Duration within, Done<Held> done, const std::string& share) {
    const bool shares = within > base::Duration::zero();
    Held young;
    Held had;
    std::optional<std::string> tag;
    std::int64_t noted;
    std::int64_t written;
    std::shared_ptr<Sharing> sharing;
    {
        std::lock_guard hold{lock_};
        noted = moves_;
        written = writes_;
        if (held_ && held_->at && clock_.now() - *held_->at < within) {
            young = held_->listing;
        } else {
            if (held_) {
                had = held_->listing;
                tag = had->tag;
            }
            if (shares) {
                // One request on its way answers every caller of its share that may take what it brings: not
                // one sent before a change told since, which it may not show.
                auto& on_way = sharing_[share];
                if (on_way && on_way->writes == writes_) {
                    on_way->waiting.push_back(std::move(done));
                    return;
                }
                sharing = std::make_shared<Sharing>(Sharing{.writes = writes_, .waiting = {}});
                on_way = sharing;
            }
        }
    }
    if (young) {
        done(std::move(young));
        return;
    }
    api_.listing(std::move(tag), [self = shared_from_this(), noted, written, sharing = std::move(sharing),
                                  share, had = std::move(had), done = std::move(done)](
                                     std::expected<std::optional<Listing>, ApiError> answer) mutable {
        std::vector<Done<Held>> waiting;
        waiting.push_back(std::move(done));
        std::expected<Held, ApiError> result = std::unexpected(ApiError{ApiError::unreachable});
        if (!answer) result = std::unexpected(answer.error());
        bool again = false;
        Held fresh;
        {
            std::lock_guard hold{self->lock_};
            if (sharing) {
                for (auto& one : sharing->waiting)
                    waiting.push_back(std::move(one));
                sharing->waiting.clear();
                if (const auto found = self->sharing_.find(share);
                    found != self->sharing_.end() && found->second == sharing)
                    self->sharing_.erase(found);
            }
            if (answer && self->moves_ != noted) {
                again = true;
            } else if (answer) {
                // Not modified: the listing held when it was asked is the current one.
                if (*answer) fresh = std::make_shared<const Indexed>(std::move(**answer));
                Held listing = fresh ? fresh : had;
                if (listing) {
                    // A change told while it was on its way leaves it stale: the next caller,
                    // whatever age it takes, asks again.
                    std::optional<base::Instant> at;
                    if (self->writes_ == written) at = self->clock_.now();
                    self->held_ = Listed{listing, at};
                    result = std::move(listing);
                }
            }
        }
        if (fresh) self->passedOver(*fresh);
        for (auto& one : waiting) {
            // A folder moved or went to the Trash while the listing was on its way: it may show
            // either side of that, so ask again once every move in flight has its answer.
            if (again)
                self->current(base::Duration::zero(), std::move(one));
            else
                one(result);
        }
    });
}

void Workspace::passedOver(const Listing& listing) {
    for (const auto& skipped : listing.skipped) {
        {
            std::lock_guard hold{lock_};
            if (!said_.insert(skipped).second) continue;
        }
        log(fmt::format(fmt::runtime(kPassedOver), skipped));
    }
}

void Workspace::wrote() {
    std::lock_guard hold{lock_};
    ++writes_;
    if (held_) held_->at.reset();
}

std::vector<std::string> Workspace::answered() {
    std::vector<std::string> paths;
    std::lock_guard hold{lock_};
    if (held_)
        for (const auto& entry : held_->listing->items)
            if (entry.folder) paths.push_back(entry.path);
    ++moves_;
    return paths;
}

void Workspace::move(std::string folder, std::string to, Done<Entry> done) {
    enterMove();
    api_.move(folder, to, true,
              [self = shared_from_this(), folder, to,
               done = std::move(done)](std::expected<Entry, ApiError> answer) {
                  const auto among = self->answered();
                  if (answer) self->folders_.moved(folder, to, among);
                  self->wrote();
                  self->leaveMove();
                  done(std::move(answer));
              });
}

void Workspace::trash(std::string folder, Done<Trashed> done) {
    enterMove();
    api_.trash(std::move(folder), true,
               [self = shared_from_this(), done = std::move(done)](std::expected<Trashed, ApiError> answer) {
                   (void)self->answered();
                   self->wrote();
                   self->leaveMove();
                   done(std::move(answer));
               });
}

std::optional<Entry> Workspace::entry(std::string_view identifier, const Indexed& listing) {
    if (identifier.starts_with(kIdPrefix)) {
        const Entry* found = listing.file(identifier.substr(kIdPrefix.size()));
        return found ? std::optional(*found) : std::nullopt;
    }
    const auto path = folders_.path(identifier);
    if (!path || path->empty()) return std::nullopt;
    const Entry* found = listing.folder(*path);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<Entry> Workspace::entry(std::string_view identifier, const Listing& listing) {
    if (identifier.starts_with(kIdPrefix)) {
        const std::string_view id = identifier.substr(kIdPrefix.size());
        for (const auto& entry : listing.items)
            if (!entry.folder && entry.id == id) return entry;
        return std::nullopt;
    }
    const auto path = folders_.path(identifier);
    if (!path || path->empty()) return std::nullopt;
    // A file without an id is known by its path's identifier, as a folder is.
    for (const auto& entry : listing.items)
        if ((entry.folder || !entry.id) && entry.path == *path) return entry;
    return std::nullopt;
}

Told Workspace::told(const Listing& listing) {
    return naming(listing, folders_);
}

std::optional<Told> Workspace::reported() const {
    if (!reportedFile_) {
        std::lock_guard hold{memoryLock_};
        return memory_;
    }
    const auto bytes = base::read_regular(*reportedFile_);
    if (!bytes) return std::nullopt;
    const auto json = base::json::parse(*bytes);
    if (!json) return std::nullopt;
    auto told = Told::from(*json);
    if (!told) return std::nullopt;
    return std::move(*told);
}

void Workspace::setReported(const std::optional<Told>& told) {
    if (!reportedFile_) {
        std::lock_guard hold{memoryLock_};
        memory_ = told;
        return;
    }
    if (told) {
        // A failed write leaves the file as it was: a later read finds the earlier report, or none.
        if (const auto bytes = base::json::compact(told->json())) {
            (void)base::replace_file(*reportedFile_, *bytes);
            return;
        }
    }
    std::error_code ignored;
    fs::remove(*reportedFile_, ignored);
}

}  // namespace wenloxFiles
