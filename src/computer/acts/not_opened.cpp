#include "computer/acts/not_opened.hpp"

namespace computer::acts {

std::string_view No::word() const {
    switch (code) {
        case Code::failed:
            return "failed";
        case Code::guarded:
            return "guarded";
        case Code::shown:
            return "shown";
        case Code::place:
            return "place";
        case Code::unpaired:
            return "unpaired";
    }
    return "failed";
}

}  // namespace computer::acts
