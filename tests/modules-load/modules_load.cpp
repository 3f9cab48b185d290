// The first uses of the modules beside the program, as the program makes them, all at once: one thread for
// each (and a second for each, so that two threads may also meet on one module), released together, in an
// order the seed given as the only argument shuffles. It ends with 0 once every thread is done; a loading
// that deadlocks never ends, which the test that runs it rounds after rounds reads as a hang. It lives beside
// the modules and links none of them in, so that each is loaded from its file as the program loads it.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mac/contact_store.hpp"
#include "mac/event_store.hpp"
#include "mac/file_index.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/modules.hpp"
#include "mac/mail_store.hpp"
#include "mac/opener.hpp"
#include "mac/pdf_documents.hpp"
#include "mac/photo_library.hpp"
#include "mac/pictures.hpp"
#include "mac/speech.hpp"
#include "mac/text_recognition.hpp"
#include "mac/workspace.hpp"
#include "shell/display.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed>\n", argv[0]);
        return 2;
    }
    const std::vector<std::function<void()>> uses = {
        // The media module: libvips starts (and loads its plug-ins through GModule), then tesseract and
        // poppler.
        [] {
            (void)mac::built_in<mac::Pictures>()->encode({.width = 1, .height = 1, .pixels = {0, 0, 0}}, 80);
        },
        [] { (void)mac::built_in<mac::TextRecognition>()->supported(); },
        [] { (void)mac::built_in<mac::PdfDocuments>()->open("/nonexistent.pdf"); },
        // PocketSphinx.
        [] { (void)mac::built_in<mac::Speech>()->recogniser(); },
        // The records module: the shared store's client libraries, libsoup among them.
        [] { (void)mac::built_in<mac::EventStore>()->status(mac::EventStore::Entity::events); },
        [] { (void)mac::built_in<mac::ContactStore>()->status(); },
        // Its mail library, Camel, which loads its kinds of account and of transport through GModule.
        [] { (void)mac::built_in<mac::MailStore>()->accounts(); },
        // Shotwell's library, through SQLite.
        [] { (void)mac::built_in<mac::PhotoLibrary>()->status(); },
        // The desktop module: GIO, which loads its own modules through GModule, Tracker and libnotify.
        [] { (void)mac::built_in<mac::Workspace>()->type_of_extension("txt"); },
        [] { (void)mac::built_in<mac::FileIndex>(); },
        [] { (void)mac::built_in<mac::Opener>(); },
        // The display module: GTK and WebKitGTK, libsoup again among them.
        [] { (void)mac::modules::entry(mac::gtk::kModule, shell::kOpenDisplay); },
    };
    std::vector<const std::function<void()>*> order;
    for (int twice = 0; twice < 2; ++twice)
        for (const auto& use : uses)
            order.push_back(&use);
    std::mt19937 shuffled{static_cast<std::mt19937::result_type>(std::stoul(argv[1]))};
    std::ranges::shuffle(order, shuffled);

    std::latch together{static_cast<std::ptrdiff_t>(order.size())};
    std::vector<std::jthread> threads;
    for (const auto* use : order)
        threads.emplace_back([use, &together] {
            together.arrive_and_wait();
            (*use)();
        });
    threads.clear();
    return 0;
}
