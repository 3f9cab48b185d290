#include "computer/files/archive/entries.hpp"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/files/archive/libzip.hpp"
#include "computer/files/archive/paths.hpp"

namespace computer::files::archive {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCannotOpen = "Could not open it: {}";
constexpr std::string_view kNotAZip = "{} is not an archive wenlox can read (only a zip is).";
constexpr std::string_view kCannotFetch = "Could not read {}: {}";
// Framed `never`; {} second is the entry's name as the archive gives it.
constexpr std::string_view kLeadsOutside =
    "Nothing was done: {} holds an entry whose path leads outside it ({}), so wenlox does not open it.";
constexpr std::string_view kUnsupported =
    "Nothing was done: {} in {} is encrypted or packed in a way wenlox does not unpack.";
constexpr std::string_view kCannotReadEntry = "Could not read {} in {}: {}";

// The zip format's own numbers.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kHeaderSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMostComment = 65535;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint16_t kZip64Field = 0x0001;
// How many candidate directories are read whole before an archive whose end holds no usable one is given up.
constexpr int kMostDirectoriesRead = 4;
constexpr std::uint8_t kMsDos = 0;
constexpr std::uint8_t kUnix = 3;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kLinkBits = 0120000;

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}
std::uint64_t le64(std::string_view bytes, std::size_t at) {
    return le32(bytes, at) | static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

// What the archive sources need of a directory record that the zip library keeps to itself or would refuse:
// the name exactly as stored (a NUL in it included, which the library turns into a space), how it is
// encoded, the system that made the entry, and where the record and the entry's own header lie.
struct Stored {
    std::string name;  // decoded to UTF-8
    std::uint16_t flags = 0;
    std::uint8_t host = 0;
    std::uint32_t attributes = 0;
    std::uint16_t method = 0;
    std::uint64_t size = 0;    // uncompressed, as recorded
    std::uint64_t record = 0;  // where its directory record begins in the file
    std::uint64_t header = 0;  // where its local header begins
    // The name is marked UTF-8 but is not: the library refuses the whole archive over it, so the mark is
    // hidden from the library (the name is shown with U+FFFD all the same).
    bool mislabelled = false;
};

// The UTF-8 name an Info-ZIP Unicode Path field gives, when the field belongs to this very stored name (a
// tool that renamed the entry without knowing the field leaves a checksum that no longer matches).
std::optional<std::string> unicode_path(std::string_view extra, std::string_view stored) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = le16(extra, at);
        const std::size_t size = le16(extra, at + 2);
        if (at + 4 + size > extra.size()) break;
        const std::string_view field = extra.substr(at + 4, size);
        at += 4 + size;
        if (id != kUnicodePathField || field.size() < 5 || field[0] != 1) continue;
        if (le32(field, 1) != base::crc32(stored)) continue;
        const std::string_view name = field.substr(5);
        if (base::text::valid(name)) return std::string(name);
    }
    return std::nullopt;
}

std::string decoded(std::string_view stored, std::uint16_t flags, std::string_view extra) {
    if (flags & kUtf8Flag) return base::text::lossy(stored);
    if (auto name = unicode_path(extra, stored)) return std::move(*name);
    return base::text::from_cp437(stored);
}

// The 64-bit figures a Zip64 extended-information field gives for those the record leaves at their
// all-ones mark, in the order the format sets: the size, the compressed size, the header's offset.
void widened(std::string_view extra, std::uint64_t& size, std::uint64_t& packed, std::uint64_t& header) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = le16(extra, at);
        const std::size_t length = le16(extra, at + 2);
        if (at + 4 + length > extra.size()) return;
        std::string_view field = extra.substr(at + 4, length);
        at += 4 + length;
        if (id != kZip64Field) continue;
        for (std::uint64_t* figure : {&size, &packed, &header}) {
            if (*figure != 0xFFFFFFFF) continue;
            if (field.size() < 8) return;
            *figure = le64(field, 0);
            field.remove_prefix(8);
        }
        return;
    }
}

