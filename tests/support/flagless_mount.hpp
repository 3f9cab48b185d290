// A folder served over FUSE from a folder beneath it, as NFS, CIFS and many FUSE file systems serve theirs on
// Linux: everything passes through, but a rename asked not to replace anything (RENAME_NOREPLACE, or any
// other flag) is refused with EINVAL. It is served from a thread of this process for as long as this lives.
#pragma once

#include <filesystem>
#include <memory>

namespace test_support {

class FlaglessMount {
public:
    // Serves `backing` at `mount`, two folders that exist; `mounted` says whether it could.
    FlaglessMount(std::filesystem::path backing, std::filesystem::path mount);
    // Unmounts it and ends its thread.
    ~FlaglessMount();
    FlaglessMount(const FlaglessMount&) = delete;
    FlaglessMount& operator=(const FlaglessMount&) = delete;

    bool mounted() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace test_support
