// The system's own package manager, where the system has one (a Mac has none; Homebrew is a program of the
// member's): what its repositories offer and what it has installed, and one package installed or removed
// through it. It installs only from the repositories the system trusts, whose packages are signed, and it
// asks the member for the system's own authentication itself; what it says when it will not is passed on in
// its own words.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

// One package as the manager describes it.
struct Package {
    std::string id;  // the manager's own name for this very package: name, version, processor, origin
    std::string name;
    std::string version;
    std::string summary;
    std::string homepage;  // empty when it names none
    bool installed = false;
    // Of an installed one: whether it was installed because someone asked for it (the member, or a program on
    // their behalf), not only as what another package needs.
    bool chosen = false;
    // The system's word for how much it needs an installed package ("required", "important", "standard",
    // "optional", …); empty where the system keeps none for it; nothing where that could not be asked (the
    // system's own list of its packages did not answer, or does not know the package).
    std::optional<std::string> priority;
    bool operator==(const Package&) const = default;
};

// What removing installed packages would do, as the manager works it out without changing anything.
struct Removal {
    // Every package that would go, those asked for among them, as `installed` gives them.
    std::vector<Package> going;
    // The ids of the packages it would install, update or otherwise change besides.
    std::vector<std::string> otherwise;
    bool operator==(const Removal&) const = default;
};

struct Packages {
    virtual ~Packages() = default;
    // Whether the system has a package manager that can be asked.
    virtual bool present() = 0;
    // The package of exactly that name, its details read: the newest the repositories offer for this
    // computer's processor, or where `installed_only` the one installed. Nothing when there is none; the
    // manager's words when it could not be asked within `limit`.
    virtual std::expected<std::optional<Package>, std::string> find(std::string_view name,
                                                                    bool installed_only,
                                                                    std::chrono::milliseconds limit) = 0;
    // The packages installed, each name once, in the manager's order (their details are not read); its words
    // when it could not say.
    virtual std::expected<std::vector<Package>, std::string> installed(std::chrono::milliseconds limit) = 0;
    // What removing these installed packages (their ids) would remove, and whatever else it would change,
    // worked out with everything that depends on them going too, as some managers remove it whatever they
    // are told; nothing is changed. The manager's words when it could not say within `limit`.
    virtual std::expected<Removal, std::string> removal(const std::vector<std::string>& ids,
                                                        std::chrono::milliseconds limit) = 0;
    // Installs the package `find` gave (its id), from trusted, signed repositories only; removes exactly
    // these installed packages, asking that nothing that depends on them goes too (which not every manager
    // heeds: `removal` of the same ids says what really would). The manager's words when it did not, or did
    // not within `limit`.
    virtual std::expected<void, std::string> install(std::string_view id,
                                                     std::chrono::milliseconds limit) = 0;
    virtual std::expected<void, std::string> remove(const std::vector<std::string>& ids,
                                                    std::chrono::milliseconds limit) = 0;
};

template <>
std::unique_ptr<Packages> built_in<Packages>();

inline Packages& packages() {
    return Slot<Packages>::get();
}

}  // namespace mac
