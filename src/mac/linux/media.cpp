// The picture, text-recognition, PDF and speech services, from the media module (mac/linux/media/module.hpp):
// the module's own sources when this program links them; else the program's media workers
// (mac/linux/media_worker.hpp), which load `kMediaModule` from beside themselves. When it cannot be loaded
// each service answers as a Mac without it would, with the loader's words. Speech is heard by the module's
// recogniser and measured by this program (mac/linux/speech.hpp).
//
// Here too: the worker program's own start, `worker_main`.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/tools.hpp"
#include "mac/linux/media/module.hpp"
#include "mac/linux/media_worker.hpp"
#include "mac/linux/modules.hpp"
#include "mac/linux/speech.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::Pictures* wenlox_media_pictures();
__attribute__((weak)) mac::TextRecognition* wenlox_media_text_recognition();
__attribute__((weak)) mac::PdfDocuments* wenlox_media_pdf_documents();
__attribute__((weak)) mac::PdfDocuments* wenlox_media_pdf_documents_within(std::int64_t milliseconds);
__attribute__((weak)) mac::Speech* wenlox_media_speech();
}

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMediaModule = "wenlox-media.so";

template <class Service>
std::expected<Service*, std::string> from_module(Service* (*linked)(), const char* entry) {
    return modules::made<Service>(linked, kMediaModule, entry);
}

class NoPictures final : public Pictures {
public:
    explicit NoPictures(std::string why) : why_(std::move(why)) {}
    std::expected<Bitmap, PictureFailure> decode(const fs::path&, Scaling, bool) override {
        return std::unexpected(PictureFailure{.why = Unread::not_a_picture, .words = why_});
    }
    std::expected<std::string, PictureFailure> jpeg(const fs::path&, Scaling, int) override {
        return std::unexpected(PictureFailure{.why = Unread::not_a_picture, .words = why_});
    }
    std::expected<std::string, std::string> encode(const Bitmap&, int) override {
        return std::unexpected(why_);
    }
    std::expected<Bitmap, std::string> draw(const Sheet&) override { return std::unexpected(why_); }
    ImageFacts facts(const fs::path&) override { return {}; }

private:
    std::string why_;
};

class NoTextRecognition final : public TextRecognition {
public:
    explicit NoTextRecognition(std::string why) : why_(std::move(why)) {}
    std::vector<std::string> preferred() override { return {}; }
    std::vector<std::string> supported() override { return {}; }
    std::expected<std::vector<TextLine>, std::string> recognise(const Bitmap&,
                                                                const std::vector<std::string>&,
                                                                std::chrono::milliseconds) override {
        return std::unexpected(why_);
    }

private:
    std::string why_;
};

class NoPdfDocuments final : public PdfDocuments {
public:
    std::unique_ptr<PdfDocument> open(const fs::path&) override { return nullptr; }
    std::unique_ptr<PdfChange> change(const fs::path&) override { return nullptr; }
};

// A computer without a recogniser: it hears nothing, and its language is none.
class NoSpeech final : public Speech {
public:
    void loaded() override {}
    bool recogniser() override { return false; }
    int status() override { return kRestricted; }
    void ask(std::function<void(int)> answered) override {
        if (answered) answered(kRestricted);
    }
    std::expected<std::string, NoLanguage> language() override {
        return std::unexpected(NoLanguage{.why = Unheard::no_recognition});
    }
    Length length(const fs::path&) override { return {}; }
    std::expected<std::unique_ptr<Hearing>, NotStarted> hear(const fs::path&, Heard) override {
        return std::unexpected(NotStarted::unmade);
    }
};

std::unique_ptr<Pictures> module_pictures() {
    auto made = from_module<Pictures>(wenlox_media_pictures, "wenlox_media_pictures");
    if (!made) return std::make_unique<NoPictures>(std::move(made.error()));
    return std::unique_ptr<Pictures>(*made);
}

