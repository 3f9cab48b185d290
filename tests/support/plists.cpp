#include "support/plists.hpp"

#include <cstdlib>
#include <stdexcept>

#include <plist/plist.h>

namespace test_support {
namespace {

plist_t node_of(const base::Json& value) {
    if (value.is_string()) return plist_new_string(value.get<std::string>().c_str());
    if (value.is_boolean()) return plist_new_bool(value.get<bool>() ? 1 : 0);
    if (value.is_number_unsigned()) return plist_new_uint(value.get<std::uint64_t>());
    if (value.is_number_float()) return plist_new_real(value.get<double>());
    if (value.is_array()) {
        plist_t array = plist_new_array();
        for (const auto& element : value)
            plist_array_append_item(array, node_of(element));
        return array;
    }
    if (value.is_object()) {
        plist_t dict = plist_new_dict();
        for (const auto& [key, element] : value.items())
            plist_dict_set_item(dict, key.c_str(), node_of(element));
        return dict;
    }
    throw std::invalid_argument("no property-list form for " + value.dump());
}

template <class Write, class Free>
std::string written(const base::Json& value, Write write, Free free_it) {
    plist_t node = node_of(value);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    write(node, &bytes, &length);
    std::string out(bytes, length);
    free_it(bytes);
    plist_free(node);
    return out;
}

}  // namespace

std::string binary_plist(const base::Json& value) {
    return written(value, plist_to_bin, plist_to_bin_free);
}

std::string xml_plist(const base::Json& value) {
    return written(value, plist_to_xml, plist_to_xml_free);
}

}  // namespace test_support
