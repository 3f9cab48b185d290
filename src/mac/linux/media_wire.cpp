#include "mac/linux/media_wire.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/proc.hpp"

namespace mac::media {
namespace {

using base::Json;

// No head or byte string the services exchange comes near this: a longer one is taken for garbage rather
// than allocated.
constexpr std::uint64_t kMostPart = 2ull << 30;
// How often a wait for an answer looks at its clock.
constexpr int kLookEveryMs = 50;
// The memory a part is first given; it grows as its bytes come, to at most twice what came.
constexpr std::size_t kFirstPiece = 64 * 1024;

void put_number(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t number_in(const char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Reads exactly `size` bytes into `into`; with a clock, gives up at its deadline.
std::expected<void, Unheard> read_exactly(int fd, char* into, std::size_t size, base::Clock* clock,
                                          base::Instant deadline) {
    while (size > 0) {
        if (clock) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock->now());
            if (left.count() <= 0) return std::unexpected(Unheard::late);
            pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
            const int ready =
                ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), kLookEveryMs)));
            if (ready < 0 && errno != EINTR) return std::unexpected(Unheard::gone);
            if (ready <= 0) continue;
        }
        const ssize_t got = ::read(fd, into, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return std::unexpected(Unheard::gone);
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<std::string, Unheard> read_part(int fd, base::Clock* clock, base::Instant deadline) {
    char length[8];
    if (auto read = read_exactly(fd, length, 8, clock, deadline); !read) return std::unexpected(read.error());
    const std::uint64_t size = number_in(length);
    if (size > kMostPart) return std::unexpected(Unheard::gone);
    // Memory is taken as the bytes come, never on the length's word alone: a worker that claims gigabytes
    // and sends none costs next to nothing.
    std::string bytes;
    while (bytes.size() < size) {
        const std::size_t held = bytes.size();
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - held, std::max(kFirstPiece, held)));
        bytes.resize(held + piece);
        if (auto read = read_exactly(fd, bytes.data() + held, piece, clock, deadline); !read)
            return std::unexpected(read.error());
    }
    return bytes;
}

std::expected<Message, Unheard> read_message(int fd, base::Clock* clock, base::Instant deadline) {
    auto head = read_part(fd, clock, deadline);
    if (!head) return std::unexpected(head.error());
    auto parsed = base::json::parse(*head);
    if (!parsed || !parsed->is_object()) return std::unexpected(Unheard::gone);
    auto count = read_part(fd, clock, deadline);
    if (!count || count->size() != 8) return std::unexpected(count ? Unheard::gone : count.error());
    Message message{.head = std::move(*parsed), .blobs = {}};
    const std::uint64_t blobs = number_in(count->data());
    if (blobs > 64 * 1024) return std::unexpected(Unheard::gone);
    for (std::uint64_t i = 0; i < blobs; ++i) {
        auto blob = read_part(fd, clock, deadline);
        if (!blob) return std::unexpected(blob.error());
        message.blobs.push_back(std::move(*blob));
    }
    return message;
}

double number_at(const Json& part, std::string_view key) {
    const Json& value = base::json::at(part, key);
    return value.is_number() ? value.get<double>() : 0.0;
}

std::uint32_t count_at(const Json& part, std::string_view key) {
    return base::json::as_u32(base::json::at(part, key)).value_or(0);
}

}  // namespace

std::size_t Message::keep(std::string bytes) {
    blobs.push_back(std::move(bytes));
    return blobs.size() - 1;
}

const std::string& Message::kept(const Json& head_part, std::string_view key) const {
    static const std::string none;
    const auto index = base::json::as_u64(base::json::at(head_part, key));
    return index && *index < blobs.size() ? blobs[*index] : none;
}

