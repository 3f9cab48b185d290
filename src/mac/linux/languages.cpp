// The preferred languages are the locale's, as gettext reads them: the list in LANGUAGE, else the first of
// LC_ALL, LC_MESSAGES and LANG that is set. A locale name ("ko_KR.UTF-8@euro") becomes a tag ("ko-KR"); the C
// and POSIX locales name no language.
#include "mac/languages.hpp"

#include <cstdlib>
#include <string_view>

namespace mac {
namespace {

std::string tag(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool names_a_language(std::string_view locale) {
    return !locale.empty() && locale != "C" && locale != "POSIX" && !locale.starts_with("C.");
}

struct LocaleLanguages final : Languages {
    std::vector<std::string> preferred() override {
        std::vector<std::string> found;
        std::string_view list = variable("LANGUAGE");
        while (!list.empty()) {
            const auto colon = list.find(':');
            const std::string_view one = list.substr(0, colon);
            if (names_a_language(one)) found.push_back(tag(one));
            list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
        }
        if (!found.empty()) return found;
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const std::string_view locale = variable(name);
            if (locale.empty()) continue;
            if (names_a_language(locale)) found.push_back(tag(locale));
            break;
        }
        return found;
    }
};

}  // namespace

template <>
std::unique_ptr<Languages> built_in<Languages>() {
    return std::make_unique<LocaleLanguages>();
}

}  // namespace mac
