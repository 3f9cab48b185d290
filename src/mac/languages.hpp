// The member's preferred languages, most preferred first, as language tags ("ko-KR", "en").
#pragma once

#include <string>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

struct Languages {
    virtual ~Languages() = default;
    virtual std::vector<std::string> preferred() = 0;
};

template <>
std::unique_ptr<Languages> built_in<Languages>();

inline Languages& languages() {
    return Slot<Languages>::get();
}

}  // namespace mac
