// The apps that own the documents the agent works on. The apps module fills `owner`; until it is built no
// kind has a document app.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/hook.hpp"

namespace computer::apps {

// The document app of a file kind (docx Microsoft Word, xlsx Microsoft Excel, pptx Microsoft PowerPoint,
// pages Pages, numbers Numbers, key Keynote) by the name it runs under; none for any other kind.
extern base::Hook<std::optional<std::string>(std::string_view kind)> owner;

}  // namespace computer::apps
