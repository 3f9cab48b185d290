#include "computer/records/mac/photo_words.hpp"

#include "computer/records/mac/scripted.hpp"
#include "computer/scripts/photos.hpp"

namespace computer::records::mac {

std::expected<base::Json, std::string> photo_words(std::string_view id,
                                                   const std::optional<base::Json>& wanted) {
    std::string object;
    if (wanted) {
        auto text = base::json::compact(*wanted);
        if (!text) return std::unexpected(std::move(text.error()));
        object = std::move(*text);
    }
    return scripted("Photos", scripts::photos, {wanted ? "set" : "read", std::string{id}, std::move(object)});
}

}  // namespace computer::records::mac
