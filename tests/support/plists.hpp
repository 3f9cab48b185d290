// Property lists as the Mac writes them into a file's attributes, made from JSON for a test.
#pragma once

#include <string>

#include "base/json.hpp"

namespace test_support {

// The value in the binary form (texts, booleans, unsigned numbers, arrays and objects).
std::string binary_plist(const base::Json& value);
// The same in the XML form.
std::string xml_plist(const base::Json& value);

}  // namespace test_support
