#include "base/plist.hpp"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include <plist/plist.h>

#include "base/text.hpp"

namespace base::plist {
namespace {

// Deep enough for any metadata a file carries; a list nested past it is treated as damaged rather than
// walked until the stack runs out.
constexpr int kDeepest = 64;

struct Freed {
    void operator()(plist_t node) const { plist_free(node); }
};
using Owned = std::unique_ptr<std::remove_pointer_t<plist_t>, Freed>;

std::optional<Json> value_of(plist_t node, int depth) {
    if (depth > kDeepest) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (!text) return Json("");
            return Json(text::lossy({text, static_cast<std::size_t>(length)}));
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return Json(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return Json(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return Json(value);
        }
        case PLIST_ARRAY: {
            Json array = Json::array();
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) {
                auto element = value_of(plist_array_get_item(node, i), depth + 1);
                if (!element) return std::nullopt;
                array.push_back(std::move(*element));
            }
            return array;
        }
        case PLIST_DICT: {
            Json object = Json::object();
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            const std::unique_ptr<void, decltype(&std::free)> owned_iter{iter, &std::free};
            bool damaged = false;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                const std::unique_ptr<char, decltype(&std::free)> owned_key{key, &std::free};
                if (!item) break;
                auto element = value_of(item, depth + 1);
                if (!element) {
                    damaged = true;
                    break;
                }
                object[text::lossy(key ? key : "")] = std::move(*element);
            }
            if (damaged) return std::nullopt;
            return object;
        }
        default:
            return Json(nullptr);
    }
}

}  // namespace

std::optional<Json> parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    const Owned owned{root};
    try {
        return value_of(root, 0);
    } catch (...) {
        // Only running out of memory can throw here; the list then counts as unreadable.
        return std::nullopt;
    }
}

}  // namespace base::plist
