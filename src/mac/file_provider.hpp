// The Mac's File Provider domain manager: the locations Finder shows for the member's workspaces, each one a
// domain served by the File Provider extension. Only wenlox-finder talks to it.
//
// This build serves each domain with a host program of its own (wenlox-files) that mounts the workspace as a
// folder under the member's home; the system's own manager serves them on a Mac.
//
// Every call answers through its completion, once, on whatever thread the system picks, possibly before the
// call returns and possibly never: the caller bounds its own wait and ignores an answer that comes too late.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

struct FileProvider {
    // One registered domain.
    struct Domain {
        std::string id;       // its identifier: the workspace id
        std::string name;     // its display name: the workspace name
        bool enabled = true;  // false once the member switched the location off in the system's settings
        bool operator==(const Domain&) const = default;
    };

    // What a call brings: its value, or the system's words for the error.
    template <class Value>
    using Done = std::function<void(std::expected<Value, std::string>)>;

    virtual ~FileProvider() = default;

    // The registered domains, in the system's order.
    virtual void domains(Done<std::vector<Domain>> done) = 0;
    // Registers a domain with the identifier and display name; a new domain never syncs a Trash of its own.
    virtual void add(const std::string& id, const std::string& name, Done<void> done) = 0;
    // Removes a registered domain.
    virtual void remove(const Domain& domain, Done<void> done) = 0;
    // The path of the folder the system shows for the domain's root, or the empty text when it gives no
    // folder. An error when the system has no manager for the domain.
    virtual void root_path(const Domain& domain, Done<std::string> done) = 0;
    // Tells the system the domain's working set changed, so that it asks the extension again.
    virtual void signal(const Domain& domain, Done<void> done) = 0;
    // The program is quitting: where the program itself keeps the locations served, they stop being served
    // (and come back the next time the domains are asked for); where the system serves them on its own,
    // nothing happens.
    virtual void rest(Done<void> done) { done({}); }
};

template <>
std::unique_ptr<FileProvider> built_in<FileProvider>();

inline FileProvider& file_provider() {
    return Slot<FileProvider>::get();
}

}  // namespace mac