// One directory record at `at` of the directory's bytes, which lie at `offset` in the file; nothing when it
// is no whole record. `at` moves past it.
std::optional<Stored> record_at(std::string_view directory, std::uint64_t offset, std::size_t& at) {
    if (at + kHeaderSize > directory.size() || le32(directory, at) != kHeaderSignature) return std::nullopt;
    const std::size_t name_size = le16(directory, at + 28);
    const std::size_t extra_size = le16(directory, at + 30);
    const std::size_t comment_size = le16(directory, at + 32);
    const std::size_t next = at + kHeaderSize + name_size + extra_size + comment_size;
    if (next > directory.size()) return std::nullopt;
    const std::string_view record = directory.substr(at, next - at);
    const std::string_view name = record.substr(kHeaderSize, name_size);
    const std::string_view extra = record.substr(kHeaderSize + name_size, extra_size);
    Stored stored;
    stored.flags = le16(record, 8);
    stored.name = decoded(name, stored.flags, extra);
    stored.host = static_cast<std::uint8_t>(le16(record, 4) >> 8);
    stored.attributes = le32(record, 38);
    stored.method = le16(record, 10);
    stored.size = le32(record, 24);
    std::uint64_t packed = le32(record, 20);
    stored.header = le32(record, 42);
    widened(extra, stored.size, packed, stored.header);
    stored.record = offset + at;
    stored.mislabelled = (stored.flags & kUtf8Flag) && !base::text::valid(name);
    at = next;
    return stored;
}

// The central directory an end record describes: where it begins, how long it is and how many records it
// holds (from the Zip64 end record when the plain one points there); nothing when the record cannot be one.
struct Described {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

std::optional<Described> described(int fd, std::string_view tail, std::uint64_t tail_at, std::size_t end) {
    Described found{le32(tail, end + 16), le32(tail, end + 12), le16(tail, end + 10)};
    // Where the directory must end: the Zip64 end record, else this one.
    std::uint64_t limit = tail_at + end;
    if (found.count == 0xFFFF || found.size == 0xFFFFFFFF || found.offset == 0xFFFFFFFF) {
        if (end < kEnd64LocatorSize || le32(tail, end - kEnd64LocatorSize) != kEnd64LocatorSignature)
            return std::nullopt;
        const std::uint64_t end64_at = le64(tail, end - kEnd64LocatorSize + 8);
        const auto end64 = base::read_at(fd, end64_at, kEnd64Size);
        if (!end64 || le32(*end64, 0) != kEnd64Signature || end64_at >= limit) return std::nullopt;
        found = {le64(*end64, 48), le64(*end64, 40), le64(*end64, 32)};
        limit = end64_at;
    }
    if (found.offset > limit || found.size > limit - found.offset) return std::nullopt;
    if (found.count > found.size / kHeaderSize) return std::nullopt;
    return found;
}

// The records of the directory described; nothing when they are not all there, one after another.
std::optional<std::vector<Stored>> records(int fd, const Described& directory) {
    const auto bytes = base::read_at(fd, directory.offset, directory.size);
    if (!bytes) return std::nullopt;
    std::vector<Stored> found;
    found.reserve(directory.count);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory.count; ++i) {
        auto stored = record_at(*bytes, directory.offset, at);
        if (!stored) return std::nullopt;
        found.push_back(std::move(*stored));
    }
    return found;
}

// The archive's directory as found from its end: its records and where the end record that describes them
// lies. The end record is looked for in the file's last 64 KiB; a comment may hold its signature, even many
// times over, so a candidate is taken only when its directory begins with a record, the one whose comment
// runs to the file's end (as the archive's own does) first, the rest from the end back; and no more than a
// few directories are read whole before the archive is given up.
struct Directory {
    std::vector<Stored> records;
    std::uint64_t end = 0;
};

std::optional<Directory> directory(int fd, std::uint64_t file_size) {
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMostComment);
    const std::uint64_t tail_at = file_size - tail_size;
    const auto tail = base::read_at(fd, tail_at, tail_size);
    if (!tail || tail->size() < kEndSize) return std::nullopt;

    std::vector<std::size_t> candidates;
    for (std::size_t end = tail->size() - kEndSize + 1; end-- > 0;)
        if (le32(*tail, end) == kEndSignature) candidates.push_back(end);
    std::ranges::stable_partition(
        candidates, [&](std::size_t end) { return end + kEndSize + le16(*tail, end + 20) == tail->size(); });

    int read_whole = 0;
    for (const std::size_t end : candidates) {
        const auto found = described(fd, *tail, tail_at, end);
        if (!found) continue;
        if (found->count > 0) {
            const auto first = base::read_at(fd, found->offset, 4);
            if (!first || le32(*first, 0) != kHeaderSignature) continue;
        }
        directory_read(found->size);
        if (auto stored = records(fd, *found)) return Directory{std::move(*stored), tail_at + end};
        if (++read_whole == kMostDirectoriesRead) break;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> mode_of(const Stored& stored) {
    if (stored.attributes == 0) return std::nullopt;
    if (stored.host == kUnix) return stored.attributes >> 16;
    if (stored.host != kMsDos) return std::nullopt;
    std::uint32_t mode = stored.attributes & kDosFolder ? 040775 : 0100664;
    if (stored.attributes & kDosReadOnly) mode &= ~0222u;
    return mode;
}

// Whether the path, followed part by part from where it starts, ever leaves it: from the root, above its top
// with "..", or through a NUL (the system would take the name only up to it).
bool leads_outside(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return true;
    long depth = 0;
    for (std::size_t at = 0; at <= name.size();) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        depth += part == ".." ? -1 : 1;
        if (depth < 0) return true;
    }
    return false;
}

