// A file's kind, as every act family tells one file from another: the place of this one name is the act
// vocabulary, though it keeps the name the system gave it beside the Finder place's files.
#pragma once

#include <filesystem>
#include <string>

namespace computer::acts {

// A file's kind: the extension of its last component, lower-cased, without the dot; the empty text for a name
// with no dot or one that only begins with a dot (".profile").
std::string kind_of(const std::filesystem::path& path);

}  // namespace computer::acts