std::unique_ptr<TextRecognition> module_text_recognition() {
    auto made = from_module<TextRecognition>(wenlox_media_text_recognition, "wenlox_media_text_recognition");
    if (!made) return std::make_unique<NoTextRecognition>(std::move(made.error()));
    return std::unique_ptr<TextRecognition>(*made);
}

std::unique_ptr<PdfDocuments> module_pdf_documents() {
    auto made = from_module<PdfDocuments>(wenlox_media_pdf_documents, "wenlox_media_pdf_documents");
    if (!made) return std::make_unique<NoPdfDocuments>();
    return std::unique_ptr<PdfDocuments>(*made);
}

// The same with what only a PDF's form reader tells waited for as long as the program says.
std::unique_ptr<PdfDocuments> module_pdf_documents(std::int64_t form_within) {
    using Within = PdfDocuments* (*)(std::int64_t);
    Within within = wenlox_media_pdf_documents_within;
    if (!within) {
        auto found = modules::entry(kMediaModule, "wenlox_media_pdf_documents_within");
        if (!found) return module_pdf_documents();
        within = reinterpret_cast<Within>(*found);
    }
    return std::unique_ptr<PdfDocuments>(within(form_within));
}

std::unique_ptr<Speech> module_speech() {
    auto made = from_module<Speech>(wenlox_media_speech, "wenlox_media_speech");
    if (!made) return std::make_unique<NoSpeech>();
    return std::unique_ptr<Speech>(*made);
}

// The workers every service of this program shares, started the first time one is asked for.
std::shared_ptr<media::Workers> program_workers() {
    static const std::shared_ptr<media::Workers> shared =
        media::workers(base::tools::path("wenlox-media-worker"), media::Bounds{});
    return shared;
}

bool linked() {
    return wenlox_media_pictures != nullptr;
}

std::optional<std::uint64_t> number_after(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] != flag) continue;
        const std::string_view text = argv[i + 1];
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc{} && end == text.data() + text.size()) return value;
    }
    return std::nullopt;
}

}  // namespace

template <>
std::unique_ptr<Pictures> built_in<Pictures>() {
    return linked() ? module_pictures() : media::worker_pictures(program_workers());
}

template <>
std::unique_ptr<TextRecognition> built_in<TextRecognition>() {
    return linked() ? module_text_recognition() : media::worker_text_recognition(program_workers());
}

template <>
std::unique_ptr<PdfDocuments> built_in<PdfDocuments>() {
    return linked() ? module_pdf_documents() : media::worker_pdf_documents(program_workers());
}

template <>
std::unique_ptr<Speech> built_in<Speech>() {
    return speech_over(linked() ? module_speech() : media::worker_speech(program_workers()));
}

int media::worker_main(int argc, char** argv) {
    // Nobody reads what the libraries say on standard error; a full pipe would stall the worker.
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    const auto space = number_after(argc, argv, "--address-space");
    const auto processor = number_after(argc, argv, "--processor");
    const auto form = number_after(argc, argv, "--form-within");
    if (!space || !processor) return 2;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers reserve terabytes of address space for themselves; their builds bound the worker's
    // memory by the sanitizer's own limit, which the program sets.
    const rlimit bound{.rlim_cur = *space, .rlim_max = *space};
    ::setrlimit(RLIMIT_AS, &bound);
#endif
    // It ends when the program does, also in the middle of a call: the program's end of its input closes
    // then, whatever else of the program lives on.
    std::jthread watch{[](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd input{.fd = STDIN_FILENO, .events = 0, .revents = 0};
            if (::poll(&input, 1, 200) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL))) ::_exit(0);
        }
    }};
    const auto pictures = module_pictures();
    const auto recognition = module_text_recognition();
    const auto documents =
        form ? module_pdf_documents(static_cast<std::int64_t>(*form)) : module_pdf_documents();
    const auto speech = module_speech();
    const int code = media::serve(STDIN_FILENO, STDOUT_FILENO, {*pictures, *recognition, *documents, *speech},
                                  std::chrono::seconds(*processor));
    // What the libraries would tidy away at exit is the system's to take back.
    ::_exit(code);
}

}  // namespace mac