bool refused_as_unsupported(int code) {
    return code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD ||
           code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_OPNOTSUPP;
}

// The archive as the zip library is given it: the file up to the end of the end record chosen above, its
// comment taken away, and the UTF-8 mark hidden where a name does not hold it up. The library then finds
// exactly that directory, whatever the comment holds, and refuses no archive over one name.
struct View {
    int fd = -1;  // the caller's, open for as long as the library is
    std::uint64_t length = 0;
    // Bytes shown otherwise than the file has them, by their offset.
    std::map<std::uint64_t, std::uint8_t> changed;
    std::uint64_t at = 0;
    zip_error_t error{};

    // Clears the UTF-8 mark of the flags that begin at `flags`.
    void unmark(std::uint64_t flags) {
        const auto high = base::read_at(fd, flags + 1, 1);
        if (high) changed[flags + 1] = static_cast<std::uint8_t>((*high)[0]) & ~(kUtf8Flag >> 8);
    }

    zip_int64_t read(void* into, zip_uint64_t size) {
        const std::uint64_t wanted = std::min<std::uint64_t>(size, length - std::min(at, length));
        auto* bytes = static_cast<char*>(into);
        for (std::uint64_t done = 0; done < wanted;) {
            const ssize_t got = ::pread(fd, bytes + done, wanted - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                zip_error_set(&error, ZIP_ER_READ, got < 0 ? errno : EIO);
                return -1;
            }
            done += static_cast<std::uint64_t>(got);
        }
        for (auto it = changed.lower_bound(at); it != changed.end() && it->first < at + wanted; ++it)
            bytes[it->first - at] = static_cast<char>(it->second);
        at += wanted;
        return static_cast<zip_int64_t>(wanted);
    }

