// The built-in pages: each stored Brotli-compressed under its path ("/index.html") and expanded afresh every
// time the window asks for it, so the plain page is never kept. Beside them, the two tables of
// content-security hashes the framework would add to the pages' policy, both empty: nothing rewrites the
// start page.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace context {

class Assets {
public:
    // Path to stored (compressed) bytes.
    using Stored = std::map<std::string, std::string, std::less<>>;
    // Hashes ("sha256-…"), for every page and per page keyed like the pages.
    using Hashes = std::vector<std::string>;
    using PageHashes = std::map<std::string, Hashes, std::less<>>;

    Assets() = default;
    explicit Assets(Stored stored) : stored_(std::move(stored)) {}

    // The page at `path` expanded; nothing when there is no such page or its stored bytes do not expand to a
    // whole page (never a part of one).
    std::optional<std::string> get(std::string_view path) const;

    const Stored& stored() const { return stored_; }
    const Hashes& global_hashes() const { return global_hashes_; }
    const PageHashes& page_hashes() const { return page_hashes_; }

    bool operator==(const Assets&) const = default;

private:
    Stored stored_;
    Hashes global_hashes_;
    PageHashes page_hashes_;
};

// The pages of this build: the start page, compressed when the program was built.
Assets embedded();

}  // namespace context
