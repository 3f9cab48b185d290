#include "computer/records/compose.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/fields.hpp"
#include "computer/records/outgoing.hpp"
#include "computer/records/read.hpp"

namespace computer::records {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The message at the field's address; nothing when the field is empty.
std::expected<std::optional<Item>, std::string> message_at(Records& records, const Fields& fields,
                                                           std::string_view name) {
    const std::string_view address = field(fields, name);
    if (address.empty()) return std::nullopt;
    auto found = item_at(records, Place::Mail, address);
    if (!found) return std::unexpected(std::move(found.error()));
    return std::move(found->item);
}

// The files to attach as the guard held them: each piece of the field inside a granted folder and a regular
// file.
std::expected<std::vector<acts::Held>, std::string> files_of(const Computer& computer,
                                                             std::string_view field) {
    const auto folders = computer.snapshot().folders;
    std::vector<acts::Held> files;
    std::string_view rest = field;
    while (!rest.empty()) {
        const std::size_t cut = rest.find(';');
        const std::string_view piece = base::text::trim(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
        if (piece.empty()) continue;
        auto held = acts::hold(folders, piece, true);
        if (!held) return std::unexpected(std::move(held.error()));
        if (!held->is_file()) return std::unexpected(no_means(kNotAFile, tilde(held->path())));
        files.push_back(std::move(*held));
    }
    return files;
}

// The recipients Mail answered, joined by ", ".
std::string recipients(const Json& answer) {
    const Json* to = base::json::member(answer, "to");
    if (!to) return {};
    if (to->is_string()) return to->get<std::string>();
    std::vector<std::string> addresses;
    if (to->is_array())
        for (const Json& address : *to)
            if (address.is_string() && !address.get_ref<const std::string&>().empty())
                addresses.push_back(address.get<std::string>());
    return fmt::format("{}", fmt::join(addresses, ", "));
}

Answer composed(Records& records, Computer& computer, std::string_view address, const Json& arguments,
                bool send) {
    auto place = rest_of(Place::Mail, address);
    if (!place) return std::unexpected(std::move(place.error()));
    const bool at_outbox = base::text::ascii_iequal(*place, "Outbox");
    const bool at_drafts = base::text::ascii_iequal(*place, "Drafts");
    if (send && at_drafts) return std::unexpected(no_means(kSentAtOutbox));
    if (!send && at_outbox) return std::unexpected(no_means(kDraftAtDrafts));
    if (!at_outbox && !at_drafts) return std::unexpected(no_means(kWrittenWhere));

    auto read_fields = fields_of(Place::Mail, base::json::text_at(arguments, "content"));
    if (!read_fields) return std::unexpected(std::move(read_fields.error()));
    auto fields = checked(Place::Mail, *read_fields, true);
    if (!fields) return std::unexpected(std::move(fields.error()));

    auto reply = message_at(records, *fields, "reply");
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto forward = message_at(records, *fields, "forward");
    if (!forward) return std::unexpected(std::move(forward.error()));
    if (*reply && *forward) return std::unexpected(no_means(kReplyOrForward));
    if (send && field(*fields, "to").empty() && !*reply) return std::unexpected(no_means(kSentToSomeone));
    if (field(*fields, "text").empty() && field(*fields, "subject").empty() && !*forward &&
        field(*fields, "attach").empty())
        return std::unexpected(no_means(kSubjectOrText));
    auto held = files_of(computer, field(*fields, "attach"));
    if (!held) return std::unexpected(std::move(held.error()));
    // The files go to the store as they are held: it reads them when it is free to, through what is held.
    std::vector<acts::Handed> files(held->begin(), held->end());
    std::uint64_t total = 0;
    for (const acts::Held& file : *held)
        total += static_cast<std::uint64_t>(file.info().st_size);
    if (total > kMostAttached)
        return std::unexpected(
            no_means(kTooMuchAttached, (total + kMegabyte - 1) / kMegabyte, kMostAttached / kMegabyte));

    const bool reply_all = field(*fields, "reply all") == "yes";
    const std::size_t attached = files.size();
    const Outgoing message{.fields = std::move(*fields),
                           .attach = std::move(files),
                           .reply = std::move(*reply),
                           .forward = std::move(*forward),
                           .reply_all = reply_all};
    auto answer = records.compose(message, send);
    if (!answer) return std::unexpected(std::move(answer.error()));

    std::string subject = base::json::text_at(*answer, "subject");
    if (subject.empty()) subject = kNoSubject;
    const std::string to = recipients(*answer);
    const std::string from = base::json::text_at(*answer, "from");
    const std::string to_piece = to.empty() ? "" : fmt::format(fmt::runtime(kToPiece), to);
    const std::string from_piece = from.empty() ? "" : fmt::format(fmt::runtime(kFromPiece), from);
    const std::string files_piece =
        attached == 0 ? "" : fmt::format(fmt::runtime(kFilesPiece), attached, base::text::plural_s(attached));

    Json result = Json::object();
    result["success"] = true;
    if (send) {
        Json record = acts::record("sent", subject, true);
        record["left"] = true;
        result["receipt"] = fmt::format(fmt::runtime(kSent), subject, to_piece, from_piece, files_piece);
        result["record"] = std::move(record);
    } else {
        result["address"] = kDrafts;
        result["receipt"] = fmt::format(fmt::runtime(kDrafted), subject, to_piece, from_piece, files_piece);
        result["record"] = acts::record("drafted", subject, true);
    }
    return result;
}

}  // namespace

decltype(compose) compose{composed};

}  // namespace computer::records
