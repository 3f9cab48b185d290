// The sheet's window over GTK 3, in the desktop module: a fixed-width dialog-like window laid out as a
// column (heading, list, the picker's row, footer, status, and the row of the spinner and the two buttons).
// Views shown from another thread come to GTK's main loop as copies; what the member does is told there.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/gtk/icon.hpp"
#include "shell/sheet.hpp"

namespace shell::gtk {
namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 230;
constexpr int kSpacing = 10;
constexpr int kTopBottom = 16;
constexpr int kLeftRight = 20;

// The status in red: the theme's colour for errors.
constexpr const char* kStyle = ".wenlox-red { color: @error_color; }";

// The points of the desktop's own font.
double font_points() {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    PangoFontDescription* font = pango_font_description_from_string(name ? name : "Sans 10");
    g_free(name);
    const int size = pango_font_description_get_size(font);
    pango_font_description_free(font);
    return size > 0 ? static_cast<double>(size) / PANGO_SCALE : 10.0;
}

GtkWidget* label(bool wrapping) {
    GtkWidget* made = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(made), 0);
    gtk_widget_set_halign(made, GTK_ALIGN_START);
    if (wrapping) {
        gtk_label_set_line_wrap(GTK_LABEL(made), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(made), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(made), 1);
        gtk_widget_set_size_request(made, kWidth - 2 * kLeftRight, -1);
    }
    return made;
}

void attributes(GtkWidget* widget, PangoAttribute* first, PangoAttribute* second = nullptr) {
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, first);
    if (second) pango_attr_list_insert(list, second);
    gtk_label_set_attributes(GTK_LABEL(widget), list);
    pango_attr_list_unref(list);
}

void shown(GtkWidget* widget, bool visible) {
    gtk_widget_set_visible(widget, visible);
}

void set_text(GtkWidget* widget, const std::string& text) {
    if (text != gtk_label_get_text(GTK_LABEL(widget))) gtk_label_set_text(GTK_LABEL(widget), text.c_str());
}

