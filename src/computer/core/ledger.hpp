// A ledger kept beside computer.json: what the agent moved somewhere it can be brought back from, and where
// to. The file is a compact JSON array of rows, oldest first, holding at most the newest `most`; a row is an
// array that begins with two texts (what the thing was, where it is now), and a ledger may add what else
// identifies the thing after them. Every change reads, changes and writes it whole under the ledger's one
// lock, and the write goes through a file beside it and a rename, so acts that change it at the same moment
// never lose a row and a write cut short leaves the ledger as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace computer {

class Ledger {
public:
    using Pair = std::pair<std::string, std::string>;
    using Row = base::Json;

    // The file's name beside the settings file, and how many rows it keeps.
    Ledger(std::string_view name, std::size_t most) : name_(name), most_(most) {}
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    // The file beside the settings file `config`.
    std::filesystem::path file(const std::filesystem::path& config) const;

    // The pairs of a ledger of two texts a row; a missing file or one that is no JSON array reads as empty,
    // and an entry that is no pair of texts is passed over.
    std::vector<Pair> read(const std::filesystem::path& config) const;

    // Writes the newest `most` of the pairs whole; a failure to write is let go, as the act that changed the
    // ledger has been done.
    void write(const std::filesystem::path& config, const std::vector<Pair>& pairs) const;

    // Reads the pairs, lets `change` alter them and writes them when it answers true, all under the lock.
    void change(const std::filesystem::path& config,
                const std::function<bool(std::vector<Pair>&)>& change) const;

    // The same for a ledger whose rows say more than two texts: every array that begins with two texts.
    std::vector<Row> rows(const std::filesystem::path& config) const;
    void change_rows(const std::filesystem::path& config,
                     const std::function<bool(std::vector<Row>&)>& change) const;

private:
    void write_held(const std::filesystem::path& config, const std::vector<Row>& rows) const;
    std::vector<Row> read_held(const std::filesystem::path& config) const;

    std::string_view name_;
    std::size_t most_;
    mutable std::mutex lock_;
};

}  // namespace computer
