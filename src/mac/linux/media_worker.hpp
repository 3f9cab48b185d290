// The picture, text-recognition, PDF and speech services run in worker processes: the decoders of the media
// module (libvips, gexiv2, tesseract, poppler, qpdf, PocketSphinx) read files nobody here wrote, and one of
// them can spin for ever or claim gigabytes on a small hostile file. Each call, or each document for as long
// as it is open, is served by a worker of its own (the program `wenlox-media-worker` beside this one, which
// loads the module) under a limit on its time, its address space and its processor time; past its time it is
// killed with all it started, and its call answers as the service does for a file it cannot read. Only so
// many work at once; a call waits for a place within its time. A call made by a thread that holds a document
// open (a page drawn, then made a JPEG; a page recognised) is served by that document's worker, within both
// their times: such a call never waits for a place while its thread holds one. Idle workers are kept a short while
// for the next call. A file is named to a worker through this process's descriptor of it, as the act holds
// it.
//
// Here: `Bounds`, `Workers` and the services over them; `serve`, the worker's side.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/clock.hpp"
#include "mac/pdf_documents.hpp"
#include "mac/pictures.hpp"
#include "mac/speech.hpp"
#include "mac/text_recognition.hpp"

namespace mac::media {

struct Bounds {
    // The most a call may take, or a document from its opening to its last call, waiting for a place
    // included: the time an app is given to answer.
    std::chrono::milliseconds time{90'000};
    // The most address space one worker may take: a page drawn for recognition or a picture of the most
    // pixels read whole fits well inside it.
    std::uint64_t address_space = 3ull << 30;
    // The most processor time one call may use, all its threads together.
    std::chrono::seconds processor{360};
    // How many workers may work at once; the rest wait.
    std::size_t at_once = 4;
    // How long what only a PDF's form reader tells (its widgets, its pages' pictures) is waited for, from the
    // first time a document is asked it: that reader works for minutes on some damaged files whose words
    // are read at once. 0: not waited for, told only to a later ask that finds it read.
    std::chrono::milliseconds form{5'000};
};

class Workers;

// The workers of this process, started as `program` and bounded by `bounds`; whatever they run is ended
// when the last service made over them ends.
std::shared_ptr<Workers> workers(std::filesystem::path program, Bounds bounds,
                                 base::Clock& clock = base::system_clock());

std::unique_ptr<Pictures> worker_pictures(std::shared_ptr<Workers> workers);
std::unique_ptr<TextRecognition> worker_text_recognition(std::shared_ptr<Workers> workers);
std::unique_ptr<PdfDocuments> worker_pdf_documents(std::shared_ptr<Workers> workers);
// The module's recogniser in the workers: a hearing is one call, answered before `hear` returns.
std::unique_ptr<Speech> worker_speech(std::shared_ptr<Workers> workers);

// The worker's side: answers the calls that come in on `in` on `out` with the services given, until `in`
// ends or nothing comes for a while.
struct Served {
    Pictures& pictures;
    TextRecognition& recognition;
    PdfDocuments& documents;
    Speech& speech;
};
int serve(int in, int out, const Served& services, std::chrono::seconds processor);

// The worker program's whole run: its bounds from its arguments (`--address-space` bytes, `--processor`
// seconds a call, `--form-within` milliseconds), the module's services, then `serve` on its standard input
// and output.
int worker_main(int argc, char** argv);

// How long an idle worker waits for a call before it ends by itself; the program takes an idle worker only
// well inside that.
inline constexpr std::chrono::seconds kIdleWorkerEnds{30};
inline constexpr std::chrono::seconds kIdleWorkerTaken{20};

}  // namespace mac::media
