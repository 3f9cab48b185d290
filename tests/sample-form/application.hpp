// What the display tests' two sample apps (sample-form/, sample-keys/) share when they start as a desktop
// application: the words after their file that say how, and their action "quit", which asks each of their
// windows to close as its close button would. GTK 3 and GTK 4 alike.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace sample {

struct Words {
    const char* id = nullptr;  // "id=<application id>": owned on the session bus, actions exported under it
    bool shared = false;       // "shared": the id not owned (a second instance, as it were)
    bool quits = false;        // "quit": with the application action "quit"
    bool unsaved = false;      // "unsaved": holding work not saved
};

inline Words words(int argc, char** argv) {
    Words read;
    for (int at = 2; at < argc; ++at) {
        const std::string_view word{argv[at]};
        read.shared = read.shared || word == "shared";
        read.quits = read.quits || word == "quit";
        read.unsaved = read.unsaved || word == "unsaved";
        if (word.starts_with("id=")) read.id = argv[at] + 3;
    }
    return read;
}

// What the action "quit" says first (the app's own line).
inline void (*quitting)() = nullptr;

inline void quit(GSimpleAction*, GVariant*, gpointer app) {
    quitting();
    for (GList* window = gtk_application_get_windows(GTK_APPLICATION(app)); window; window = window->next)
        gtk_window_close(GTK_WINDOW(window->data));
}

// Gives the application the action "quit": `said` is called, then each of its windows is asked to close.
inline void add_quit(GtkApplication* app, void (*said)()) {
    quitting = said;
    const GActionEntry entries[] = {{.name = "quit", .activate = quit}};
    g_action_map_add_action_entries(G_ACTION_MAP(app), entries, 1, app);
}

}  // namespace sample