bool send(int fd, const Message& message) {
    auto head = base::json::compact(message.head);
    if (!head) return false;
    // Most messages are a few hundred bytes: they go in one write, and a large byte string in one of its own.
    std::string out;
    put_number(out, head->size());
    out += *head;
    put_number(out, 8);
    put_number(out, message.blobs.size());
    const base::Fd to{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
    for (const auto& blob : message.blobs) {
        put_number(out, blob.size());
        if (blob.size() < kFirstPiece) {
            out += blob;
            continue;
        }
        if (!base::proc::write_all(to, out) || !base::proc::write_all(to, blob)) return false;
        out.clear();
    }
    return out.empty() || base::proc::write_all(to, out);
}

std::optional<Message> receive(int fd) {
    auto message = read_message(fd, nullptr, {});
    if (!message) return std::nullopt;
    return std::move(*message);
}

std::expected<Message, Unheard> receive(int fd, base::Clock& clock, base::Instant deadline) {
    return read_message(fd, &clock, deadline);
}

Json bitmap_part(Message& message, const Bitmap& bitmap) {
    return {{"width", bitmap.width},
            {"height", bitmap.height},
            {"bands", bitmap.bands},
            {"pixels", message.keep(std::string(bitmap.pixels.begin(), bitmap.pixels.end()))}};
}

std::optional<Bitmap> bitmap_from(const Message& message, const Json& part) {
    const std::string& pixels = message.kept(part, "pixels");
    const std::uint32_t width = count_at(part, "width");
    const std::uint32_t height = count_at(part, "height");
    const std::uint32_t bands = count_at(part, "bands");
    // Whoever reads the pixels walks them by the sizes: the bytes must be exactly that many.
    if (bands < 1 || bands > kMostBands || pixels.size() % bands != 0 ||
        pixels.size() / bands != std::uint64_t{width} * height)
        return std::nullopt;
    return Bitmap{.width = width,
                  .height = height,
                  .bands = bands,
                  .pixels = std::vector<std::uint8_t>(pixels.begin(), pixels.end())};
}

Json sheet_part(Message& message, const Sheet& sheet) {
    Json blanks = Json::array();
    for (const auto& blank : sheet.blanks)
        blanks.push_back({{"x", blank.x}, {"y", blank.y}, {"width", blank.width}, {"height", blank.height}});
    Json tiles = Json::array();
    for (const auto& tile : sheet.tiles)
        if (tile.bitmap)
            tiles.push_back({{"bitmap", bitmap_part(message, *tile.bitmap)}, {"x", tile.x}, {"y", tile.y}});
    Json labels = Json::array();
    for (const auto& label : sheet.labels)
        labels.push_back(
            {{"text", label.text}, {"x", label.x}, {"y", label.y}, {"size", label.size}, {"ink", label.ink}});
    return {{"width", sheet.width},        {"height", sheet.height},    {"ground", sheet.ground},
            {"blanks", std::move(blanks)}, {"tiles", std::move(tiles)}, {"labels", std::move(labels)}};
}

Sheet sheet_from(const Message& message, const Json& part, std::vector<Bitmap>& bitmaps) {
    Sheet sheet{.width = count_at(part, "width"),
                .height = count_at(part, "height"),
                .ground = static_cast<std::uint8_t>(count_at(part, "ground")),
                .blanks = {},
                .tiles = {},
                .labels = {}};
    if (const Json& blanks = base::json::at(part, "blanks"); blanks.is_array())
        for (const auto& blank : blanks)
            sheet.blanks.push_back({.x = count_at(blank, "x"),
                                    .y = count_at(blank, "y"),
                                    .width = count_at(blank, "width"),
                                    .height = count_at(blank, "height")});
    const Json& tiles = base::json::at(part, "tiles");
    bitmaps.clear();
    if (tiles.is_array()) {
        // Filled whole before the tiles point into it, so that nothing moves under them.
        bitmaps.reserve(tiles.size());
        for (const auto& tile : tiles) {
            // A tile whose bytes are not its sizes' is left off the sheet.
            auto bitmap = bitmap_from(message, base::json::at(tile, "bitmap"));
            if (!bitmap) continue;
            bitmaps.push_back(std::move(*bitmap));
            sheet.tiles.push_back(
                {.bitmap = &bitmaps.back(), .x = count_at(tile, "x"), .y = count_at(tile, "y")});
        }
    }
    if (const Json& labels = base::json::at(part, "labels"); labels.is_array())
        for (const auto& label : labels)
            sheet.labels.push_back({.text = base::json::text_at(label, "text"),
                                    .x = count_at(label, "x"),
                                    .y = count_at(label, "y"),
                                    .size = count_at(label, "size"),
                                    .ink = static_cast<std::uint8_t>(count_at(label, "ink"))});
    return sheet;
}

Json failure_part(const PictureFailure& failure) {
    return {{"why", static_cast<int>(failure.why)}, {"words", failure.words}};
}

PictureFailure failure_from(const Json& part) {
    const std::uint32_t why = count_at(part, "why");
    return {
        .why = why <= static_cast<std::uint32_t>(Unread::late) ? static_cast<Unread>(why) : Unread::broken,
        .words = base::json::text_at(part, "words")};
}

Json line_part(const TextLine& line) {
    return {{"text", line.text}, {"x", line.x},   {"y", line.y},  {"w", line.w},
            {"h", line.h},       {"dx", line.dx}, {"dy", line.dy}};
}

TextLine line_from(const Json& part) {
    return {.text = base::json::text_at(part, "text"),
            .x = number_at(part, "x"),
            .y = number_at(part, "y"),
            .w = number_at(part, "w"),
            .h = number_at(part, "h"),
            .dx = number_at(part, "dx"),
            .dy = number_at(part, "dy")};
}

Json words_part(Message& message, const std::vector<Said>& words) {
    Json out = Json::array();
    for (const Said& word : words)
        out.push_back({{"text", message.keep(word.text)},
                       {"at", word.at},
                       {"length", word.length},
                       {"confidence", word.confidence}});
    return out;
}

std::vector<Said> words_from(const Message& message, const Json& part) {
    std::vector<Said> words;
    if (!part.is_array()) return words;
    for (const Json& word : part)
        words.push_back({.text = message.kept(word, "text"),
                         .at = number_at(word, "at"),
                         .length = number_at(word, "length"),
                         .confidence = number_at(word, "confidence")});
    return words;
}

Json box_part(const PdfBox& box) {
    return {{"width", box.width}, {"height", box.height}, {"rotation", box.rotation}};
}

PdfBox box_from(const Json& part) {
    return {.width = number_at(part, "width"),
            .height = number_at(part, "height"),
            .rotation = static_cast<int>(number_at(part, "rotation"))};
}

Json widget_part(const PdfWidget& widget) {
    return {{"type", widget.type},       {"name", widget.name},
            {"control", widget.control}, {"read_only", widget.read_only},
            {"value", widget.value},     {"choices", texts_part(widget.choices)},
            {"on", widget.on},           {"state_name", widget.state_name}};
}

PdfWidget widget_from(const Json& part) {
    return {.type = base::json::text_at(part, "type"),
            .name = base::json::text_at(part, "name"),
            .control = base::json::text_at(part, "control"),
            .read_only = base::json::at(part, "read_only") == Json(true),
            .value = base::json::text_at(part, "value"),
            .choices = texts_from(base::json::at(part, "choices")),
            .on = base::json::at(part, "on") == Json(true),
            .state_name = base::json::text_at(part, "state_name")};
}

Json texts_part(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const auto& text : texts)
        out.push_back(text);
    return out;
}

