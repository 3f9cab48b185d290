// Dragging files out of one of the program's windows: a drag session the program starts itself, whose source
// the program answers for (which operations it offers, and hearing how the drop ended).
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

struct Dragging {
    // Where a drop would land, as the system asks the source.
    enum class Context { outside, inside };
    // Operation bits as the system gives them: none is 0.
    static constexpr unsigned kCopy = 1;
    static constexpr unsigned kMove = 16;

    // What answers for one drag; called on the main thread, where the drag lives.
    struct Source {
        virtual ~Source() = default;
        // The operations offered for a drop in that context.
        virtual unsigned allowed(Context context) = 0;
        // The drag is over; `operation` is what the drop did (0 for nothing).
        virtual void ended(unsigned operation) = 0;
    };

    virtual ~Dragging() = default;
    // Whether the page window of that label is placed in a window a drag can start from.
    virtual bool has_window(std::string_view window) = 0;
    // On the main thread: begins dragging the files from the window while the mouse button is held, with
    // `source` answering for the drag until it has ended. False when no drag began; `source` then hears
    // nothing.
    virtual bool begin(std::string_view window, const std::vector<std::filesystem::path>& files,
                       Source& source) = 0;
};

template <>
std::unique_ptr<Dragging> built_in<Dragging>();

inline Dragging& dragging() {
    return Slot<Dragging>::get();
}

}  // namespace mac
