// The media worker's side of the calls (mac/linux/media_worker.hpp): each message is one call of the
// services, answered in the order it came; one document, open to be read or to be changed, is kept between
// calls. A call that throws ends the worker after its answer, as what the library left behind is not to be
// trusted with the next one.
#include <poll.h>
#include <sys/resource.h>

#include <exception>
#include <optional>

#include "base/threads.hpp"
#include "mac/linux/media_wire.hpp"
#include "mac/linux/media_worker.hpp"

namespace mac::media {
namespace {

using base::Json;
namespace fs = std::filesystem;

// The words for a bitmap whose bytes are not its sizes'.
constexpr std::string_view kNoBitmap = "the picture's bytes do not match its size";
// The words for a hearing that ended without telling anything.
constexpr std::string_view kNothingTold = "it ended without a word";

fs::path path_at(const Message& message, std::string_view key) {
    return fs::path(message.kept(message.head, key));
}

std::uint32_t index_at(const Json& head, std::string_view key) {
    return base::json::as_u32(base::json::at(head, key)).value_or(0);
}

Scaling scaling_of(const Json& head) {
    return {.longest = index_at(head, "longest"),
            .most_pixels = base::json::as_u64(base::json::at(head, "most_pixels")).value_or(0)};
}

int quality_of(const Json& head) {
    const Json& quality = base::json::at(head, "quality");
    return quality.is_number_integer() ? quality.get<int>() : 80;
}

Json widgets_part(const std::vector<PdfWidget>& widgets) {
    Json out = Json::array();
    for (const auto& widget : widgets)
        out.push_back(widget_part(widget));
    return out;
}

// The processor time the next call may use: what was used so far and the call's own share.
void allow_processor(std::chrono::seconds share) {
    rusage used{};
    if (::getrusage(RUSAGE_SELF, &used) != 0) return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0) return;
    const rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    const rlim_t wanted = spent + static_cast<rlim_t>(share.count());
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_CPU, &limit);
}

class Server {
public:
    explicit Server(const Served& services) : services_(services) {}

    Message answer(const Message& asked) {
        const Json& head = asked.head;
        const std::string op = base::json::text_at(head, "op");
        Message out;
        if (op == "decode") {
            auto decoded = services_.pictures.decode(path_at(asked, "file"), scaling_of(head),
                                                     base::json::at(head, "grey") == Json(true));
            if (decoded)
                out.head["bitmap"] = bitmap_part(out, *decoded);
            else
                out.head["failure"] = failure_part(decoded.error());
        } else if (op == "jpeg") {
            auto jpeg = services_.pictures.jpeg(path_at(asked, "file"), scaling_of(head), quality_of(head));
            if (jpeg)
                out.head["jpeg"] = out.keep(std::move(*jpeg));
            else
                out.head["failure"] = failure_part(jpeg.error());
        } else if (op == "encode") {
            const auto bitmap = bitmap_from(asked, head["bitmap"]);
            auto jpeg = bitmap ? services_.pictures.encode(*bitmap, quality_of(head))
                               : std::unexpected(std::string(kNoBitmap));
            if (jpeg)
                out.head["jpeg"] = out.keep(std::move(*jpeg));
            else
                out.head["error"] = jpeg.error();
        } else if (op == "sheet") {
            std::vector<Bitmap> bitmaps;
            auto drawn = services_.pictures.draw(sheet_from(asked, head["sheet"], bitmaps));
            if (drawn)
                out.head["bitmap"] = bitmap_part(out, *drawn);
            else
                out.head["error"] = drawn.error();
        } else if (op == "facts") {
            out.head["facts"] = facts_part(out, services_.pictures.facts(path_at(asked, "file")));
        } else if (op == "preferred") {
            out.head["texts"] = texts_part(services_.recognition.preferred());
        } else if (op == "supported") {
            out.head["texts"] = texts_part(services_.recognition.supported());
        } else if (op == "recognise") {
            const Json& limit = base::json::at(head, "limit");
            const auto bitmap = bitmap_from(asked, head["bitmap"]);
            auto lines = bitmap ? services_.recognition.recognise(
                                      *bitmap, texts_from(head["languages"]),
                                      std::chrono::milliseconds(
                                          limit.is_number_integer() ? limit.get<std::int64_t>() : 0))
                                : std::unexpected(std::string(kNoBitmap));
            if (lines) {
                Json found = Json::array();
                for (const auto& line : *lines)
                    found.push_back(line_part(line));
                out.head["lines"] = std::move(found);
            } else {
                out.head["error"] = lines.error();
            }
        } else if (op == "speech") {
            out.head["recogniser"] = services_.speech.recogniser();
            out.head["status"] = services_.speech.status();
            auto language = services_.speech.language();
            if (language) {
                out.head["language"] = out.keep(std::move(*language));
            } else {
                out.head["unheard"] = static_cast<int>(language.error().why);
                out.head["identifier"] = out.keep(std::move(language.error().identifier));
            }
        } else if (op == "hear") {
            hearing(path_at(asked, "file"), out);
        } else if (op == "open") {
            document_ = services_.documents.open(path_at(asked, "file"));
            out.head["opened"] = document_ != nullptr;
            if (document_) {
                out.head["locked"] = document_->locked();
                out.head["encrypted"] = document_->encrypted();
                out.head["count"] = document_->count();
            }
        } else if (op == "change") {
            change_ = services_.documents.change(path_at(asked, "file"));
            out.head["opened"] = change_ != nullptr;
        } else if (op == "close") {
            // What still works on in the background would take the next call's time and memory.
            if (document_ && document_->unfinished()) out.head["ending"] = true;
            document_.reset();
            change_.reset();
        } else if (document_) {
            reading(asked, op, out);
        } else if (change_) {
            changing(asked, op, out);
        } else {
            out.head["error"] = "no document is open";
        }
        return out;
    }

private:
    // What the recogniser tells of one hearing: its words, else its error.
    struct Told {
        std::optional<std::vector<Said>> words;
        HearingError error;
    };

