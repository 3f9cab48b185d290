#include "support/raw_zip.hpp"

#include <zlib.h>

#include <fstream>

#include "base/digest.hpp"

namespace test_support {
namespace {

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string deflated(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

RawEntry unix_entry(std::string name, std::string data, std::uint32_t mode) {
    RawEntry entry{std::move(name), std::move(data)};
    entry.attributes = mode << 16;
    return entry;
}

std::filesystem::path write_raw_zip(const std::filesystem::path& file, const std::vector<RawEntry>& entries,
                                    std::string_view comment) {
    std::string body;
    std::string directory;
    for (const RawEntry& entry : entries) {
        const std::string stored = entry.method == 8 ? deflated(entry.data) : entry.data;
        const std::uint32_t crc = entry.crc.value_or(base::crc32(entry.data));
        const std::uint32_t size = entry.size.value_or(static_cast<std::uint32_t>(entry.data.size()));
        const auto offset = static_cast<std::uint32_t>(body.size());

        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, entry.flags);
        put16(body, entry.method);
        put16(body, 0);     // time
        put16(body, 0x21);  // date: 1980-01-01
        put32(body, crc);
        put32(body, static_cast<std::uint32_t>(stored.size()));
        put32(body, size);
        put16(body, static_cast<std::uint32_t>(entry.name.size()));
        put16(body, 0);
        body += entry.name;
        body += stored;

        put32(directory, 0x02014b50);
        put16(directory, static_cast<std::uint32_t>(entry.host) << 8 | 30);
        put16(directory, 20);
        put16(directory, entry.flags);
        put16(directory, entry.method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(stored.size()));
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, static_cast<std::uint32_t>(entry.extra.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.attributes);
        put32(directory, offset);
        directory += entry.name;
        directory += entry.extra;
    }
    const std::string end =
        end_record(static_cast<std::uint32_t>(entries.size()), static_cast<std::uint32_t>(directory.size()),
                   static_cast<std::uint32_t>(body.size()), static_cast<std::uint16_t>(comment.size()));
    std::ofstream out{file, std::ios::binary | std::ios::trunc};
    out << body << directory << end << comment;
    return file;
}

std::string end_record(std::uint32_t count, std::uint32_t size, std::uint32_t offset, std::uint16_t comment) {
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count);
    put16(end, count);
    put32(end, size);
    put32(end, offset);
    put16(end, comment);
    return end;
}

std::string unicode_path_field(std::string_view name, std::string_view stored) {
    std::string field;
    put16(field, 0x7075);
    put16(field, static_cast<std::uint32_t>(5 + name.size()));
    field += '\x01';
    put32(field, base::crc32(stored));
    field += name;
    return field;
}

}  // namespace test_support
