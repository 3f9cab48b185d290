// The `wenlox` program (a `PairedProgram`) laid in a folder of its own with a relay in its media worker's
// place (tests/stand-ins/media-relay): the real worker behind it, and at a chosen call the relay holds it
// until the test opens a gate, ends after it, or lies in the worker's place. Acts are handed one by one and
// their answers awaited; what the relays did is awaited in their log.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "support/paired_program.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class RelayedProgram {
public:
    const std::filesystem::path& home() const { return program_.home(); }
    PairedProgram& program() { return program_; }

    // Starts the program, each of its workers behind a relay that does `what` ("hold", "end-after", "lie";
    // nothing: it only passes) at the calls `op`.
    bool start(std::string_view op, std::string_view what,
               std::vector<std::pair<std::string, std::string>> env = {});

    // Hands the act to the next poll; its call id.
    std::string hand(std::string_view name, base::Json arguments);
    // The result the program posted for the call; null, with the test failed, when none came in time.
    base::Json result_of(const std::string& call);
    base::Json answer(std::string_view name, base::Json arguments) {
        return result_of(hand(name, std::move(arguments)));
    }

    // Whether the relays' log comes to hold `count` lines that end with `what` ("holding open", "lied at
    // decode", "ended after write").
    bool logged(std::string_view what, std::size_t count = 1) const;
    // Lets every held call go on.
    void open_gate() const;

private:
    TempDir bin_;
    TempDir relay_;
    PairedProgram program_;
    std::size_t handed_ = 0;
};

// The granted file at `name` made a link to `target`, as one rename.
void swap_for_link(const std::filesystem::path& name, const std::filesystem::path& target);

// The words of a PDF's pages as this process reads them.
std::string pdf_words(const std::filesystem::path& pdf);

// The memory the process holds now, from the kernel's count; 0 when it cannot be read.
std::int64_t resident_bytes(pid_t pid);

}  // namespace test_support
