// The display tests' own GTK 4 app: a window "Sample Keys" with a label, a text field, a key "7", a key
// drawn as an icon alone (its name in its tooltip), and a check box, reachable on the accessibility bus as
// GTK 4 puts its apps there. Every thing it is told is written as one line to the file named by its first
// argument, flushed at once:
//     ready                  once its window shows
//     typed: <text>          the field's text after each change
//     pressed: 7             the key "7"
//     pressed: Clear         the icon key
//     ticked: yes|no         the check box after each change
//     closing                its window asked to close
//     quitting               its application's action "quit" activated
// The words after the file say how it starts, as the GTK 3 form's do (../sample-form/application.hpp):
// "id=<application id>" owns that id on the session bus (else it owns none), and "quit" gives it the
// application action "quit", which asks its window to close.
// GTK is this test app's alone: nothing of wenlox links it.
#include <gtk/gtk.h>

#include <cstdio>

#include "../sample-form/application.hpp"

namespace {

FILE* out = nullptr;

void say(const char* what, const char* detail = nullptr) {
    if (detail)
        std::fprintf(out, "%s: %s\n", what, detail);
    else
        std::fprintf(out, "%s\n", what);
    std::fflush(out);
}

void pressed(GtkButton*, gpointer key) {
    say("pressed", static_cast<const char*>(key));
}

void build(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "Sample Keys");
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 240);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_window_set_child(GTK_WINDOW(window), column);

    gtk_box_append(GTK_BOX(column), gtk_label_new("Add up the keys"));

    GtkWidget* field = gtk_entry_new();
    gtk_accessible_update_property(GTK_ACCESSIBLE(field), GTK_ACCESSIBLE_PROPERTY_LABEL, "Sum", -1);
    gtk_box_append(GTK_BOX(column), field);
    g_signal_connect(field, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
                         say("typed", gtk_editable_get_text(editable));
                     }),
                     nullptr);

    GtkWidget* seven = gtk_button_new_with_label("7");
    gtk_box_append(GTK_BOX(column), seven);
    g_signal_connect(seven, "clicked", G_CALLBACK(pressed), const_cast<char*>("7"));

    GtkWidget* clear = gtk_button_new_from_icon_name("edit-clear-symbolic");
    gtk_widget_set_tooltip_text(clear, "Clear");
    gtk_box_append(GTK_BOX(column), clear);
    g_signal_connect(clear, "clicked", G_CALLBACK(pressed), const_cast<char*>("Clear"));

    GtkWidget* box = gtk_check_button_new_with_label("Large print");
    gtk_box_append(GTK_BOX(column), box);
    g_signal_connect(box, "toggled", G_CALLBACK(+[](GtkCheckButton* check, gpointer) {
                         say("ticked", gtk_check_button_get_active(check) ? "yes" : "no");
                     }),
                     nullptr);

    g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean {
                         say("closing");
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget*, gpointer) { say("ready"); }), nullptr);
    // Shown, not presented: presenting also gives the window the keyboard, and with no window manager
    // nobody takes it back, so the program would take the app for one the member works in and pause there.
    // The GTK 3 form shows the same way.
    gtk_widget_set_visible(window, TRUE);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    out = std::fopen(argv[1], "a");
    if (!out) return 2;
    g_set_prgname("sample-keys");
    g_set_application_name("Sample Keys");
    const auto told = sample::words(argc, argv);
    GtkApplication* app =
        gtk_application_new(told.id ? told.id : "org.wenlox.SampleKeys",
                            told.id ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    if (told.quits) sample::add_quit(app, [] { say("quitting"); });
    g_signal_connect(app, "activate", G_CALLBACK(build), nullptr);
    const int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    std::fclose(out);
    return status;
}
