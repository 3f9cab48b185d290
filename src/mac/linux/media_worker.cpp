#include "mac/linux/media_worker.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/proc.hpp"
#include "mac/linux/media_wire.hpp"

namespace mac::media {

using base::Json;
namespace fs = std::filesystem;

namespace {

// Idle workers kept for the next calls; more would only hold memory.
constexpr std::size_t kMostIdle = 2;
// How long a document's worker is given to close it before it serves another call.
constexpr std::chrono::seconds kClosing{2};
// The words of a call whose worker did not answer.
constexpr std::string_view kLate = "it took longer than it is given";
constexpr std::string_view kFailed = "its reader stopped";
// The number a hearing whose worker did not answer fails with: the recogniser has none for it.
constexpr std::int64_t kWorkerStopped = 1;
// What the worker's decoders are told: glibc gives each thread an arena of its own, each a reservation of
// address space that would count against the worker's bound.
constexpr std::string_view kArenas = "2";

enum class Stopped { late, failed };

std::string words(Stopped stopped) {
    return std::string(stopped == Stopped::late ? kLate : kFailed);
}

// A picture the worker gave none of: not read in time, or its reader stopped.
PictureFailure unread(Stopped stopped) {
    return {.why = stopped == Stopped::late ? Unread::late : Unread::broken, .words = words(stopped)};
}

struct Worker {
    base::proc::Started process;
};

}  // namespace

class Workers : public std::enable_shared_from_this<Workers> {
public:
    Workers(fs::path program, Bounds bounds, base::Clock& clock)
        : program_(std::move(program)), bounds_(bounds), clock_(clock) {}
    ~Workers() = default;  // the idle workers end with their processes

    const Bounds& bounds() const { return bounds_; }
    base::Clock& clock() { return clock_; }

    // A worker to call, with its place among those working at once, or why none could be had by then.
    class Lease {
    public:
        Lease(std::shared_ptr<Workers> owner, std::unique_ptr<Worker> worker)
            : owner_(std::move(owner)), worker_(std::move(worker)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (owner_) owner_->give_back(std::move(worker_));
        }

        // The answer to the message by `deadline`; past it, or when the worker fails, the worker is ended
        // with all it started and every later call answers the same.
        std::expected<Message, Stopped> ask(const Message& message, base::Instant deadline) {
            if (!worker_) return std::unexpected(stopped_);
            if (!send(worker_->process.input.get(), message)) return stop(Stopped::failed);
            auto answer = receive(worker_->process.output.get(), owner_->clock(), deadline);
            if (!answer) return stop(answer.error() == Unheard::late ? Stopped::late : Stopped::failed);
            // It broke on the call and ends after its answer.
            if (answer->head.contains("ending")) stop(Stopped::failed);
            return std::move(*answer);
        }
        bool stopped() const { return !worker_; }

    private:
        std::unexpected<Stopped> stop(Stopped why) {
            worker_.reset();
            stopped_ = why;
            return std::unexpected(why);
        }

        std::shared_ptr<Workers> owner_;
        std::unique_ptr<Worker> worker_;
        Stopped stopped_ = Stopped::failed;
    };

    // The worker this thread holds a document open in, with the document's deadline: a call the thread makes
    // meanwhile is served there, by the same worker, never by a second place it would wait for (documents
    // open in every place, each waiting for another's, would wait out their time together).
    struct Open {
        Lease* lease = nullptr;
        base::Instant deadline;
    };
    void hold_open(Lease* lease, base::Instant deadline) {
        std::lock_guard hold{mutex_};
        open_.push_back({std::this_thread::get_id(), Open{lease, deadline}});
    }
    void let_go(Lease* lease) {
        std::lock_guard hold{mutex_};
        std::erase_if(open_, [&](const auto& one) { return one.second.lease == lease; });
    }
    std::optional<Open> open_here() {
        std::lock_guard hold{mutex_};
        const auto here = std::this_thread::get_id();
        for (auto one = open_.rbegin(); one != open_.rend(); ++one)
            if (one->first == here) return one->second;
        return std::nullopt;
    }

