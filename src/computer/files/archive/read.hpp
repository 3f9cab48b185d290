// The two read-only views into a zip archive: one folder level of it, and the bytes of one entry.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace computer::files::archive {

// The most rows one listing gives.
inline constexpr std::size_t kMostListed = 500;

// The answer of `ComputerFiles` for a path inside an archive: {success, items, receipt}, one row per child
// of the folder level named by `inner` (as `split` gave it), in the order in which its first entry stands in
// the archive; or the refusal. Folders the archive holds only by the paths of their entries are listed like
// stored ones; an empty stored folder lists no rows.
// The archive is read from `from` when that is given (as the guard held it, `Held::at`); so too below.
std::expected<base::Json, std::string> list(const std::filesystem::path& archive, std::string_view inner,
                                            const std::filesystem::path& from = {});

// The bytes of the file entry `inner`, at most `limit` of them, or the refusal. The recorded size is
// compared with the limit first, and the data is cut off one byte past the recorded size, so an entry that
// lies about its size never costs more than one byte beyond what its record admits.
std::expected<std::string, std::string> entry_bytes(const std::filesystem::path& archive,
                                                    std::string_view inner, std::uint64_t limit,
                                                    const std::filesystem::path& from = {});

// The same entry streamed into the open file `into` (its bytes never held whole), with the same refusals and
// "Nothing was read: …" for a write that fails; the number of bytes written. With `most` given only that
// many are taken, for a reader that shows no more: the rest is never read.
std::expected<std::uint64_t, std::string> entry_into(const std::filesystem::path& archive,
                                                     std::string_view inner, std::uint64_t limit, int into,
                                                     const std::filesystem::path& from = {},
                                                     std::optional<std::uint64_t> most = std::nullopt);

}  // namespace computer::files::archive
