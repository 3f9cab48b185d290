#include "wenloxFiles/api.hpp"

namespace wenloxFiles {

std::string text(const ApiError&) {
    return {};
}
ApiError statusError(int status) {
    return {ApiError::refused, status};
}
std::string Entry::name() const {
    return {};
}
std::string Entry::parent() const {
    return {};
}
std::expected<Entry, std::string> Entry::from(const base::Json&) {
    return std::unexpected("");
}
base::Json Entry::json() const {
    return {};
}
std::expected<Listing, std::string> Listing::from(const base::Json&) {
    return std::unexpected("");
}
std::expected<Saved, std::string> Saved::from(const base::Json&) {
    return std::unexpected("");
}
std::expected<Trashed, std::string> Trashed::from(const base::Json&) {
    return std::unexpected("");
}
std::string lastComponent(std::string_view) {
    return {};
}
std::string withoutLastComponent(std::string_view) {
    return {};
}
Api::Api(std::string workspace, Limits limits, Origins origins)
    : workspace_(std::move(workspace)),
      limits_(limits),
      origins_(std::move(origins)),
      client_(std::chrono::milliseconds{0}) {}
void Api::listing(std::optional<std::string>, Done<std::optional<Listing>> done) {
    done(std::unexpected(ApiError{ApiError::signedOut}));
}
void Api::fetch(std::string, std::filesystem::path, Progress, Done<Fetched> done) {
    done(std::unexpected(ApiError{ApiError::signedOut}));
}
void Api::make(std::string, std::optional<std::filesystem::path>, Progress, Done<Entry> done) {
    done(std::unexpected(ApiError{ApiError::signedOut}));
}
void Api::save(std::string, std::filesystem::path, std::string, Progress, Done<Saved> done) {
    done(std::unexpected(ApiError{ApiError::signedOut}));
}
void Api::makeFolder(std::string, Done<Entry> done) {
    done(std::unexpected(ApiError{ApiError::signedOut}));
}
void Api::move(std::string, std::string, bool, Done<Entry> done) {
    done(std::unexpected(ApiError{ApiError::signedOut}));
}
void Api::trash(std::string, bool, Done<Trashed> done) {
    done(std::unexpected(ApiError{ApiError::signedOut}));
}

}  // namespace wenloxFiles
