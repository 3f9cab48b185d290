// Text recognition through tesseract. Its languages are the trained data installed beside it (Debian's
// tesseract-ocr-* packages), named here as the Mac names them; the member's languages are the locale's.
// Tesseract reads a picture in several languages in one pass, the first weighing most, and keeps each
// script's letters, so one reading serves a page that mixes Korean and Latin words. Engines are costly to
// start (their data is loaded), so a few idle ones are kept for the languages last asked.
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

#include "mac/linux/media/module.hpp"

namespace {

namespace fs = std::filesystem;

// Where Debian's packages put the trained data, when TESSDATA_PREFIX does not say.
constexpr std::string_view kTessdata = "/usr/share/tesseract-ocr/5/tessdata";
constexpr std::string_view kTrained = ".traineddata";
// The idle engines kept for one set of languages.
constexpr std::size_t kMostIdle = 2;

// The Mac's name of a language, and tesseract's.
struct Named {
    std::string_view mac;
    std::string_view trained;
};
constexpr std::array<Named, 26> kLanguages = {{
    {"en-US", "eng"}, {"ko-KR", "kor"}, {"ja-JP", "jpn"}, {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"},
    {"de-DE", "deu"}, {"fr-FR", "fra"}, {"es-ES", "spa"}, {"it-IT", "ita"},       {"pt-BR", "por"},
    {"ru-RU", "rus"}, {"uk-UA", "ukr"}, {"th-TH", "tha"}, {"ar-SA", "ara"},       {"nl-NL", "nld"},
    {"sv-SE", "swe"}, {"da-DK", "dan"}, {"nb-NO", "nor"}, {"fi-FI", "fin"},       {"pl-PL", "pol"},
    {"cs-CZ", "ces"}, {"tr-TR", "tur"}, {"vi-VN", "vie"}, {"id-ID", "ind"},       {"he-IL", "heb"},
    {"el-GR", "ell"},
}};

fs::path tessdata() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    return prefix && *prefix ? fs::path(prefix) : fs::path(kTessdata);
}

// A locale's name as the Mac writes a language: "ko_KR.UTF-8" is "ko-KR"; the C locale is none.
std::string language_of(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string code(locale);
    std::ranges::replace(code, '_', '-');
    return code;
}

struct Engine {
    std::string languages;
    std::unique_ptr<tesseract::TessBaseAPI> api;
};

class Tesseract final : public mac::TextRecognition {
public:
    std::vector<std::string> preferred() override {
        std::vector<std::string> codes;
        const auto add = [&](std::string_view locale) {
            std::string code = language_of(locale);
            if (!code.empty() && std::ranges::find(codes, code) == codes.end())
                codes.push_back(std::move(code));
        };
        if (const char* list = std::getenv("LANGUAGE"); list && *list) {
            std::string_view rest = list;
            while (!rest.empty()) {
                const auto colon = rest.find(':');
                add(rest.substr(0, colon));
                rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
            }
        }
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(name); value && *value) {
                add(value);
                break;
            }
        return codes;
    }

    std::vector<std::string> supported() override {
        std::vector<std::string> codes;
        for (const auto& language : kLanguages) {
            std::error_code error;
            if (fs::is_regular_file(tessdata() / (std::string(language.trained) + std::string(kTrained)),
                                    error))
                codes.emplace_back(language.mac);
        }
        return codes;
    }

    std::expected<std::vector<mac::TextLine>, std::string> recognise(
        const mac::Bitmap& bitmap, const std::vector<std::string>& languages,
        std::chrono::milliseconds limit) override {
        if (bitmap.width == 0 || bitmap.height == 0 || (bitmap.bands != 1 && bitmap.bands != 3) ||
            bitmap.pixels.size() != std::size_t{bitmap.width} * bitmap.height * bitmap.bands)
            return std::unexpected(std::string("the picture is not whole"));
        std::string trained;
        for (const auto& code : languages) {
            const auto found = std::ranges::find(kLanguages, code, &Named::mac);
            if (found == kLanguages.end()) return std::unexpected("no text recognition for " + code);
            if (!trained.empty()) trained += '+';
            trained += found->trained;
        }
        if (trained.empty()) return std::unexpected(std::string("no text recognition language is installed"));

        // Pictures are read side by side, each on a thread of the blocking pool. Tesseract's own threads add
        // little to one page and, on a busy machine, spin against each other and everything else for many
        // times the work: each of its parallel regions runs on the thread that reads (a setting each thread
        // keeps for itself).
        omp_set_max_active_levels(0);
        auto engine = take(trained);
        if (!engine) return std::unexpected(std::move(engine.error()));
        tesseract::TessBaseAPI& api = *engine->api;
        api.SetImage(bitmap.pixels.data(), static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
                     static_cast<int>(bitmap.bands), static_cast<int>(bitmap.width * bitmap.bands));
        tesseract::ETEXT_DESC monitor;
        monitor.set_deadline_msecs(static_cast<std::int32_t>(
            std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, INT32_MAX)));
        if (api.Recognize(&monitor) != 0 || monitor.deadline_exceeded()) {
            const bool late = monitor.deadline_exceeded();
            api.Clear();
            give_back(std::move(*engine));
            return std::unexpected(
                std::string(late ? "it did not finish in time" : "it could not read the picture"));
        }

        std::vector<mac::TextLine> lines;
        const double width = bitmap.width;
        const double height = bitmap.height;
        std::unique_ptr<tesseract::ResultIterator> it{api.GetIterator()};
        if (it) do {
                const std::unique_ptr<char[]> text{it->GetUTF8Text(tesseract::RIL_TEXTLINE)};
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                std::string said = text.get();
                while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
                    said.pop_back();
                if (said.empty()) continue;
                int x1 = left, y1 = bottom, x2 = right, y2 = bottom;
                (void)it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2);
                lines.push_back({.text = std::move(said),
                                 .x = left / width,
                                 .y = (height - bottom) / height,
                                 .w = (right - left) / width,
                                 .h = (bottom - top) / height,
                                 .dx = (x2 - x1) / width,
                                 .dy = (y1 - y2) / height});
            } while (it->Next(tesseract::RIL_TEXTLINE));
        it.reset();
        api.Clear();
        give_back(std::move(*engine));
        return lines;
    }

private:
    std::expected<Engine, std::string> take(const std::string& languages) {
        {
            std::lock_guard hold{mutex_};
            auto& idle = idle_[languages];
            if (!idle.empty()) {
                Engine engine = std::move(idle.back());
                idle.pop_back();
                return engine;
            }
        }
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // Its notes (the resolution it guessed, for one) would go to the program's standard error.
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(tessdata().c_str(), languages.c_str(), tesseract::OEM_DEFAULT) != 0)
            return std::unexpected("the recognition data for " + languages + " could not be loaded");
        api->SetPageSegMode(tesseract::PSM_AUTO);
        return Engine{languages, std::move(api)};
    }

    void give_back(Engine engine) {
        std::lock_guard hold{mutex_};
        auto& idle = idle_[engine.languages];
        if (idle.size() < kMostIdle) idle.push_back(std::move(engine));
    }

    std::mutex mutex_;
    std::map<std::string, std::vector<Engine>> idle_;
};

}  // namespace

extern "C" mac::TextRecognition* wenlox_media_text_recognition() {
    return new Tesseract;
}
