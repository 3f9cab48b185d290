// Keynote, Pages and Numbers documents, read and changed through their own apps.
#pragma once

#include <string_view>

namespace computer::native {

// Whether a file kind is one of the documents these apps keep: key, pages or numbers.
bool takes(std::string_view kind);

}  // namespace computer::native