    std::expected<Lease, Stopped> take(base::Instant deadline) {
        std::unique_ptr<Worker> worker;
        std::vector<std::unique_ptr<Worker>> stale;
        {
            std::unique_lock lock{mutex_};
            if (!clock_.wait_until(freed_, lock, deadline, {}, [&] { return busy_ < bounds_.at_once; }))
                return std::unexpected(Stopped::late);
            ++busy_;
            while (!idle_.empty() && !worker) {
                auto [found, since] = std::move(idle_.back());
                idle_.pop_back();
                if (clock_.now() - since < kIdleWorkerTaken && !found->process.ended())
                    worker = std::move(found);
                else
                    stale.push_back(std::move(found));
            }
        }
        stale.clear();
        if (!worker) worker = start();
        if (!worker) {
            give_back(nullptr);
            return std::unexpected(Stopped::failed);
        }
        return Lease(shared_from_this(), std::move(worker));
    }

private:
    std::unique_ptr<Worker> start() {
        std::vector<std::pair<std::string, std::string>> env = {{"MALLOC_ARENA_MAX", std::string(kArenas)}};
#if defined(__SANITIZE_ADDRESS__)
        // A sanitizer build cannot bound its address space (the sanitizer reserves terabytes): the sanitizer
        // ends the worker once it holds that much memory instead.
        const char* given = std::getenv("ASAN_OPTIONS");
        env.emplace_back("ASAN_OPTIONS", std::string(given ? given : "") + ":hard_rss_limit_mb=" +
                                             std::to_string(bounds_.address_space >> 20));
#endif
        auto started = base::proc::start({.program = program_,
                                          .args = {"--address-space", std::to_string(bounds_.address_space),
                                                   "--processor", std::to_string(bounds_.processor.count()),
                                                   "--form-within", std::to_string(bounds_.form.count())},
                                          .env = std::move(env)});
        if (!started) return nullptr;
        // It says nothing on its standard error that anyone reads.
        started->errors.close();
        return std::make_unique<Worker>(Worker{.process = std::move(*started)});
    }

    void give_back(std::unique_ptr<Worker> worker) {
        std::unique_ptr<Worker> ended;
        {
            std::lock_guard hold{mutex_};
            --busy_;
            if (worker && idle_.size() < kMostIdle)
                idle_.emplace_back(std::move(worker), clock_.now());
            else
                ended = std::move(worker);
        }
        freed_.notify_all();
    }

    const fs::path program_;
    const Bounds bounds_;
    base::Clock& clock_;
    std::mutex mutex_;
    std::condition_variable_any freed_;
    std::size_t busy_ = 0;                                                 // under mutex_
    std::vector<std::pair<std::unique_ptr<Worker>, base::Instant>> idle_;  // under mutex_
    std::vector<std::pair<std::thread::id, Open>> open_;                   // under mutex_, latest last
};

namespace {

using Lease = Workers::Lease;

Message asking(std::string_view op, Json fields = Json::object()) {
    Message message;
    message.head = Json{{"op", op}};
    for (auto& [key, value] : fields.items())
        message.head[key] = std::move(value);
    return message;
}

// One call within the time a call is given: in a worker of its own, or in the one this thread holds a
// document open in (within the document's time too).
std::expected<Message, Stopped> once(Workers& workers, const Message& message,
                                     std::chrono::milliseconds time) {
    const base::Instant deadline = workers.clock().now() + time;
    if (const auto open = workers.open_here())
        return open->lease->ask(message, std::min(deadline, open->deadline));
    auto lease = workers.take(deadline);
    if (!lease) return std::unexpected(lease.error());
    return lease->ask(message, deadline);
}

// The file's name as the worker reaches it. A path through one of this process's descriptors (how a file
// held open is handed to a library) would lead to the worker's own descriptors there: the worker is given the
// same descriptor by this process's number instead.
std::string reached(const fs::path& file) {
    constexpr std::string_view kOwn = "/proc/self/";
    const std::string& name = file.native();
    if (!name.starts_with(kOwn)) return name;
    return "/proc/" + std::to_string(::getpid()) + "/" + name.substr(kOwn.size());
}

// Why the worker gave no picture: its own reason, or a picture it broke on.
PictureFailure failed_picture(const Json& head) {
    if (head.contains("failure")) return failure_from(head["failure"]);
    return {.why = Unread::broken, .words = base::json::text_at(head, "error")};
}

class WorkerPictures final : public Pictures {
public:
    explicit WorkerPictures(std::shared_ptr<Workers> workers) : workers_(std::move(workers)) {}

