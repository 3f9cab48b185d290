// The display tests' own app: a GTK window "Sample Form" with a menu bar (File > Say Hello), a label, a text
// field, a check box and two buttons, reachable on the accessibility bus like any desktop app. Every thing
// it is told is written as one line to the file named by its first argument, flushed at once:
//     ready                  once its window shows
//     typed: <text>          the field's text after each change
//     ticked: yes|no         the check box after each change
//     pressed: Send          the Send button
//     menu: Say Hello        the menu item
//     frozen                 the Freeze button, after which it stops answering anything, its bus included
//     closing                its window asked to close
// GTK is this test app's alone: nothing of wenlox links it.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

namespace {

FILE* out = nullptr;

void say(const char* what, const char* detail = nullptr) {
    if (detail)
        std::fprintf(out, "%s: %s\n", what, detail);
    else
        std::fprintf(out, "%s\n", what);
    std::fflush(out);
}

void named(GtkWidget* widget, const char* name) {
    atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    out = std::fopen(argv[1], "a");
    if (!out) return 2;
    g_set_prgname("wenlox-sample-form");
    g_set_application_name("Sample Form");
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Sample Form");
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 300);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_add(GTK_CONTAINER(window), column);

    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* file = gtk_menu_item_new_with_label("File");
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* hello = gtk_menu_item_new_with_label("Say Hello");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), hello);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
    gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
    g_signal_connect(hello, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer) { say("menu", "Say Hello"); }),
                     nullptr);

    GtkWidget* label = gtk_label_new("Tell us who you are");
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);

    GtkWidget* field = gtk_entry_new();
    named(field, "Name");
    gtk_box_pack_start(GTK_BOX(column), field, FALSE, FALSE, 0);
    g_signal_connect(field, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
                         gchar* text = gtk_editable_get_chars(editable, 0, -1);
                         say("typed", text);
                         g_free(text);
                     }),
                     nullptr);

    GtkWidget* box = gtk_check_button_new_with_label("Large print");
    gtk_box_pack_start(GTK_BOX(column), box, FALSE, FALSE, 0);
    g_signal_connect(box, "toggled", G_CALLBACK(+[](GtkToggleButton* toggle, gpointer) {
                         say("ticked", gtk_toggle_button_get_active(toggle) ? "yes" : "no");
                     }),
                     nullptr);

    GtkWidget* send = gtk_button_new_with_label("Send");
    gtk_box_pack_start(GTK_BOX(column), send, FALSE, FALSE, 0);
    g_signal_connect(send, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { say("pressed", "Send"); }), nullptr);

    GtkWidget* freeze = gtk_button_new_with_label("Freeze");
    gtk_box_pack_start(GTK_BOX(column), freeze, FALSE, FALSE, 0);
    g_signal_connect(freeze, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                         say("frozen");
                         // Never returns: the main loop, and with it every answer on the bus, stops here.
                         for (;;)
                             pause();
                     }),
                     nullptr);

    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         say("closing");
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         say("ready");
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    std::fclose(out);
    return 0;
}