class GtkSheet final : public SheetWindow {
public:
    explicit GtkSheet(const std::string& title) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window_);
        gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);

        GtkCssProvider* style = gtk_css_provider_new();
        gtk_css_provider_load_from_data(style, kStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(style),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(style);

        heading_ = label(false);
        attributes(heading_, pango_attr_weight_new(PANGO_WEIGHT_BOLD),
                   pango_attr_size_new(static_cast<int>((font_points() + 1) * PANGO_SCALE)));
        gtk_label_set_ellipsize(GTK_LABEL(heading_), PANGO_ELLIPSIZE_END);
        list_ = label(true);
        // Each line of the list wraps once at most, and then keeps its start and end.
        gtk_label_set_ellipsize(GTK_LABEL(list_), PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_lines(GTK_LABEL(list_), 2);
        picker_label_ = label(false);
        picker_ = gtk_combo_box_text_new();
        gtk_widget_set_hexpand(picker_, TRUE);
        gtk_label_set_mnemonic_widget(GTK_LABEL(picker_label_), picker_);
        footer_ = label(true);
        attributes(footer_, pango_attr_scale_new(PANGO_SCALE_SMALL));
        gtk_style_context_add_class(gtk_widget_get_style_context(footer_), GTK_STYLE_CLASS_DIM_LABEL);
        status_ = label(true);
        attributes(status_, pango_attr_scale_new(PANGO_SCALE_SMALL));
        spinner_ = gtk_spinner_new();
        cancel_ = gtk_button_new_with_label("");
        add_ = gtk_button_new_with_label("");
        gtk_style_context_add_class(gtk_widget_get_style_context(add_), GTK_STYLE_CLASS_SUGGESTED_ACTION);
        gtk_widget_set_can_default(add_, TRUE);

        GtkWidget* row_one = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_pack_start(GTK_BOX(row_one), picker_label_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row_one), picker_, TRUE, TRUE, 0);
        GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        GtkWidget* row_two = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_pack_start(GTK_BOX(row_two), spinner_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row_two), spacer, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(row_two), cancel_, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row_two), add_, FALSE, FALSE, 0);

        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
        gtk_widget_set_margin_top(column, kTopBottom);
        gtk_widget_set_margin_bottom(column, kTopBottom);
        gtk_widget_set_margin_start(column, kLeftRight);
        gtk_widget_set_margin_end(column, kLeftRight);
        gtk_widget_set_size_request(column, kWidth - 2 * kLeftRight, kHeight - 2 * kTopBottom);
        for (GtkWidget* widget : {heading_, list_, row_one, footer_, status_})
            gtk_box_pack_start(GTK_BOX(column), widget, FALSE, FALSE, 0);
        // The buttons' row at the foot, however short the rest.
        gtk_box_pack_end(GTK_BOX(column), row_two, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window_), column);
        gtk_widget_show_all(column);
        gtk_widget_hide(spinner_);

        g_signal_connect(add_, "clicked", G_CALLBACK(&GtkSheet::added), this);
        g_signal_connect(cancel_, "clicked", G_CALLBACK(&GtkSheet::cancelled), this);
        g_signal_connect(picker_, "changed", G_CALLBACK(&GtkSheet::picked), this);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkSheet::key), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkSheet::closing), this);
    }

    ~GtkSheet() override {
        g_signal_handlers_disconnect_by_data(add_, this);
        g_signal_handlers_disconnect_by_data(cancel_, this);
        g_signal_handlers_disconnect_by_data(picker_, this);
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }

    void show(const SheetViews& views) override {
        struct Shown {
            GtkSheet* sheet;
            SheetViews views;
        };
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) {
                const auto& given = *static_cast<Shown*>(data);
                given.sheet->draw(given.views);
                return G_SOURCE_REMOVE;
            },
            new Shown{this, views}, +[](gpointer data) { delete static_cast<Shown*>(data); });
    }

    void run(SheetHooks hooks) override {
        hooks_ = std::move(hooks);
        gtk_main();
        hooks_ = {};
    }

    void close() override {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) {
                auto& sheet = *static_cast<GtkSheet*>(data);
                gtk_widget_hide(sheet.window_);
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

private:
    void draw(const SheetViews& views) {
        drawing_ = true;
        set_text(heading_, views.heading);
        set_text(list_, sheet_list(views.list));
        set_text(picker_label_, views.pickerLabel);
        shown(picker_label_, !views.pickerLabelHidden);
        if (views.picker != entries_) {
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(picker_));
            for (const auto& entry : views.picker)
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(picker_), entry.c_str());
            entries_ = views.picker;
        }
        gtk_combo_box_set_active(GTK_COMBO_BOX(picker_), views.selected);
        gtk_widget_set_sensitive(picker_, views.pickerEnabled);
        shown(picker_, !views.pickerHidden);
        set_text(footer_, views.footer);
        shown(footer_, !views.footerHidden);
        set_text(status_, views.status);
        GtkStyleContext* status = gtk_widget_get_style_context(status_);
        if (views.statusColour == SheetViews::Colour::secondary)
            gtk_style_context_add_class(status, GTK_STYLE_CLASS_DIM_LABEL);
        else
            gtk_style_context_remove_class(status, GTK_STYLE_CLASS_DIM_LABEL);
        if (views.statusColour == SheetViews::Colour::red)
            gtk_style_context_add_class(status, "wenlox-red");
        else
            gtk_style_context_remove_class(status, "wenlox-red");
        shown(status_, !views.statusHidden);
        if (views.spinning)
            gtk_spinner_start(GTK_SPINNER(spinner_));
        else
            gtk_spinner_stop(GTK_SPINNER(spinner_));
        shown(spinner_, views.spinning);
        for (const auto& [button, look] : {std::pair{add_, &views.add}, std::pair{cancel_, &views.cancel}}) {
            gtk_button_set_label(GTK_BUTTON(button), look->title.c_str());
            gtk_widget_set_sensitive(button, look->enabled);
            shown(button, !look->hidden);
        }
        add_enabled_ = views.add.enabled && !views.add.hidden;
        if (add_enabled_) gtk_widget_grab_default(add_);
        if (!gtk_widget_get_visible(window_)) {
            gtk_widget_show(window_);
            gtk_window_present(GTK_WINDOW(window_));
        }
        drawing_ = false;
    }

    static void added(GtkButton*, gpointer self) {
        auto& sheet = *static_cast<GtkSheet*>(self);
        if (sheet.hooks_.on_add) sheet.hooks_.on_add();
    }
    static void cancelled(GtkButton*, gpointer self) {
        auto& sheet = *static_cast<GtkSheet*>(self);
        if (sheet.hooks_.on_cancel) sheet.hooks_.on_cancel();
    }
    // Only the member's picks are told, not those the views make.
    static void picked(GtkComboBox* picker, gpointer self) {
        auto& sheet = *static_cast<GtkSheet*>(self);
        const int index = gtk_combo_box_get_active(picker);
        if (!sheet.drawing_ && index >= 0 && sheet.hooks_.on_select) sheet.hooks_.on_select(index);
    }
    // Return is Add wherever the focus is; Escape is Cancel.
    static gboolean key(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto& sheet = *static_cast<GtkSheet*>(self);
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
            if (sheet.add_enabled_) added(nullptr, self);
            return TRUE;
        }
        if (event->keyval == GDK_KEY_Escape) {
            cancelled(nullptr, self);
            return TRUE;
        }
        return FALSE;
    }
    // The window stays until the sheet is over: closing it is Cancel, which the sheet may refuse.
    static gboolean closing(GtkWidget*, GdkEvent*, gpointer self) {
        cancelled(nullptr, self);
        return TRUE;
    }

    SheetHooks hooks_;
    GtkWidget* window_ = nullptr;
    GtkWidget* heading_ = nullptr;
    GtkWidget* list_ = nullptr;
    GtkWidget* picker_label_ = nullptr;
    GtkWidget* picker_ = nullptr;
    GtkWidget* footer_ = nullptr;
    GtkWidget* status_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    GtkWidget* cancel_ = nullptr;
    GtkWidget* add_ = nullptr;
    std::vector<std::string> entries_;
    bool drawing_ = false;
    bool add_enabled_ = false;
};

}  // namespace
}  // namespace shell::gtk

extern "C" __attribute__((visibility("default"))) shell::SheetWindow* wenlox_open_sheet(
    const std::string& title, const std::vector<std::filesystem::path>& icon, std::string* why) {
    if (!gtk_init_check(nullptr, nullptr)) {
        if (why) *why = "GTK could not open the display";
        return nullptr;
    }
    shell::gtk::set_default_icon(icon);
    return new shell::gtk::GtkSheet(title);
}
static_assert(std::is_same_v<decltype(&wenlox_open_sheet), shell::OpenSheet>);