std::vector<std::string> texts_from(const Json& part) {
    return base::json::as_texts(part).value_or(std::vector<std::string>{});
}

namespace {

// Each text fact and its key on the wire.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> ImageFacts::*>, 6> kFactTexts = {{
    {"date_time_original", &ImageFacts::date_time_original},
    {"offset_time_original", &ImageFacts::offset_time_original},
    {"make", &ImageFacts::make},
    {"model", &ImageFacts::model},
    {"latitude_ref", &ImageFacts::latitude_ref},
    {"longitude_ref", &ImageFacts::longitude_ref},
}};
constexpr std::array<std::pair<std::string_view, std::optional<double> ImageFacts::*>, 2> kFactNumbers = {{
    {"latitude", &ImageFacts::latitude},
    {"longitude", &ImageFacts::longitude},
}};

}  // namespace

Json facts_part(Message& message, const ImageFacts& facts) {
    Json out = Json::object();
    for (const auto& [key, member] : kFactTexts)
        if (const auto& text = facts.*member) out[std::string(key)] = message.keep(*text);
    for (const auto& [key, member] : kFactNumbers)
        if (const auto& number = facts.*member) out[std::string(key)] = *number;
    return out;
}

ImageFacts facts_from(const Message& message, const Json& part) {
    ImageFacts facts;
    if (!part.is_object()) return facts;
    for (const auto& [key, member] : kFactTexts)
        if (!base::json::at(part, key).is_null()) facts.*member = message.kept(part, key);
    for (const auto& [key, member] : kFactNumbers)
        if (const Json& number = base::json::at(part, key); number.is_number())
            facts.*member = number.get<double>();
    return facts;
}

}  // namespace mac::media