    std::expected<Bitmap, PictureFailure> decode(const fs::path& file, Scaling scaling, bool grey) override {
        Message message = asking(
            "decode", {{"longest", scaling.longest}, {"most_pixels", scaling.most_pixels}, {"grey", grey}});
        message.head["file"] = message.keep(reached(file));
        const auto answer = once(*workers_, message, workers_->bounds().time);
        if (!answer) return std::unexpected(unread(answer.error()));
        if (!answer->head.contains("bitmap")) return std::unexpected(failed_picture(answer->head));
        auto bitmap = bitmap_from(*answer, answer->head["bitmap"]);
        if (!bitmap) return std::unexpected(unread(Stopped::failed));
        return std::move(*bitmap);
    }

    std::expected<std::string, PictureFailure> jpeg(const fs::path& file, Scaling scaling,
                                                    int quality) override {
        Message message = asking(
            "jpeg",
            {{"longest", scaling.longest}, {"most_pixels", scaling.most_pixels}, {"quality", quality}});
        message.head["file"] = message.keep(reached(file));
        const auto answer = once(*workers_, message, workers_->bounds().time);
        if (!answer) return std::unexpected(unread(answer.error()));
        if (!answer->head.contains("jpeg")) return std::unexpected(failed_picture(answer->head));
        return answer->kept(answer->head, "jpeg");
    }

    std::expected<std::string, std::string> encode(const Bitmap& bitmap, int quality) override {
        Message message = asking("encode", {{"quality", quality}});
        message.head["bitmap"] = bitmap_part(message, bitmap);
        const auto answer = once(*workers_, message, workers_->bounds().time);
        if (!answer) return std::unexpected(words(answer.error()));
        if (answer->head.contains("error"))
            return std::unexpected(base::json::text_at(answer->head, "error"));
        return answer->kept(answer->head, "jpeg");
    }

    std::expected<Bitmap, std::string> draw(const Sheet& sheet) override {
        Message message = asking("sheet");
        message.head["sheet"] = sheet_part(message, sheet);
        const auto answer = once(*workers_, message, workers_->bounds().time);
        if (!answer) return std::unexpected(words(answer.error()));
        if (answer->head.contains("error"))
            return std::unexpected(base::json::text_at(answer->head, "error"));
        auto bitmap = bitmap_from(*answer, answer->head["bitmap"]);
        if (!bitmap) return std::unexpected(words(Stopped::failed));
        return std::move(*bitmap);
    }

    ImageFacts facts(const fs::path& file) override {
        Message message = asking("facts");
        message.head["file"] = message.keep(reached(file));
        const auto answer = once(*workers_, message, workers_->bounds().time);
        if (!answer) return {};
        return facts_from(*answer, base::json::at(answer->head, "facts"));
    }

private:
    std::shared_ptr<Workers> workers_;
};

class WorkerTextRecognition final : public TextRecognition {
public:
    explicit WorkerTextRecognition(std::shared_ptr<Workers> workers) : workers_(std::move(workers)) {}

    std::vector<std::string> preferred() override { return languages("preferred"); }
    std::vector<std::string> supported() override { return languages("supported"); }

    std::expected<std::vector<TextLine>, std::string> recognise(const Bitmap& bitmap,
                                                                const std::vector<std::string>& languages,
                                                                std::chrono::milliseconds limit) override {
        Message message =
            asking("recognise", {{"languages", texts_part(languages)}, {"limit", limit.count()}});
        message.head["bitmap"] = bitmap_part(message, bitmap);
        const auto answer = once(*workers_, message, std::min(limit, workers_->bounds().time));
        if (!answer) return std::unexpected(words(answer.error()));
        if (answer->head.contains("error"))
            return std::unexpected(base::json::text_at(answer->head, "error"));
        std::vector<TextLine> lines;
        if (const Json& found = answer->head["lines"]; found.is_array())
            for (const auto& line : found)
                lines.push_back(line_from(line));
        return lines;
    }

private:
    std::vector<std::string> languages(std::string_view op) {
        const auto answer = once(*workers_, asking(op), workers_->bounds().time);
        return answer ? texts_from(answer->head["texts"]) : std::vector<std::string>{};
    }

