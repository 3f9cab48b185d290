#include "computer/files/archive/entries.hpp"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/files/archive/libzip.hpp"
#include "computer/files/archive/paths.hpp"

namespace computer::archive {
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
constexpr std::size_t kMostComment = 65535;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kUnicodePathField = 0x7075;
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

// `size` bytes of the file from `offset`; nothing when the file is shorter or a read fails.
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

// What the zip library keeps to itself of a directory record: the name exactly as stored (a NUL in it
// included, which the library turns into a space), how it is encoded, and the system that made the entry.
struct Stored {
    std::string name;  // decoded to UTF-8
    std::uint16_t flags = 0;
    std::uint8_t host = 0;
    std::uint32_t attributes = 0;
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

// The `count` records of the central directory that the end record at `end` describes; nothing when they
// are not all there.
std::optional<std::vector<Stored>> records(int fd, std::string_view tail, std::uint64_t tail_at,
                                           std::size_t end, std::uint64_t count) {
    std::uint64_t total = le16(tail, end + 10);
    std::uint64_t size = le32(tail, end + 12);
    std::uint64_t offset = le32(tail, end + 16);
    if (total == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
        if (end < kEnd64LocatorSize || le32(tail, end - kEnd64LocatorSize) != kEnd64LocatorSignature)
            return std::nullopt;
        const auto end64 = read_at(fd, le64(tail, end - kEnd64LocatorSize + 8), kEnd64Size);
        if (!end64 || le32(*end64, 0) != kEnd64Signature) return std::nullopt;
        total = le64(*end64, 32);
        size = le64(*end64, 40);
        offset = le64(*end64, 48);
    }
    if (total != count || offset > tail_at + end || size > tail_at + end - offset) return std::nullopt;
    const auto directory = read_at(fd, offset, size);
    if (!directory) return std::nullopt;

    std::vector<Stored> found;
    found.reserve(count);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + kHeaderSize > directory->size() || le32(*directory, at) != kHeaderSignature)
            return std::nullopt;
        const std::size_t name_size = le16(*directory, at + 28);
        const std::size_t extra_size = le16(*directory, at + 30);
        const std::size_t comment_size = le16(*directory, at + 32);
        const std::size_t next = at + kHeaderSize + name_size + extra_size + comment_size;
        if (next > directory->size()) return std::nullopt;
        const std::string_view record = std::string_view(*directory).substr(at, next - at);
        const std::uint16_t flags = le16(record, 8);
        found.push_back({decoded(record.substr(kHeaderSize, name_size), flags,
                                 record.substr(kHeaderSize + name_size, extra_size)),
                         flags, static_cast<std::uint8_t>(le16(record, 4) >> 8), le32(record, 38)});
        at = next;
    }
    return found;
}

// The directory the zip library read at opening, record by record. The end record is looked for from the
// end of the file back; a comment may hold its signature, so each candidate is tried until one describes a
// directory of the entries the library found.
std::optional<std::vector<Stored>> directory(int fd, std::uint64_t file_size, std::uint64_t count) {
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kMostComment);
    const std::uint64_t tail_at = file_size - tail_size;
    const auto tail = read_at(fd, tail_at, tail_size);
    if (!tail || tail->size() < kEndSize) return std::nullopt;
    for (std::size_t end = tail->size() - kEndSize + 1; end-- > 0;) {
        if (le32(*tail, end) != kEndSignature) continue;
        if (auto found = records(fd, *tail, tail_at, end, count)) return found;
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

}  // namespace

struct Reader::State {
    libzip::Archive zip;
    std::vector<Stored> stored;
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
    const auto not_a_zip = [&] {
        return std::unexpected(fmt::format(fmt::runtime(kNotAZip), acts::leaf_of(archive)));
    };
    const std::uint64_t file_size = static_cast<std::uint64_t>(file->info.st_size);

