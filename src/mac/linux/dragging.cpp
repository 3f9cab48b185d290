// Files are dragged out of a window by the GTK module (gtk.hpp), once this program has opened its display
// with it: a drag as the desktop's own file managers take one, the files as file addresses. A program that
// drew no window (headless) has none to drag from.
#include <string>
#include <vector>

#include "mac/dragging.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/modules.hpp"

namespace mac {
namespace {

class DisplayDragging final : public Dragging {
public:
    bool has_window(std::string_view) override {
        return modules::loaded_entry(gtk::kModule, gtk::kDragFiles).has_value();
    }
    bool begin(std::string_view window, const std::vector<std::filesystem::path>& files,
               Source& source) override {
        const auto entry = modules::loaded_entry(gtk::kModule, gtk::kDragFiles);
        if (!entry) return false;
        const std::string label{window};
        std::vector<std::string> paths;
        for (const auto& file : files)
            paths.push_back(file.string());
        return reinterpret_cast<gtk::DragFiles>(*entry)(&label, &paths, &source);
    }
};

}  // namespace

template <>
std::unique_ptr<Dragging> built_in<Dragging>() {
    return std::make_unique<DisplayDragging>();
}

}  // namespace mac