    static zip_int64_t serve(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* view = static_cast<View*>(state);
        switch (command) {
            case ZIP_SOURCE_OPEN:
                view->at = 0;
                return 0;
            case ZIP_SOURCE_READ:
                return view->read(data, length);
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = view->length;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&view->error, data, length);
            case ZIP_SOURCE_FREE:
                zip_error_fini(&view->error);
                delete view;
                return 0;
            case ZIP_SOURCE_SEEK: {
                const zip_int64_t to =
                    zip_source_seek_compute_offset(view->at, view->length, data, length, &view->error);
                if (to < 0) return -1;
                view->at = static_cast<std::uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(view->at);
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                    ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
            default:
                zip_error_set(&view->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }
};

}  // namespace

decltype(directory_read) directory_read;

struct Reader::State {
    base::Fd fd;
    std::uint64_t end = 0;
    std::vector<Stored> stored;
    // The library's reading of the same directory, opened at the first entry fetched; `view` is its source's.
    libzip::Archive zip;
    View* view = nullptr;
    std::string opening_failed;
};

Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

struct EntryData::State {
    struct Close {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };
    std::unique_ptr<zip_file_t, Close> file;
};

EntryData::EntryData(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryData::EntryData(EntryData&&) noexcept = default;
EntryData& EntryData::operator=(EntryData&&) noexcept = default;
EntryData::~EntryData() = default;

std::expected<std::size_t, std::string> EntryData::read(char* into, std::size_t size) {
    const zip_int64_t got = zip_fread(state_->file.get(), into, size);
    if (got < 0) return std::unexpected(std::string{zip_file_strerror(state_->file.get())});
    return static_cast<std::size_t>(got);
}

std::expected<Reader, std::string> open(const fs::path& archive, const fs::path& from) {
    auto file = base::open_regular(from.empty() ? archive : from);
    if (!file) return std::unexpected(fmt::format(fmt::runtime(kCannotOpen), base::error_text(file.error())));
    auto found = directory(file->fd.get(), static_cast<std::uint64_t>(file->info.st_size));
    if (!found) return std::unexpected(fmt::format(fmt::runtime(kNotAZip), acts::leaf_of(archive)));
    auto state = std::make_unique<Reader::State>();
    state->fd = std::move(file->fd);
    state->end = found->end;
    state->stored = std::move(found->records);
    return Reader{std::move(state)};
}

std::expected<std::vector<Entry>, std::string> entries(Reader& reader, const fs::path& archive, Kept kept) {
    auto& state = reader.state();
    std::vector<Entry> found;
    found.reserve(state.stored.size());
    std::string plain;
    for (std::uint64_t index = 0; index < state.stored.size(); ++index) {
        const Stored& stored = state.stored[index];
        const std::string_view name = stored.name;
        if (leads_outside(name))
            return std::unexpected(
                acts::why("never", fmt::format(fmt::runtime(kLeadsOutside), acts::leaf_of(archive), name)));

        plain.clear();
        bool shown = true;
        for (std::size_t at = 0; at <= name.size() && shown;) {
            std::size_t end = name.find('/', at);
            if (end == std::string_view::npos) end = name.size();
            const std::string_view part = name.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == "." || part == "..") continue;
            shown = kept == Kept::hidden_too ? !resource_forks(part) : !never_shown(part);
            if (!plain.empty()) plain += '/';
            plain += part;
        }
        if (!shown || plain.empty()) continue;

        Entry entry{plain, index, stored.size};
        entry.is_dir = name.ends_with('/') || name.ends_with('\\');
        entry.mode = mode_of(stored);
        entry.is_link = entry.mode && (*entry.mode & kLinkBits) == kLinkBits;
        entry.is_encrypted = stored.flags & kEncryptedFlag;
        found.push_back(std::move(entry));
    }
    return found;
}

namespace {

// The library opened over the view of the archive, once; its words when it cannot be.
zip_t* library(Reader::State& state) {
    if (state.zip) return state.zip.get();
    if (!state.opening_failed.empty()) return nullptr;
    auto* view = new View{state.fd.get(), state.end + kEndSize};
    zip_error_init(&view->error);
    view->changed[state.end + 20] = 0;  // the comment's length
    view->changed[state.end + 21] = 0;
    for (const Stored& stored : state.stored)
        if (stored.mislabelled) view->unmark(stored.record + 8);
    libzip::Error error;
    zip_source_t* source = zip_source_function_create(&View::serve, view, error.get());
    if (source == nullptr) {
        zip_error_fini(&view->error);
        delete view;
        state.opening_failed = error.text();
        return nullptr;
    }
    state.zip.reset(zip_open_from_source(source, ZIP_RDONLY, error.get()));
    if (!state.zip) {
        zip_source_free(source);
        state.opening_failed = error.text();
        return nullptr;
    }
    state.view = view;
    return state.zip.get();
}

}  // namespace

std::expected<EntryData, std::string> fetch(Reader& reader, const Entry& entry, std::string_view shown,
                                            const fs::path& archive) {
    auto& state = reader.state();
    const Stored& stored = state.stored[entry.index];
    const bool known = stored.method == ZIP_CM_STORE || stored.method == ZIP_CM_DEFLATE;
    if (!known || entry.is_encrypted) return std::unexpected(unreadable(shown, archive, true, ""));
    zip_t* zip = library(state);
    if (zip == nullptr) return std::unexpected(unreadable(shown, archive, false, state.opening_failed));
    // The entry's own header carries the mark too, which the library looks at when it opens the entry.
    if (const auto header = base::read_at(state.fd.get(), stored.header, kLocalHeaderSize)) {
        const std::size_t name_size = le16(*header, 26);
        const auto name = base::read_at(state.fd.get(), stored.header + kLocalHeaderSize, name_size);
        if ((le16(*header, 6) & kUtf8Flag) && name && !base::text::valid(*name))
            state.view->unmark(stored.header + 6);
    }

    auto data = std::make_unique<EntryData::State>();
    data->file.reset(zip_fopen_index(zip, entry.index, 0));
    if (!data->file) {
        const int code = zip_error_code_zip(zip_get_error(zip));
        return std::unexpected(unreadable(shown, archive, refused_as_unsupported(code), zip_strerror(zip)));
    }
    return EntryData{std::move(data)};
}

std::string unreadable(std::string_view entry, const fs::path& archive, bool unsupported,
                       std::string_view reader_error) {
    if (unsupported) return fmt::format(fmt::runtime(kUnsupported), entry, acts::leaf_of(archive));
    return fmt::format(fmt::runtime(kCannotReadEntry), entry, acts::leaf_of(archive), reader_error);
}

}  // namespace computer::files::archive