    // The library reads through a stream over our own descriptor, which no program started meanwhile
    // inherits (the library's own opening would duplicate it without that care).
    std::FILE* stream = ::fdopen(file->fd.get(), "rb");
    if (stream == nullptr)
        return std::unexpected(fmt::format(fmt::runtime(kCannotOpen), base::error_text(errno)));
    const int fd = file->fd.release();
    libzip::Error error;
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, error.get());
    if (source == nullptr) {
        std::fclose(stream);
        return not_a_zip();
    }
    auto state = std::make_unique<Reader::State>();
    state->zip.reset(zip_open_from_source(source, ZIP_RDONLY, error.get()));
    if (!state->zip) {
        zip_source_free(source);
        return not_a_zip();
    }
    auto stored =
        directory(fd, file_size, static_cast<std::uint64_t>(zip_get_num_entries(state->zip.get(), 0)));
    if (!stored) return not_a_zip();
    state->stored = std::move(*stored);
    return Reader{std::move(state)};
}

std::expected<std::vector<Entry>, std::string> entries(Reader& reader, const fs::path& archive) {
    auto& state = reader.state();
    std::vector<Entry> found;
    for (std::uint64_t index = 0; index < state.stored.size(); ++index) {
        zip_stat_t stat;
        if (zip_stat_index(state.zip.get(), index, 0, &stat) != 0)
            return std::unexpected(fmt::format(fmt::runtime(kCannotFetch), acts::leaf_of(archive),
                                               zip_strerror(state.zip.get())));
        const Stored& stored = state.stored[index];
        const std::string_view name = stored.name;
        if (leads_outside(name))
            return std::unexpected(
                acts::why("never", fmt::format(fmt::runtime(kLeadsOutside), acts::leaf_of(archive), name)));

        std::string plain;
        bool shown = true;
        for (std::size_t at = 0; at <= name.size() && shown;) {
            std::size_t end = name.find('/', at);
            if (end == std::string_view::npos) end = name.size();
            const std::string_view part = name.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == "." || part == "..") continue;
            shown = !never_shown(part);
            if (!plain.empty()) plain += '/';
            plain += part;
        }
        if (!shown || plain.empty()) continue;

        Entry entry{std::move(plain), index, stat.size};
        entry.is_dir = name.ends_with('/') || name.ends_with('\\');
        entry.mode = mode_of(stored);
        entry.is_link = entry.mode && (*entry.mode & kLinkBits) == kLinkBits;
        entry.is_encrypted = stored.flags & kEncryptedFlag;
        found.push_back(std::move(entry));
    }
    return found;
}

std::expected<EntryData, std::string> fetch(Reader& reader, const Entry& entry, std::string_view shown,
                                            const fs::path& archive) {
    zip_t* zip = reader.state().zip.get();
    zip_stat_t stat;
    if (zip_stat_index(zip, entry.index, 0, &stat) != 0)
        return std::unexpected(unreadable(shown, archive, false, zip_strerror(zip)));
    const bool plain = !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD) || stat.encryption_method == ZIP_EM_NONE;
    const bool known = (stat.valid & ZIP_STAT_COMP_METHOD) &&
                       (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE);
    if (!plain || !known || entry.is_encrypted) return std::unexpected(unreadable(shown, archive, true, ""));

    auto state = std::make_unique<EntryData::State>();
    state->file.reset(zip_fopen_index(zip, entry.index, 0));
    if (!state->file) {
        const int code = zip_error_code_zip(zip_get_error(zip));
        return std::unexpected(unreadable(shown, archive, refused_as_unsupported(code), zip_strerror(zip)));
    }
    return EntryData{std::move(state)};
}

std::string unreadable(std::string_view entry, const fs::path& archive, bool unsupported,
                       std::string_view reader_error) {
    if (unsupported) return fmt::format(fmt::runtime(kUnsupported), entry, acts::leaf_of(archive));
    return fmt::format(fmt::runtime(kCannotReadEntry), entry, acts::leaf_of(archive), reader_error);
}

}  // namespace computer::archive
