// A folder served over FUSE from a folder beneath it, as NFS, CIFS and many FUSE file systems serve theirs on
// Linux: everything passes through, but a rename asked not to replace anything (RENAME_NOREPLACE, or any
// other flag) is refused with EINVAL. It is served from threads of this process for as long as this lives,
// and a test may hold the reads and listings of some of its paths unanswered, as a stalled server would.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace test_support {

class FlaglessMount {
public:
    // Serves `backing` at `mount`, two folders that exist; `mounted` says whether it could.
    FlaglessMount(std::filesystem::path backing, std::filesystem::path mount);
    // Unmounts it and ends its threads, once all that was open through it is closed (a program that holds
    // something open there ends first).
    ~FlaglessMount();
    FlaglessMount(const FlaglessMount&) = delete;
    FlaglessMount& operator=(const FlaglessMount&) = delete;

    bool mounted() const;

    // What a hold takes: the reads of files and the listings of folders, or the writes of files, or the
    // writes of files once the first half of each one's bytes is written, as a write is left when its program
    // ends in the middle of it.
    enum class Held { reads, writes, torn_writes };
    // From now on, the reads of files and the listings of folders (or, with `Held::writes` and
    // `Held::torn_writes`, the writes of files) whose path (below the mount, from "/") `which` takes wait,
    // unanswered, until `let_go` with the number given here; the first `passing` of them go on unheld. A file
    // it takes is read past the page cache, so that each read comes here (one made through the mount too).
    int hold(std::function<bool(std::string_view path)> which, std::size_t passing = 0, Held what = Held::reads);
    // Waits, for a bounded while of real time, until at least `count` reads or listings wait on hold
    // `held`; whether they came.
    bool await_waiting(int held, std::size_t count) const;
    // Lets what waits on hold `held` go on, and what it would take later pass.
    void let_go(int held);
    // Lets what waits on hold `held` go, failed (EIO) as by a server that dropped it, and what it would take
    // later pass: a write held while its program was killed never lands after it.
    void refuse(int held);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace test_support
