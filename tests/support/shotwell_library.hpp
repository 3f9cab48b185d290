// The member's Shotwell library as a test lays it: the library Debian 12's Shotwell (0.30.17) made on its
// first start, as `sqlite3 .dump` wrote it (tests/fixtures/shotwell/empty-library.sql), laid at
// `<data>/shotwell/data/photo.db`, with the photos, videos, events and tags a test adds written as Shotwell
// writes them when it imports: a photo or video named in a tag's list as "thumb" or "video-" and sixteen
// hexadecimal digits, with a comma after each; flags 0x4 for the trash and 0x10 for a flag; when it was taken
// in seconds since 1970 (0 when the file does not say), the file's own time beside it. Only the desktop tests
// build it (SQLite comes with the records module they link).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class ShotwellLibrary {
public:
    // Shotwell's marks on a photo or video.
    static constexpr std::int64_t kTrashed = 0x4;
    static constexpr std::int64_t kFlagged = 0x10;

    struct Media {
        std::int64_t id = 0;
        bool video = false;
        std::filesystem::path file;
        long width = 0, height = 0;
        std::int64_t exposure = 0;   // when it was taken; 0 when unknown
        std::int64_t timestamp = 0;  // the file's time
        int orientation = 1;
        std::int64_t flags = 0;
        std::int64_t event = -1;
        int rating = 0;
        double duration = 0;
        std::string title, comment;
    };

    // The empty library at `data`/shotwell/data/photo.db.
    explicit ShotwellLibrary(const std::filesystem::path& data);

    void add(const Media& media);
    // An event; an empty name is none, as Shotwell keeps an event it named by its day.
    void event(std::int64_t id, std::string_view name);
    // A tag and the photos and videos it holds, by their names in its list ("thumb000…1", "video-000…2").
    void tag(std::int64_t id, std::string_view name, const std::vector<std::string>& held);
    // Runs the statements as they are.
    void sql(std::string_view statements);

    // The name Shotwell gives a photo or video in its lists.
    static std::string named(std::int64_t id, bool video = false);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace test_support