    std::shared_ptr<Workers> workers_;
};

// A hearing told before it was handed back.
struct Told final : Hearing {
    void cancel() override {}
};

class WorkerSpeech final : public Speech {
public:
    explicit WorkerSpeech(std::shared_ptr<Workers> workers) : workers_(std::move(workers)) {}

    void loaded() override {}
    bool recogniser() override { return base::json::at(facts(), "recogniser") == Json(true); }
    int status() override {
        const Json told = facts();
        const Json& status = base::json::at(told, "status");
        return status.is_number_integer() ? status.get<int>() : kRestricted;
    }
    void ask(std::function<void(int)> answered) override {
        if (answered) answered(status());
    }
    std::expected<std::string, NoLanguage> language() override {
        Message answer;
        if (auto asked = once(*workers_, asking("speech"), workers_->bounds().time))
            answer = std::move(*asked);
        if (answer.head.contains("language")) return answer.kept(answer.head, "language");
        const Json& why = base::json::at(answer.head, "unheard");
        return std::unexpected(NoLanguage{.why = why.is_number_integer()
                                                     ? static_cast<::mac::Unheard>(why.get<int>())
                                                     : ::mac::Unheard::no_recognition,
                                          .identifier = answer.kept(answer.head, "identifier")});
    }
    // Recordings are measured by the program itself.
    Length length(const fs::path&) override { return {}; }

    std::expected<std::unique_ptr<Hearing>, NotStarted> hear(const fs::path& sound, Heard heard) override {
        Message message = asking("hear");
        message.head["file"] = message.keep(reached(sound));
        const auto answer = once(*workers_, message, workers_->bounds().time);
        if (!answer) {
            heard(std::nullopt, HearingError{.code = kWorkerStopped, .description = words(answer.error())});
        } else if (const Json& unstarted = base::json::at(answer->head, "unstarted"); !unstarted.is_null()) {
            return std::unexpected(unstarted == Json(static_cast<int>(NotStarted::unavailable))
                                       ? NotStarted::unavailable
                                       : NotStarted::unmade);
        } else if (answer->head.contains("words")) {
            heard(Transcript{.final = true, .words = words_from(*answer, answer->head["words"])},
                  std::nullopt);
        } else {
            const Json& code = base::json::at(answer->head, "code");
            heard(std::nullopt,
                  HearingError{.code = code.is_number_integer() ? code.get<std::int64_t>() : kWorkerStopped,
                               .description = answer->kept(answer->head, "error")});
        }
        return std::make_unique<Told>();
    }

private:
    // What the worker's recogniser says of itself; an empty head when no worker answered.
    Json facts() {
        auto answer = once(*workers_, asking("speech"), workers_->bounds().time);
        return answer ? std::move(answer->head) : Json::object();
    }

    std::shared_ptr<Workers> workers_;
};

// A document open in a worker that is its own until it ends, answering within the time from its opening;
// closed then, the worker serves the next call. Once in its final place (`serve_here`), the calls of the
// thread that opened it are served by its worker while it is open.
class Held {
public:
    Held(Lease lease, base::Instant deadline, Workers& workers)
        : lease_(std::move(lease)), deadline_(deadline), workers_(workers) {}
    Held(Held&&) = default;
    Held& operator=(Held&&) = delete;
    ~Held() {
        if (serving_) workers_.let_go(&lease_);
        // A worker that does not close it in time is ended.
        if (!lease_.stopped())
            (void)lease_.ask(asking_close(), std::min(deadline_, workers_.clock().now() + kClosing));
    }

    // Serves the calls of this thread from now until it ends; it is not moved again.
    void serve_here() {
        workers_.hold_open(&lease_, deadline_);
        serving_ = true;
    }

