// A mail message being written: what the composing side of the front hands to `Records::compose`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/acts/inside.hpp"
#include "computer/records/item.hpp"

namespace computer::records {

struct Outgoing {
    // The checked fields of the message, in the act's order.
    Fields fields;
    // The files to attach, in the order given, as the path guard held them (each outlives the message): a
    // store reads them through what is held, whenever its turn comes; only an app that attaches a file by its
    // name is handed the path, right before it runs.
    std::vector<acts::Handed> attach;
    // The message it answers, as read from its address.
    std::optional<Item> reply;
    // The message it passes on.
    std::optional<Item> forward;
    // Whether the answer goes to everyone the message went to.
    bool reply_all = false;

    // The addresses of the field (`to`, `cc`, `bcc`): its value split at ";", each trimmed, empty ones left
    // out.
    std::vector<std::string> people(std::string_view name) const;
};

}  // namespace computer::records
