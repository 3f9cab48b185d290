// This build has no window a drag can start from, so no drag ever begins.
#include "mac/dragging.hpp"

namespace mac {
namespace {

class NoDragging final : public Dragging {
public:
    bool has_window(std::string_view) override { return false; }
    bool begin(std::string_view, const std::vector<std::filesystem::path>&, Source&) override {
        return false;
    }
};

}  // namespace

template <>
std::unique_ptr<Dragging> built_in<Dragging>() {
    return std::make_unique<NoDragging>();
}

}  // namespace mac
