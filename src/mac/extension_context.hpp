// The request a share sheet serves: the items the app shared, each with its attachments, and the two ways the
// request ends (completed, or cancelled with an error). Made by the system for each sheet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/item_provider.hpp"

namespace mac {

// The error domain and code of a request the member cancelled.
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr int kUserCancelled = 3072;

struct ExtensionItem {
    std::vector<std::shared_ptr<ItemProvider>> attachments;
};

struct ExtensionContext {
    virtual ~ExtensionContext() = default;
    // The input items; nothing when one of them is not an extension item.
    virtual std::optional<std::vector<ExtensionItem>> inputs() = 0;
    // Ends the request, returning no items.
    virtual void complete() = 0;
    // Ends the request with an error of this domain and code, carrying no other information.
    virtual void cancel(std::string_view domain, int code) = 0;
};

}  // namespace mac
