// Reading a zip archive's central directory into entries, and an entry's data. Every act opens the archive
// afresh and reads the whole directory again: nothing is cached, and the archive is only ever read. The
// directory is read here, from the archive's end, and the zip library is handed exactly that directory when
// an entry's data is fetched, so a listing never waits on the library and both always agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"

namespace computer::files::archive {

// One usable entry of the central directory.
struct Entry {
    // Its plain parts joined by "/": no leading, trailing or doubled "/", no "." or "..".
    std::string name;
    // Its place in the central directory, by which its data is fetched.
    std::uint64_t index = 0;
    // The uncompressed size the directory records; the data may say otherwise.
    std::uint64_t size = 0;
    bool is_dir = false;
    bool is_link = false;
    bool is_encrypted = false;
    // The Unix mode, as the system that made the entry records it; nothing when it records none.
    std::optional<std::uint32_t> mode;
};

// An archive open for reading.
class Reader {
public:
    struct State;
    explicit Reader(std::unique_ptr<State> state);
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// The archive open for reading, or "Could not open it: …" or "… is not an archive wenlox can read (only a
// zip is)." It is read from `from` when that is given (the archive as the guard held it, `Held::at`). Its
// directory is found from its end, however many end records its comment holds: a few candidate directories
// at most are read whole.
std::expected<Reader, std::string> open(const std::filesystem::path& archive,
                                        const std::filesystem::path& from = {});

// Called with the size of each candidate directory read whole; a test counts the work an archive costs.
extern base::Hook<void(std::uint64_t bytes)> directory_read;

// Which entries `entries` gives: those the archive acts show, or every one a program's archive needs, hidden
// ones too (a bundle's hidden files are part of what its seal covers). Those under __MACOSX, the resource
// forks Finder's own zipping adds, are never given.
enum class Kept { shown, hidden_too };

// The usable entries in directory order, or why there are none. A name marked UTF-8 that is not shows its
// bad bytes as U+FFFD. An entry whose path leads outside the
// archive (from the root, above its top with "..", or through a NUL) refuses the whole archive, framed
// `never`; the entries `kept` leaves out are left out silently.
std::expected<std::vector<Entry>, std::string> entries(Reader& reader, const std::filesystem::path& archive,
                                                       Kept kept = Kept::shown);

// The decompressed data of one file entry, checked against its CRC-32 at its end.
class EntryData {
public:
    struct State;
    explicit EntryData(std::unique_ptr<State> state);
    EntryData(EntryData&&) noexcept;
    EntryData& operator=(EntryData&&) noexcept;
    ~EntryData();

    // Up to `size` bytes into `into`; 0 at the end; the reader's description of a fault (a damaged stream,
    // a CRC-32 that does not match).
    std::expected<std::size_t, std::string> read(char* into, std::size_t size);

private:
    std::unique_ptr<State> state_;
};

// The entry's data for reading, or the text of `unreadable` for `shown` (the name the caller's texts use).
// Only stored and Deflate entries are read: every other method is refused as unsupported, even where the
// zip library could decode it, so what wenlox unpacks does not depend on how that library was built.
std::expected<EntryData, std::string> fetch(Reader& reader, const Entry& entry, std::string_view shown,
                                            const std::filesystem::path& archive);

// The text for an entry the reader refused: `unsupported` for encryption or a method or feature it does not
// unpack, else the reader's own words.
std::string unreadable(std::string_view entry, const std::filesystem::path& archive, bool unsupported,
                       std::string_view reader_error);

}  // namespace computer::files::archive
