#include "wenloxFiles/enumerator.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "wenloxFiles/item.hpp"

namespace wenloxFiles {
namespace {

namespace provider = mac::provider;

// The items of `entries` as the framework reads them, cut into batches, each handed to `send`.
template <class Entries, class Send>
void batches(const Entries& entries, Folders& folders, Send send) {
    for (std::size_t start = 0; start < entries.size(); start += kBatch) {
        const std::size_t end = std::min(entries.size(), start + kBatch);
        std::vector<provider::Item> items;
        items.reserve(end - start);
        for (std::size_t i = start; i < end; ++i)
            items.push_back(Item(*entries[i], folders).read());
        send(std::move(items));
    }
}

}  // namespace

Enumerator::Enumerator(std::shared_ptr<Workspace> workspace, std::string container)
    : workspace_(std::move(workspace)), container_(std::move(container)) {}

bool Enumerator::workingSet() const {
    return container_ == provider::kWorkingSet;
}

void Enumerator::enumerateItems(std::shared_ptr<provider::ItemObserver> observer,
                                std::optional<std::string>) {
    // Shared only with the enumerations of this container.
    workspace_->current(
        kEnumerationAge,
        [workspace = workspace_, container = container_,
         observer = std::move(observer)](std::expected<Workspace::Held, ApiError> listing) {
            if (!listing) {
                observer->fail(providerError(listing.error()));
                return;
            }
            std::vector<const Entry*> taken;
            if (container == provider::kWorkingSet) {
                taken.reserve((*listing)->items.size());
                for (const auto& entry : (*listing)->items)
                    taken.push_back(&entry);
            } else {
                const auto path = workspace->folders().path(container);
                if (!path) {
                    observer->fail(provider::kNoSuchItem);
                    return;
                }
                taken = (*listing)->inside(*path);
            }
            batches(taken, workspace->folders(),
                    [&](std::vector<provider::Item> items) { observer->enumerated(std::move(items)); });
            observer->finish(std::nullopt);
        },
        container_);
}

void Enumerator::currentSyncAnchor(std::function<void(std::optional<std::string>)> handler) {
    if (!workingSet()) {
        handler(std::nullopt);
        return;
    }
    if (const auto reported = workspace_->reported()) {
        handler(reported->anchor());
        return;
    }
    workspace_->current(kEnumerationAge, [workspace = workspace_, handler = std::move(handler)](
                                             std::expected<Workspace::Held, ApiError> listing) {
        if (!listing) {
            handler(std::nullopt);
            return;
        }
        const Told told = workspace->told(**listing);
        workspace->setReported(told);
        handler(told.anchor());
    });
}

void Enumerator::enumerateChanges(std::shared_ptr<provider::ChangeObserver> observer, std::string anchor) {
    if (!workingSet()) {
        observer->finish(std::move(anchor), false);
        return;
    }
    auto earlier = workspace_->reported();
    if (!earlier || earlier->anchor() != anchor) {
        log(kAnchorExpired);
        workspace_->setReported(std::nullopt);
        observer->fail(provider::kSyncAnchorExpired);
        return;
    }
    workspace_->current(
        kChangesAge, [workspace = workspace_, earlier = std::move(*earlier),
                      observer = std::move(observer)](std::expected<Workspace::Held, ApiError> listing) {
            // A failure leaves the reported listing as it was, so the same anchor is answered next time.
            if (!listing) {
                observer->fail(providerError(listing.error()));
                return;
            }
            Told told = workspace->told(**listing);
            auto [changed, gone] = difference(earlier, told);
            log(fmt::format(fmt::runtime(kChangedGone), changed.size(), gone.size()));
            std::vector<const Entry*> entries;
            entries.reserve(changed.size());
            for (const auto& entry : changed)
                entries.push_back(&entry);
            batches(entries, workspace->folders(),
                    [&](std::vector<provider::Item> items) { observer->updated(std::move(items)); });
            if (!gone.empty()) {
                observer->deleted(gone);
                workspace->folders().forget(gone);
            }
            workspace->setReported(told);
            observer->finish(told.anchor(), false);
        });
}

std::expected<std::unique_ptr<Enumerator>, provider::Error> enumerator(std::shared_ptr<Workspace> workspace,
                                                                       std::string_view container) {
    if (container == provider::kTrashContainer) return std::unexpected(provider::kNoSuchItem);
    return std::make_unique<Enumerator>(std::move(workspace), std::string(container));
}

}  // namespace wenloxFiles