    // The answer's head; an empty object once the worker was stopped.
    Json head(const Message& message) {
        auto answer = ask(message);
        return answer ? std::move(answer->head) : Json::object();
    }
    std::optional<Message> ask(const Message& message) {
        auto answer = lease_.ask(message, deadline_);
        if (!answer) return std::nullopt;
        return std::move(*answer);
    }
    bool stopped() const { return lease_.stopped(); }

private:
    static Message asking_close() {
        Message message;
        message.head = Json{{"op", "close"}};
        return message;
    }
    Lease lease_;  // what a move leaves behind holds no worker
    base::Instant deadline_;
    Workers& workers_;
    bool serving_ = false;
};

// The document opened by `op` in a worker of its own, with its opening's answer; nothing when it does not
// open or the worker was stopped.
std::optional<std::pair<Held, Json>> opened(Workers& workers, std::string_view op, const fs::path& file) {
    const base::Instant deadline = workers.clock().now() + workers.bounds().time;
    auto lease = workers.take(deadline);
    if (!lease) return std::nullopt;
    Message message = asking(op);
    message.head["file"] = message.keep(reached(file));
    Held held{std::move(*lease), deadline, workers};
    auto answer = held.ask(message);
    if (!answer || answer->head["opened"] != Json(true)) return std::nullopt;
    return std::pair(std::move(held), std::move(answer->head));
}

bool flag(const Json& head, std::string_view key) {
    return base::json::at(head, key) == Json(true);
}

std::uint32_t number(const Json& head, std::string_view key) {
    return base::json::as_u32(base::json::at(head, key)).value_or(0);
}

// The widgets of a list of them.
std::vector<PdfWidget> widgets_from(const Json& list) {
    std::vector<PdfWidget> widgets;
    if (list.is_array())
        for (const auto& widget : list)
            widgets.push_back(widget_from(widget));
    return widgets;
}

std::vector<PdfWidget> widgets_in(const Json& head) {
    return widgets_from(base::json::at(head, "widgets"));
}

class WorkerPdfDocument final : public PdfDocument {
public:
    WorkerPdfDocument(Held held, const Json& facts)
        : held_(std::move(held)),
          locked_(flag(facts, "locked")),
          encrypted_(flag(facts, "encrypted")),
          count_(number(facts, "count")) {
        held_.serve_here();
    }

    bool locked() override { return locked_; }
    bool encrypted() override { return encrypted_; }
    std::uint32_t count() override { return count_; }
    std::string text(std::uint32_t index) override {
        return base::json::text_at(held_.head(asking("text", {{"index", index}})), "text");
    }
    PdfBox box(std::uint32_t index) override {
        return box_from(base::json::at(held_.head(asking("box", {{"index", index}})), "box"));
    }
    std::expected<Bitmap, std::string> draw(std::uint32_t index, std::uint32_t width,
                                            std::uint32_t height) override {
        const auto answer =
            held_.ask(asking("page", {{"index", index}, {"width", width}, {"height", height}}));
        if (!answer) return std::unexpected(std::string(kLate));
        if (answer->head.contains("error"))
            return std::unexpected(base::json::text_at(answer->head, "error"));
        auto bitmap = bitmap_from(*answer, answer->head["bitmap"]);
        if (!bitmap) return std::unexpected(words(Stopped::failed));
        return std::move(*bitmap);
    }
    std::vector<PdfWidget> widgets(std::uint32_t index) override {
        return widgets_in(held_.head(asking("widgets", {{"index", index}})));
    }
    std::vector<std::vector<PdfWidget>> all_widgets() override {
        const Json head = held_.head(asking("all_widgets"));
        std::vector<std::vector<PdfWidget>> all;
        if (const Json& pages = base::json::at(head, "pages"); pages.is_array())
            for (const auto& page : pages)
                all.push_back(widgets_from(page));
        return all;
    }
    std::optional<std::vector<PdfImage>> images(std::uint32_t index) override {
        const Json head = held_.head(asking("images", {{"index", index}}));
        const Json& found = base::json::at(head, "images");
        // Its form's reader could not tell in time.
        if (!found.is_array()) return std::nullopt;
        std::vector<PdfImage> images;
        for (const auto& image : found)
            images.push_back({.width = number(image, "width"), .height = number(image, "height")});
        return images;
    }
    bool stopped() override { return held_.stopped(); }

private:
    Held held_;
    const bool locked_;
    const bool encrypted_;
    const std::uint32_t count_;
};

class WorkerPdfChange final : public PdfChange {
public:
    explicit WorkerPdfChange(Held held) : held_(std::move(held)) { held_.serve_here(); }

