// What the program and its media worker (mac/linux/media_worker.hpp) say to each other over the worker's
// standard input and output: one message each way per call, a head of JSON (what is asked, or the answer)
// with the large byte strings beside it (pixels, JPEG, paths, which may be any bytes), and the services'
// values as such messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "mac/pdf_documents.hpp"
#include "mac/pictures.hpp"
#include "mac/speech.hpp"
#include "mac/text_recognition.hpp"

namespace mac::media {

struct Message {
    base::Json head = base::Json::object();
    std::vector<std::string> blobs;

    // Keeps the bytes beside the head; the index the head names them by.
    std::size_t keep(std::string bytes);
    // The bytes the head's `key` names; empty when it names none.
    const std::string& kept(const base::Json& head_part, std::string_view key) const;
};

// Writes the whole message; false when the other side no longer reads.
bool send(int fd, const Message& message);
// The next whole message, waiting as long as it takes; nothing at the end of the stream or on bytes that
// are no message.
std::optional<Message> receive(int fd);

// How a wait for a message ended without one.
enum class Unheard {
    late,  // the deadline passed
    gone,  // the stream ended or carried no message
};
// The next whole message, waiting until `deadline` on `clock`.
std::expected<Message, Unheard> receive(int fd, base::Clock& clock, base::Instant deadline);

// The values of the services, as parts of a head (bitmaps keep their pixels in the message).
base::Json bitmap_part(Message& message, const Bitmap& bitmap);
// The bitmap; nothing when its bytes are not exactly width × height × bands (of 1 to `kMostBands`).
inline constexpr std::uint32_t kMostBands = 4;
std::optional<Bitmap> bitmap_from(const Message& message, const base::Json& part);
base::Json sheet_part(Message& message, const Sheet& sheet);
// The sheet, and the bitmaps its tiles point at (which must outlive it).
Sheet sheet_from(const Message& message, const base::Json& part, std::vector<Bitmap>& bitmaps);
base::Json failure_part(const PictureFailure& failure);
PictureFailure failure_from(const base::Json& part);
base::Json line_part(const TextLine& line);
TextLine line_from(const base::Json& part);
base::Json box_part(const PdfBox& box);
PdfBox box_from(const base::Json& part);
base::Json widget_part(const PdfWidget& widget);
PdfWidget widget_from(const base::Json& part);
base::Json texts_part(const std::vector<std::string>& texts);
std::vector<std::string> texts_from(const base::Json& part);
// A picture's facts, their texts kept in the message (a camera may write any bytes there).
base::Json facts_part(Message& message, const ImageFacts& facts);
ImageFacts facts_from(const Message& message, const base::Json& part);
// Heard words, their texts kept in the message (a dictionary may hold any bytes).
base::Json words_part(Message& message, const std::vector<Said>& words);
std::vector<Said> words_from(const Message& message, const base::Json& part);

}  // namespace mac::media
