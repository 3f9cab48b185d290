// The provider of one domain: what the system asks of a workspace's location. It answers a lookup by
// identifier (`item`), downloads a file's contents into the domain's temporary folder (`fetchContents`),
// carries creations (numbered names when a name is taken), saves, renames, moves and deletions to the
// service, and makes the enumerators. It keeps nothing of its own: the held listing, the reported state and
// the folder map live in its `Workspace`. Beside it: the errors a write reports (`refusal`, `notKept`).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "mac/provider.hpp"
#include "wenloxFiles/api.hpp"
#include "wenloxFiles/enumerator.hpp"
#include "wenloxFiles/workspace.hpp"

namespace wenloxFiles {

// What a write logs of a failure, with the failure's text ("refused(409)").
inline constexpr std::string_view kRefused = "wenlox refused an act: {}";
// The type system's types a creation tells apart: links are never kept, directories become folders.
inline constexpr std::string_view kSymbolicLinkType = "public.symlink";
inline constexpr std::string_view kDirectoryType = "public.directory";
// How old a listing may be for a lookup or a download, and for a write.
inline constexpr base::Duration kLookupAge = std::chrono::seconds{30};
inline constexpr base::Duration kWriteAge = std::chrono::seconds{0};
// The names a creation tries: the plain one, then numbered 2 to 9.
inline constexpr std::int64_t kAttempts = 9;
// A creation option no framework sets, for a host whose creator named its file and will look for it there: a
// taken name fails the creation (`kFilenameCollision`) rather than being numbered.
inline constexpr std::uint32_t kOneName = 1u << 16;

// The error a write reports for a failure of the service; logs the failure first.
mac::provider::Error refusal(const ApiError& error);
// The error for an item that stays on this computer only, by the system's version.
mac::provider::Error notKept();

// A downloaded file and the item as it now stands.
struct Contents {
    std::filesystem::path url;
    mac::provider::Item item;
};

// The answer to a creation or a modification. Nothing is ever left pending; `fetch` asks the system to fetch
// the item's contents again. A failure carries no item.
struct Written {
    std::optional<mac::provider::Item> item;
    std::uint32_t pending = 0;
    bool fetch = false;
    std::optional<mac::provider::Error> error;
    bool operator==(const Written&) const = default;
};

class Provider {
public:
    using Progress = std::shared_ptr<mac::provider::Progress>;
    using Looked = std::function<void(std::expected<mac::provider::Item, mac::provider::Error>)>;
    using Fetched = std::function<void(std::expected<Contents, mac::provider::Error>)>;
    using Wrote = std::function<void(Written)>;
    using Deleted = std::function<void(std::optional<mac::provider::Error>)>;

    // The domain's provider; its workspace is the one the domain's identifier names. No I/O of its own.
    explicit Provider(mac::provider::Domain domain, WorkspaceSetup setup = {});

    const mac::provider::Domain& domain() const { return domain_; }
    const std::shared_ptr<Workspace>& workspace() const { return workspace_; }

    // Nothing is held open between calls.
    void invalidate() {}

    // Every operation returns its progress at once and calls its handler exactly once: on the caller's thread
    // before it returns when no listing is needed, later otherwise.

    // An item by its identifier: the root at once, the Trash and the working set never, anything else from a
    // listing at most 30 s old.
    Progress item(std::string_view identifier, Looked done);
    // The service's current contents of a file, into a new file of the domain's temporary folder; a progress
    // of 100 units, cancelled by cancelling it. `arriving` is told of the bytes as they are written.
    Progress fetchContents(std::string_view identifier, Fetched done, Api::Arriving arriving = nullptr);
    // A new file or folder as the template describes it (its parent, name and, when not empty, type), from
    // the bytes of `contents` or empty; a taken name is numbered, up to nine names.
    Progress createItem(const mac::provider::Item& model, std::optional<std::filesystem::path> contents,
                        std::uint32_t options, Wrote done);
    // New contents saved against the content version of `base`, then a rename or move to the item's parent
    // and name, as `changed` says.
    Progress modifyItem(const mac::provider::Item& item, const mac::provider::Version& base,
                        std::uint32_t changed, std::optional<std::filesystem::path> contents, Wrote done);
    // To the workspace's Trash; a folder with anything in it only with the recursive option.
    Progress deleteItem(std::string_view identifier, std::uint32_t options, Deleted done);

    // The enumerator of a container.
    std::expected<std::unique_ptr<Enumerator>, mac::provider::Error> enumerator(std::string_view container);

private:
    mac::provider::Domain domain_;
    std::shared_ptr<Workspace> workspace_;
};

}  // namespace wenloxFiles
