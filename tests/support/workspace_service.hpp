// A workspace of the service, played on a loopback executor for the File Provider extension's tests: files
// with ids and their head and bytes versions, folders, and a listing whose tag changes with every change
// (a matching If-None-Match answers 304). It answers the five paths the extension speaks:
//
//     GET  /api/executor/files                      the listing {"tag", "items"}
//     GET  /api/executor/file?path=                 a file's bytes, with X-Wenlox-Head and X-Wenlox-Bytes
//     POST /api/executor/file?path=                 a new file from the body: its entry
//     PUT  /api/executor/file?path=&expected_bytes=&file_browser=
//                                                   new bytes: {"beside": false, "item"}, or the upload kept
//                                                   beside the file when expected_bytes is not its bytes
//     POST /api/executor/folder  {"path"}           a new folder: its entry
//     POST /api/executor/move    {"path", "new_path", "folder"}   the moved entry (a folder with all under
//     it) POST /api/executor/trash   {"path", "folder"}               {"trashed": n}
//
// A test may have any answer in its place: a status (`fail`), a held request (the executor's `hold`), or
// an answer of its own (the executor's `answer`, set after the service's). Requests without the bearer token
// `token()` answer 401. Under `strain` it plays a service that struggles: slow, refusing some requests and
// answering others out of their order.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "support/executor.hpp"

namespace test_support {

class WorkspaceService {
public:
    static constexpr std::string_view kFiles = "/api/executor/files";
    static constexpr std::string_view kFile = "/api/executor/file";
    static constexpr std::string_view kFolder = "/api/executor/folder";
    static constexpr std::string_view kMove = "/api/executor/move";
    static constexpr std::string_view kTrash = "/api/executor/trash";

    // One file or folder as the service keeps it.
    struct Kept {
        std::string id;
        bool folder = false;
        std::string head;
        std::string bytes;     // the contents' version (files)
        std::string contents;  // files, unless `from` names a file that holds them
        std::optional<std::filesystem::path> from;
        bool home = false;
        std::string modified = "2024-05-01T12:34:56.789Z";
    };

    // Answers the five paths on `executor` from now on, for the workspace `workspace` and the bearer token.
    WorkspaceService(Executor& executor, std::string workspace = "w1", std::string token = "wx_token");
    ~WorkspaceService();

    const std::string& workspace() const;
    const std::string& token() const;

    // Adds a folder (and none of its parents); a `home` folder is one of the workspace's fixed top folders.
    void folder(std::string path, bool home = false);
    // Adds a file with these contents; its id.
    std::string file(std::string path, std::string contents);
    // Changes a file's contents as another device would: it keeps its id, and gets new versions.
    void change(const std::string& path, std::string contents);
    // Adds a file whose contents are read from `from` as they are sent; its id.
    std::string file_from(std::string path, std::filesystem::path from);

    // What is kept at a path now, and the whole listing as the service would answer it.
    std::optional<Kept> at(std::string_view path) const;
    std::map<std::string, Kept> all() const;
    std::string tag() const;
    base::Json listing() const;

    // Every request to the path (of any method) answers this status with an empty object, until `heal`; or,
    // given `times`, only that many of the next ones.
    void fail(std::string path, int status, std::optional<int> times = std::nullopt);
    void heal();

    // What went to the workspace's Trash, by the path each had, in the order it went.
    std::vector<std::string> trash() const;

    // A service under strain, chosen request by request by a generator seeded with `seed`: each request
    // waits a while (up to `slow`) before it is done and answered; a share of them (`failing`) is refused
    // with 503 and does nothing; and a share (`reordered`) waits for the request that comes after it (for
    // at most `held` when none comes), which is done and answered first.
    struct Strain {
        std::uint32_t seed = 1;
        std::chrono::milliseconds slow{0};
        double failing = 0;
        double reordered = 0;
        std::chrono::milliseconds held{100};
    };
    // What the strain did since it was set.
    struct Strained {
        std::uint64_t requests = 0;
        std::uint64_t refused = 0;
        std::uint64_t reordered = 0;
    };
    // Puts the service under strain from now on; `std::nullopt` ends it. Requests on their way finish as
    // they began.
    void strain(std::optional<Strain> strain);
    Strained strained() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace test_support
