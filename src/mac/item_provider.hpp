// What an app hands the Share extension for one shared thing: an item provider, which says which type
// identifiers it has and loads its value in one of three ways. A load answers through its callback exactly
// once, on whatever thread the system finished on, or at once before the load call returns.
//
// Also this build's providers, which the command-line share front makes from what it was given.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mac {

// The type identifiers of what apps share most.
inline constexpr std::string_view kFileUrlType = "public.file-url";
inline constexpr std::string_view kUrlType = "public.url";
inline constexpr std::string_view kPlainTextType = "public.plain-text";
inline constexpr std::string_view kTextType = "public.text";
inline constexpr std::string_view kImageType = "public.image";

// The kinds of value a loaded item can be.
struct LoadedUrl {
    std::string absolute;  // the URL's absolute text
};
struct LoadedText {
    std::string text;
};
struct LoadedAttributed {
    std::string plain;  // its characters without their attributes
};
struct LoadedBytes {
    std::string bytes;
};
// Nothing, or a value of any other kind (the system's error is never looked at).
using Loaded = std::variant<std::monostate, LoadedUrl, LoadedText, LoadedAttributed, LoadedBytes>;

struct ItemProvider {
    virtual ~ItemProvider() = default;
    // Its registered type identifiers, in its order.
    virtual std::vector<std::string> registered() const = 0;
    // Whether it has an item conforming to the type identifier.
    virtual bool conforms(std::string_view type) const = 0;
    // The item for the type, as an object.
    virtual void load_item(std::string_view type, std::function<void(Loaded)> done) = 0;
    // The item for the type as bytes; nothing when it gave none.
    virtual void load_data(std::string_view type, std::function<void(std::optional<std::string>)> done) = 0;
    // The item for the type as a file that exists only until `done` returns; nothing when it gave none.
    virtual void load_file(std::string_view type,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
    // The name the app suggests for the item; nothing when it suggests none.
    virtual std::optional<std::string> suggested_name() const = 0;
};

// This build's providers, each answering its loads at once.
// A file, shared by its path (a file URL).
std::shared_ptr<ItemProvider> file_item(const std::filesystem::path& file);
// A link, shared as a URL.
std::shared_ptr<ItemProvider> link_item(std::string url);
// Plain text.
std::shared_ptr<ItemProvider> text_item(std::string text);
// A picture handed over as its bytes.
std::shared_ptr<ItemProvider> image_item(std::string bytes);

}  // namespace mac