    bool locked() override { return flag(value("locked"), "value"); }
    bool encrypted() override { return flag(value("encrypted"), "value"); }
    bool damaged() override { return flag(value("damaged"), "value"); }
    bool assembly() override { return flag(value("assembly"), "value"); }
    bool forms() override { return flag(value("forms"), "value"); }
    std::uint32_t count() override { return number(value("count"), "value"); }
    int rotation(std::uint32_t index) override {
        return static_cast<int>(number(held_.head(asking("rotation", {{"index", index}})), "value"));
    }
    void set_rotation(std::uint32_t index, int degrees) override {
        held_.head(asking("set_rotation", {{"index", index}, {"degrees", degrees}}));
    }
    void remove(std::uint32_t index) override { held_.head(asking("remove", {{"index", index}})); }
    void move(std::uint32_t from, std::uint32_t to) override {
        held_.head(asking("move", {{"from", from}, {"to", to}}));
    }
    std::optional<PdfSource> source(const fs::path& file) override {
        Message message = asking("source");
        message.head["file"] = message.keep(reached(file));
        const Json head = held_.head(message);
        const Json& found = base::json::at(head, "source");
        if (!found.is_object()) return std::nullopt;
        return PdfSource{.id = base::json::as_u64(base::json::at(found, "id")).value_or(0),
                         .locked = flag(found, "locked"),
                         .damaged = flag(found, "damaged"),
                         .count = number(found, "count")};
    }
    void insert(std::size_t source, std::uint32_t index, std::uint32_t at) override {
        held_.head(asking("insert", {{"source", source}, {"index", index}, {"at", at}}));
    }
    std::vector<PdfWidget> widgets(std::uint32_t index) override {
        return widgets_in(held_.head(asking("widgets", {{"index", index}})));
    }
    void set_value(std::string_view name, std::string_view value) override {
        held_.head(asking("set_value", {{"name", name}, {"value", value}}));
    }
    void set_state(std::string_view name, std::string_view state) override {
        held_.head(asking("set_state", {{"name", name}, {"state", state}}));
    }
    std::expected<std::vector<std::string>, std::string> write(const fs::path& out) override {
        Message message = asking("write");
        message.head["out"] = message.keep(reached(out));
        const auto answer = held_.ask(message);
        if (!answer) return std::unexpected(std::string(kLate));
        if (answer->head.contains("error"))
            return std::unexpected(base::json::text_at(answer->head, "error"));
        return texts_from(answer->head["unshown"]);
    }
    bool stopped() override { return held_.stopped(); }

private:
    Json value(std::string_view what) { return held_.head(asking("fact", {{"fact", what}})); }

    Held held_;
};

class WorkerPdfDocuments final : public PdfDocuments {
public:
    explicit WorkerPdfDocuments(std::shared_ptr<Workers> workers) : workers_(std::move(workers)) {}

    std::unique_ptr<PdfDocument> open(const fs::path& file) override {
        auto found = opened(*workers_, "open", file);
        if (!found) return nullptr;
        return std::make_unique<WorkerPdfDocument>(std::move(found->first), found->second);
    }
    std::unique_ptr<PdfChange> change(const fs::path& file) override {
        auto found = opened(*workers_, "change", file);
        if (!found) return nullptr;
        return std::make_unique<WorkerPdfChange>(std::move(found->first));
    }

private:
    std::shared_ptr<Workers> workers_;
};

}  // namespace

std::shared_ptr<Workers> workers(fs::path program, Bounds bounds, base::Clock& clock) {
    return std::make_shared<Workers>(std::move(program), bounds, clock);
}

std::unique_ptr<Pictures> worker_pictures(std::shared_ptr<Workers> workers) {
    return std::make_unique<WorkerPictures>(std::move(workers));
}

std::unique_ptr<TextRecognition> worker_text_recognition(std::shared_ptr<Workers> workers) {
    return std::make_unique<WorkerTextRecognition>(std::move(workers));
}

std::unique_ptr<PdfDocuments> worker_pdf_documents(std::shared_ptr<Workers> workers) {
    return std::make_unique<WorkerPdfDocuments>(std::move(workers));
}

std::unique_ptr<Speech> worker_speech(std::shared_ptr<Workers> workers) {
    return std::make_unique<WorkerSpeech>(std::move(workers));
}

}  // namespace mac::media