    // The words of the sound, once the recogniser has told them; a hearing that did not start, or that ended
    // without a word, says so.
    void hearing(const fs::path& sound, Message& out) {
        auto [sender, receiver] = base::one_shot<Told>();
        auto started = services_.speech.hear(
            sound, [sender = std::move(sender)](const std::optional<Transcript>& result,
                                                const std::optional<HearingError>& error) {
                if (result && result->final)
                    sender.send({.words = result->words});
                else if (error)
                    sender.send({.error = *error});
            });
        if (!started) {
            out.head["unstarted"] = static_cast<int>(started.error());
            return;
        }
        auto told = receiver.wait();
        if (!told) {
            out.head["error"] = out.keep(std::string(kNothingTold));
        } else if (told->words) {
            out.head["words"] = words_part(out, *told->words);
        } else {
            out.head["code"] = told->error.code;
            out.head["error"] = out.keep(std::move(told->error.description));
        }
    }

    void reading(const Message& asked, const std::string& op, Message& out) {
        const Json& head = asked.head;
        const std::uint32_t index = index_at(head, "index");
        if (op == "text") {
            out.head["text"] = document_->text(index);
        } else if (op == "box") {
            out.head["box"] = box_part(document_->box(index));
        } else if (op == "page") {
            auto drawn = document_->draw(index, index_at(head, "width"), index_at(head, "height"));
            if (drawn)
                out.head["bitmap"] = bitmap_part(out, *drawn);
            else
                out.head["error"] = drawn.error();
        } else if (op == "widgets") {
            out.head["widgets"] = widgets_part(document_->widgets(index));
        } else if (op == "all_widgets") {
            Json pages = Json::array();
            for (const auto& widgets : document_->all_widgets())
                pages.push_back(widgets_part(widgets));
            out.head["pages"] = std::move(pages);
        } else if (op == "images") {
            const auto found = document_->images(index);
            Json images = found ? Json::array() : Json(nullptr);
            if (found)
                for (const auto& image : *found)
                    images.push_back({{"width", image.width}, {"height", image.height}});
            out.head["images"] = std::move(images);
        } else {
            out.head["error"] = "unknown call";
        }
    }

    void changing(const Message& asked, const std::string& op, Message& out) {
        const Json& head = asked.head;
        const std::uint32_t index = index_at(head, "index");
        if (op == "fact") {
            const std::string fact = base::json::text_at(head, "fact");
            if (fact == "locked") out.head["value"] = change_->locked();
            if (fact == "encrypted") out.head["value"] = change_->encrypted();
            if (fact == "damaged") out.head["value"] = change_->damaged();
            if (fact == "assembly") out.head["value"] = change_->assembly();
            if (fact == "forms") out.head["value"] = change_->forms();
            if (fact == "count") out.head["value"] = change_->count();
        } else if (op == "rotation") {
            out.head["value"] = change_->rotation(index);
        } else if (op == "set_rotation") {
            const Json& degrees = base::json::at(head, "degrees");
            change_->set_rotation(index, degrees.is_number_integer() ? degrees.get<int>() : 0);
        } else if (op == "remove") {
            change_->remove(index);
        } else if (op == "move") {
            change_->move(index_at(head, "from"), index_at(head, "to"));
        } else if (op == "source") {
            const auto source = change_->source(path_at(asked, "file"));
            out.head["source"] = source ? Json{{"id", source->id},
                                               {"locked", source->locked},
                                               {"damaged", source->damaged},
                                               {"count", source->count}}
                                        : Json(nullptr);
        } else if (op == "insert") {
            change_->insert(base::json::as_u64(base::json::at(head, "source")).value_or(0), index,
                            index_at(head, "at"));
        } else if (op == "widgets") {
            out.head["widgets"] = widgets_part(change_->widgets(index));
        } else if (op == "set_value") {
            change_->set_value(base::json::text_at(head, "name"), base::json::text_at(head, "value"));
        } else if (op == "set_state") {
            change_->set_state(base::json::text_at(head, "name"), base::json::text_at(head, "state"));
        } else if (op == "write") {
            auto unshown = change_->write(path_at(asked, "out"));
            if (unshown)
                out.head["unshown"] = texts_part(*unshown);
            else
                out.head["error"] = unshown.error();
        } else {
            out.head["error"] = "unknown call";
        }
    }

    const Served& services_;
    std::unique_ptr<PdfDocument> document_;
    std::unique_ptr<PdfChange> change_;
};

}  // namespace

int serve(int in, int out, const Served& services, std::chrono::seconds processor) {
    Server server{services};
    for (;;) {
        pollfd wait{.fd = in, .events = POLLIN, .revents = 0};
        const int ready =
            ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kIdleWorkerEnds).count()));
        if (ready == 0) return 0;
        if (ready < 0 && errno == EINTR) continue;
        auto asked = receive(in);
        if (!asked) return 0;
        allow_processor(processor);
        Message answer;
        bool broke = false;
        try {
            answer = server.answer(*asked);
        } catch (const std::exception& e) {
            answer = Message{};
            answer.head["error"] = e.what();
            answer.head["ending"] = true;
            broke = true;
        }
        const bool ending = answer.head.contains("ending");
        if (!send(out, answer) || ending) return broke ? 1 : 0;
    }
}

}  // namespace mac::media
