// How the system learns what a workspace holds: an enumerator per container answers which items it holds
// (the working set: every entry; the root or a folder: the entries directly inside), the working set's sync
// anchor, and what changed in the working set since an anchor, each from one listing of the whole workspace.
// The change report compares a fresh listing with the one last reported, which the workspace keeps.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "mac/provider.hpp"
#include "wenloxFiles/workspace.hpp"

namespace wenloxFiles {

// Items go to the system this many to a message.
inline constexpr std::size_t kBatch = 500;
// How old a listing may be for an enumeration or a first anchor, and for a change report.
inline constexpr base::Duration kEnumerationAge = std::chrono::seconds{5};
inline constexpr base::Duration kChangesAge = std::chrono::seconds{0};
// The log's lines of a change report: an anchor that is not the reported listing's, and the counts found.
inline constexpr std::string_view kAnchorExpired = "the anchor is not the listing held; listing afresh";
inline constexpr std::string_view kChangedGone = "changed: {}, gone: {}";

class Enumerator {
public:
    Enumerator(std::shared_ptr<Workspace> workspace, std::string container);

    const std::string& container() const { return container_; }

    // Nothing is held or running between calls.
    void invalidate() {}

    // The container's items, in batches, then the end with no next page. The page asked for is not read:
    // every call answers the whole container.
    void enumerateItems(std::shared_ptr<mac::provider::ItemObserver> observer,
                        std::optional<std::string> page = std::nullopt);
    // The working set's anchor: the reported listing's, else a new listing's, now stored as the reported one;
    // nothing for any other container, or when the listing fails.
    void currentSyncAnchor(std::function<void(std::optional<std::string>)> handler);
    // The working set's changes since `anchor`, which must be the reported listing's; the report made of the
    // new listing is stored before the end. Another container ends at once at the anchor given.
    void enumerateChanges(std::shared_ptr<mac::provider::ChangeObserver> observer, std::string anchor);

private:
    bool workingSet() const;

    std::shared_ptr<Workspace> workspace_;
    std::string container_;
};

// The provider's enumerator for a container: none for the Trash (no such item), a new one for anything else
// (an unknown folder is found out when it is enumerated).
std::expected<std::unique_ptr<Enumerator>, mac::provider::Error> enumerator(
    std::shared_ptr<Workspace> workspace, std::string_view container);

}  // namespace wenloxFiles
