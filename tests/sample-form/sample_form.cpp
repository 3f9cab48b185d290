// The display tests' own app: a GTK window "Sample Form" with a menu bar (File > Say Hello), a label, a text
// field, a check box and two buttons, reachable on the accessibility bus like any desktop app. Every thing
// it is told is written as one line to the file named by its first argument, flushed at once:
//     ready                  once its window shows
//     typed: <text>          the field's text after each change
//     ticked: yes|no         the check box after each change
//     pressed: Send          the Send button
//     menu: Say Hello        the menu item
//     armed                  the Freeze button pressed through its accessible action
//     frozen                 its name asked once armed: it answers, then answers nothing more, its bus
//                            included
//     closing                its window asked to close
//     asking                 the same, started with the word "unsaved": it holds work not saved, and
//                            shows its modal dialog "Save changes?" over its window instead of closing
//     quitting               its application's action "quit" activated
//     dropped: <addresses>   files dropped on its window, their addresses (text/uri-list) one after another
// The words after the file say how it starts (application.hpp): "unsaved" as above; "id=<application id>" as
// a GtkApplication with that id, which it owns on the session bus as a desktop app does and under whose path
// it exports its actions ("shared": without owning it, as a second instance would); "quit" with the
// application action "quit", which asks its window to close as its close button would.
// GTK is this test app's alone: nothing of wenlox links it.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "application.hpp"

namespace {

FILE* out = nullptr;
bool unsaved = false;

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

// A button that stops the app between two messages of one press. Pressed once through its accessible
// action, it is armed; once armed, the next time its name is asked (as a press checks the name before it
// presses), it answers and then stops, so the press itself finds the app answering nothing. (An action on
// the bus is answered before the app performs it, so a press cannot stop the app under its own message.)
struct FreezeAccessible {
    GtkButtonAccessible parent;
};
struct FreezeAccessibleClass {
    GtkButtonAccessibleClass parent;
};
bool armed = false;
gboolean arm(AtkAction*, gint) {
    armed = true;
    say("armed");
    return TRUE;
}
void freeze_action_init(AtkActionIface* action) {
    const auto* parent = static_cast<AtkActionIface*>(g_type_interface_peek_parent(action));
    *action = *parent;
    action->do_action = arm;
}
G_DEFINE_TYPE_WITH_CODE(FreezeAccessible, freeze_accessible, GTK_TYPE_BUTTON_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, freeze_action_init))
const gchar* freeze_name(AtkObject* object) {
    if (armed) {
        armed = false;
        g_idle_add(
            +[](gpointer) -> gboolean {
                say("frozen");
                // Never returns: the main loop, and with it every answer on the bus, stops here.
                for (;;)
                    pause();
            },
            nullptr);
    }
    return ATK_OBJECT_CLASS(freeze_accessible_parent_class)->get_name(object);
}
void freeze_accessible_init(FreezeAccessible*) {}
void freeze_accessible_class_init(FreezeAccessibleClass* type) {
    ATK_OBJECT_CLASS(type)->get_name = freeze_name;
}

struct FreezeButton {
    GtkButton parent;
};
struct FreezeButtonClass {
    GtkButtonClass parent;
};
G_DEFINE_TYPE(FreezeButton, freeze_button, GTK_TYPE_BUTTON)
void freeze_button_init(FreezeButton*) {}
void freeze_button_class_init(FreezeButtonClass* type) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(type), freeze_accessible_get_type());
}

// Its window, built and not yet shown.
GtkWidget* build() {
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
    g_signal_connect(send, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) { say("pressed", "Send"); }),
                     nullptr);

    GtkWidget* freeze = GTK_WIDGET(g_object_new(freeze_button_get_type(), "label", "Freeze", nullptr));
    gtk_box_pack_start(GTK_BOX(column), freeze, FALSE, FALSE, 0);

    g_signal_connect(
        window, "delete-event", G_CALLBACK(+[](GtkWidget* closed, GdkEvent*, gpointer) -> gboolean {
            if (!unsaved) {
                say("closing");
                return FALSE;
            }
            GtkWidget* dialog = gtk_message_dialog_new(
                GTK_WINDOW(closed), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                "Your changes will be lost if you don\u2019t save them.");
            gtk_window_set_title(GTK_WINDOW(dialog), "Save changes?");
            gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don\u2019t Save", GTK_RESPONSE_NO, "Cancel",
                                   GTK_RESPONSE_CANCEL, "Save", GTK_RESPONSE_YES, nullptr);
            gtk_widget_show_all(dialog);
            say("asking");
            return TRUE;
        }),
        nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         say("ready");
                         return FALSE;
                     }),
                     nullptr);
    // Files dropped on it, as a file manager takes them: their addresses, one after the other.
    static const GtkTargetEntry kFiles[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, kFiles, 1, GDK_ACTION_COPY);
    g_signal_connect(window, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                                    guint, gpointer) {
                         gchar** uris = gtk_selection_data_get_uris(data);
                         gchar* joined = uris ? g_strjoinv(" ", uris) : g_strdup("");
                         say("dropped", joined);
                         g_free(joined);
                         g_strfreev(uris);
                     }),
                     nullptr);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    out = std::fopen(argv[1], "a");
    if (!out) return 2;
    g_set_prgname("sample-form");
    g_set_application_name("Sample Form");
    const auto told = sample::words(argc, argv);
    unsaved = told.unsaved;
    if (!told.id) {
        gtk_init(&argc, &argv);
        GtkWidget* window = build();
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        gtk_widget_show_all(window);
        gtk_main();
        std::fclose(out);
        return 0;
    }
    GtkApplication* app =
        gtk_application_new(told.id, told.shared ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
    if (told.quits) sample::add_quit(app, [] { say("quitting"); });
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* running, gpointer) {
                         GtkWidget* window = build();
                         gtk_application_add_window(running, GTK_WINDOW(window));
                         gtk_widget_show_all(window);
                     }),
                     nullptr);
    const int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    std::fclose(out);
    return status;
}
