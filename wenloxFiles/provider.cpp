#include "wenloxFiles/provider.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "mac/workspace.hpp"
#include "wenloxFiles/item.hpp"

namespace wenloxFiles {
namespace {

namespace fs = std::filesystem;
namespace provider = mac::provider;

using Shared = std::shared_ptr<Workspace>;

// A path inside a folder path ("" for the top).
std::string joined(std::string_view parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    return fmt::format("{}/{}", parent, name);
}

bool inside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

provider::Item made(const Entry& entry, Workspace& workspace) {
    return Item(entry, workspace.folders()).read();
}

Written answered(const Entry& entry, Workspace& workspace, bool fetch = false) {
    return Written{.item = made(entry, workspace), .pending = 0, .fetch = fetch, .error = std::nullopt};
}

Written failed(provider::Error error) {
    return Written{.item = std::nullopt, .pending = 0, .fetch = false, .error = error};
}

// Tells the system the working set changed, so that it asks for the changes; its answer is passed over.
void signalWorkingSet(const std::string& domain) {
    if (auto manager = mac::extension().manager(domain)) manager->signal_working_set([](auto) {});
}

// A new destination name: a random UUID in its upper-case form.
std::string destinationName() {
    std::string name = base::uuid4();
    std::ranges::transform(name, name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// One creation, carried from attempt to attempt.
struct Creation {
    Shared workspace;
    std::string path;
    bool folder = false;
    std::optional<fs::path> contents;
    bool oneName = false;
    Provider::Progress progress;
    Provider::Wrote done;
};

void make(std::shared_ptr<Creation> creation, std::int64_t n);

void taken(std::shared_ptr<Creation> creation, std::int64_t n, std::string attempted) {
    creation->workspace->current(
        kWriteAge, [creation, n, attempted](std::expected<Workspace::Held, ApiError> listing) {
            if (listing) {
                const auto& items = (*listing)->items;
                const auto holder =
                    std::ranges::find_if(items, [&](const Entry& entry) { return entry.path == attempted; });
                // Making a folder where a folder is: that one is the answer.
                if (holder != items.end() && creation->folder && holder->folder)
                    return creation->done(answered(*holder, *creation->workspace));
            }
            if (creation->oneName) return creation->done(failed(provider::kFilenameCollision));
            if (n >= kAttempts) return creation->done(failed(notKept()));
            creation->progress->set_total(creation->progress->total() + Api::kProgressUnits);
            make(creation, n + 1);
        });
}

void make(std::shared_ptr<Creation> creation, std::int64_t n) {
    std::string attempted = numbered(creation->path, n);
    auto answer = [creation, n, attempted](std::expected<Entry, ApiError> entry) {
        if (entry) {
            creation->workspace->wrote();
            return creation->done(answered(*entry, *creation->workspace));
        }
        if (entry.error() == ApiError{ApiError::refused, 409}) return taken(creation, n, attempted);
        creation->done(failed(refusal(entry.error())));
    };
    if (creation->folder)
        creation->workspace->api().makeFolder(attempted, std::move(answer));
    else
        creation->workspace->api().make(attempted, creation->contents, creation->progress, std::move(answer));
}

// The name step of a modification, once the content step has left `current`.
void rename(Shared workspace, std::string domain, Entry current, std::string target, bool fetch,
            Provider::Wrote done) {
    auto finish = [workspace](Entry entry, bool fetch, const Provider::Wrote& done) {
        workspace->wrote();
        done(answered(entry, *workspace, fetch));
    };
    if (target == current.path || current.home.value_or(false))
        return finish(std::move(current), fetch, done);
    auto moved = [workspace, domain, current, fetch, done, finish](std::expected<Entry, ApiError> entry) {
        if (entry) {
            // A folder's contents now have other paths.
            if (entry->folder) signalWorkingSet(domain);
            return finish(std::move(*entry), fetch, done);
        }
        const auto& error = entry.error();
        // Refused names and places leave the item where it was, without an error.
        if (error == ApiError{ApiError::refused, 409} || error == ApiError{ApiError::refused, 422} ||
            error.kind == ApiError::forbidden)
            return finish(current, fetch, done);
        done(failed(refusal(error)));
    };
    if (current.folder)
        workspace->move(current.path, std::move(target), std::move(moved));
    else
        workspace->api().move(current.path, std::move(target), false, std::move(moved));
}

}  // namespace

provider::Error refusal(const ApiError& error) {
    log(fmt::format(fmt::runtime(kRefused), text(error)));
    // A write differs from a read where the service refuses the item itself, not its reading.
    if (error.kind == ApiError::forbidden) return provider::kNoWritePermission;
    if (error == ApiError{ApiError::refused, 422}) return notKept();
    if (error == ApiError{ApiError::refused, 413}) return provider::kInsufficientQuota;
    return readError(error);
}

provider::Error notKept() {
    return mac::extension().major_version() >= 13 ? provider::kExcludedFromSync
                                                  : provider::kCannotSynchronize;
}

Provider::Provider(provider::Domain domain, WorkspaceSetup setup)
    : domain_(std::move(domain)), workspace_(Workspace::make(domain_.identifier, std::move(setup))) {}

Provider::Progress Provider::item(std::string_view identifier, Looked done) {
    auto progress = provider::progress(0);
    if (identifier == provider::kRootContainer) {
        done(RootItem().read());
        return progress;
    }
    if (identifier == provider::kTrashContainer || identifier == provider::kWorkingSet) {
        done(std::unexpected(provider::kNoSuchItem));
        return progress;
    }
    workspace_->current(kLookupAge,
                        [workspace = workspace_, identifier = std::string(identifier),
                         done = std::move(done)](std::expected<Workspace::Held, ApiError> listing) {
                            if (!listing) return done(std::unexpected(providerError(listing.error())));
                            const auto entry = workspace->entry(identifier, **listing);
                            if (!entry) return done(std::unexpected(provider::kNoSuchItem));
                            done(made(*entry, *workspace));
                        });
    return progress;
}

Provider::Progress Provider::fetchContents(std::string_view identifier, Fetched done,
                                           Api::Arriving arriving) {
    auto progress = provider::progress(Api::kProgressUnits);
    std::optional<fs::path> folder;
    if (auto manager = mac::extension().manager(domain_.identifier))
        if (auto temporary = manager->temporary_folder()) folder = std::move(*temporary);
    if (!folder) {
        done(std::unexpected(provider::kCannotSynchronize));
        return progress;
    }
    fs::path destination = *folder / destinationName();
    workspace_->current(
        kLookupAge, [workspace = workspace_, identifier = std::string(identifier), destination, progress,
                     done = std::move(done), arriving = std::move(arriving)](
                        std::expected<Workspace::Held, ApiError> listing) mutable {
            if (!listing) return done(std::unexpected(providerError(listing.error())));
            auto entry = workspace->entry(identifier, **listing);
            if (!entry || entry->folder) return done(std::unexpected(provider::kNoSuchItem));
            const std::string path = entry->path;
            const auto size = entry->size;
            workspace->api().fetch(
                path, destination, progress,
                [workspace, listed = std::move(*entry), destination,
                 done = std::move(done)](std::expected<wenloxFiles::Fetched, ApiError> fetched) {
                    if (!fetched) {
                        // Not what the listing said it is: the next look asks the service afresh.
                        if (fetched.error().kind == ApiError::refused) workspace->wrote();
                        return done(std::unexpected(providerError(fetched.error())));
                    }
                    std::error_code failed;
                    const auto size = fs::file_size(destination, failed);
                    const Entry now{
                        .id = listed.id,
                        .path = listed.path,
                        .folder = false,
                        .head = fetched->head.empty() ? listed.head : fetched->head,
                        .bytes = fetched->bytes.empty() ? listed.bytes : fetched->bytes,
                        .size = failed ? listed.size
                                       : std::optional<std::int64_t>(static_cast<std::int64_t>(size)),
                        .modified = listed.modified,
                        .home = std::nullopt,
                    };
                    if (now.bytes == listed.bytes) return done(Contents{destination, made(now, *workspace)});
                    // A download that names another version than the listing: newer when a listing asked
                    // now names it too (the file changed meanwhile); else what a save of it is based on is
                    // the listing's, never one the service has left behind, which would make the save a copy
                    // beside the file.
                    workspace->current(kWriteAge, [workspace, listed, now, destination,
                                                   done](std::expected<Workspace::Held, ApiError> fresh) {
                        const auto entry =
                            fresh ? workspace->entry(Item::identifier(listed, workspace->folders()), **fresh)
                                  : std::nullopt;
                        Entry taken = now;
                        if (!entry || entry->bytes != now.bytes) {
                            taken.head = listed.head;
                            taken.bytes = listed.bytes;
                        }
                        done(Contents{destination, made(taken, *workspace)});
                    });
                },
                std::move(arriving),
                size && *size >= 0 ? std::optional(static_cast<std::uint64_t>(*size)) : std::nullopt);
        });
    return progress;
}

Provider::Progress Provider::createItem(const provider::Item& model, std::optional<fs::path> contents,
                                        std::uint32_t options, Wrote done) {
    auto progress = provider::progress(Api::kProgressUnits);
    const auto parent = workspace_->folders().path(model.parent);
    if (!parent) {
        done(failed(provider::kNoSuchItem));
        return progress;
    }
    const std::string type = model.content_type.empty() ? std::string(kDataType) : model.content_type;
    if (type == kSymbolicLinkType) {
        done(failed(notKept()));
        return progress;
    }
    auto creation = std::make_shared<Creation>(Creation{
        .workspace = workspace_,
        .path = joined(*parent, model.filename),
        // A type conforms to itself.
        .folder = type == kDirectoryType || mac::workspace().conforms(type, kDirectoryType),
        .contents = std::move(contents),
        .oneName = (options & kOneName) != 0,
        .progress = progress,
        .done = std::move(done),
    });
    if (!creation->folder && !creation->contents && (options & provider::kMayAlreadyExist)) {
        // Looked up, never made: the file is there already or it is not.
        workspace_->current(kWriteAge, [creation](std::expected<Workspace::Held, ApiError> listing) {
            if (listing) {
                const auto& items = (*listing)->items;
                const auto found = std::ranges::find_if(
                    items, [&](const Entry& entry) { return !entry.folder && entry.path == creation->path; });
                if (found != items.end()) return creation->done(answered(*found, *creation->workspace));
            }
            creation->done(Written{});
        });
        return progress;
    }
    make(std::move(creation), 1);
    return progress;
}

Provider::Progress Provider::modifyItem(const provider::Item& item, const provider::Version& base,
                                        std::uint32_t changed, std::optional<fs::path> contents, Wrote done) {
    auto progress = provider::progress(Api::kProgressUnits);
    const bool renames = (changed & (provider::kFilenameField | provider::kParentField)) != 0;
    const bool saves = (changed & provider::kContentsField) != 0 && contents.has_value();
    workspace_->current(
        kWriteAge, [workspace = workspace_, domain = domain_.identifier, item, opened = base.content, renames,
                    saves, contents = std::move(contents), progress,
                    done = std::move(done)](std::expected<Workspace::Held, ApiError> listing) {
            if (!listing) return done(failed(refusal(listing.error())));
            auto entry = workspace->entry(item.identifier, **listing);
            if (!entry) return done(failed(provider::kNoSuchItem));
            std::string target = entry->path;
            if (renames) {
                const auto parent = workspace->folders().path(item.parent);
                if (!parent) return done(failed(provider::kNoSuchItem));
                target = joined(*parent, item.filename);
            }
            if (!saves || entry->folder)
                return rename(workspace, domain, std::move(*entry), std::move(target), false, done);
            const std::string path = entry->path;
            workspace->api().save(path, *contents, base::text::lossy(opened), progress,
                                  [workspace, domain, listed = std::move(*entry), target = std::move(target),
                                   done](std::expected<Saved, ApiError> saved) mutable {
                                      if (!saved) return done(failed(refusal(saved.error())));
                                      // Kept beside the file: the copy reaches the system through the working
                                      // set's changes, and the file's own contents are fetched again.
                                      if (saved->beside) signalWorkingSet(domain);
                                      rename(workspace, domain,
                                             saved->item ? std::move(*saved->item) : std::move(listed),
                                             std::move(target), saved->beside, done);
                                  });
        });
    return progress;
}

Provider::Progress Provider::deleteItem(std::string_view identifier, std::uint32_t options, Deleted done) {
    auto progress = provider::progress(0);
    const bool recursive = (options & provider::kRecursive) != 0;
    workspace_->current(
        kWriteAge, [workspace = workspace_, domain = domain_.identifier, identifier = std::string(identifier),
                    recursive, done = std::move(done)](std::expected<Workspace::Held, ApiError> listing) {
            if (!listing) return done(refusal(listing.error()));
            const Workspace::Held held = *listing;
            const auto entry = workspace->entry(identifier, *held);
            // Nothing left to delete.
            if (!entry) return done(std::nullopt);
            if (entry->home.value_or(false)) return done(provider::kDeletionRejected);
            const std::string path = entry->path;
            if (entry->folder && !recursive &&
                std::ranges::any_of(held->items, [&](const Entry& one) { return inside(one.path, path); }))
                return done(provider::kDirectoryNotEmpty);

            const bool folder = entry->folder;
            auto trashed = [workspace, domain, held, path, folder,
                            done](std::expected<Trashed, ApiError> answer) {
                // Not found: gone already, as asked.
                if (!answer && answer.error().kind != ApiError::notFound) {
                    if (answer.error().kind == ApiError::forbidden) return done(provider::kDeletionRejected);
                    return done(refusal(answer.error()));
                }
                if (folder) {
                    std::vector<std::string> gone;
                    for (const auto& one : held->items)
                        if (one.folder && (one.path == path || inside(one.path, path)))
                            gone.push_back(Item::identifier(one, workspace->folders()));
                    workspace->folders().forget(gone);
                    signalWorkingSet(domain);
                }
                workspace->wrote();
                done(std::nullopt);
            };
            if (folder)
                workspace->trash(path, std::move(trashed));
            else
                workspace->api().trash(path, false, std::move(trashed));
        });
    return progress;
}

std::expected<std::unique_ptr<Enumerator>, provider::Error> Provider::enumerator(std::string_view container) {
    return wenloxFiles::enumerator(workspace_, container);
}

}  // namespace wenloxFiles
