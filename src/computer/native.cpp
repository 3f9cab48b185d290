#include "computer/native.hpp"

namespace computer::native {

bool takes(std::string_view kind) {
    return kind == "key" || kind == "pages" || kind == "numbers";
}

}  // namespace computer::native
