#include "support/shotwell_library.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// A text as SQL writes it, quoted, each quote doubled.
std::string sql_text(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace

ShotwellLibrary::ShotwellLibrary(const fs::path& data) : file_(data / "shotwell" / "data" / "photo.db") {
    fs::create_directories(file_.parent_path());
    sql(read_file(fs::path{WENLOX_FIXTURES} / "shotwell" / "empty-library.sql"));
}

void ShotwellLibrary::sql(std::string_view statements) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db{raw, sqlite3_close};
    char* error = nullptr;
    const int done = sqlite3_exec(raw, std::string(statements).c_str(), nullptr, nullptr, &error);
    const std::string said = error ? error : "";
    sqlite3_free(error);
    ASSERT_EQ(done, SQLITE_OK) << said;
}

std::string ShotwellLibrary::named(std::int64_t id, bool video) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%016llx", video ? "video-" : "thumb",
                  static_cast<unsigned long long>(id));
    return text;
}

void ShotwellLibrary::add(const Media& media) {
    const std::string file = sql_text(media.file.string());
    const std::string times = std::to_string(media.timestamp) + ", " + std::to_string(media.exposure);
    if (media.video) {
        sql("INSERT INTO VideoTable (id, filename, width, height, clip_duration, is_interpretable, filesize, "
            "timestamp, exposure_time, import_id, event_id, md5, time_created, rating, title, backlinks, "
            "time_reimported, flags, comment) VALUES (" +
            std::to_string(media.id) + ", " + file + ", " + std::to_string(media.width) + ", " +
            std::to_string(media.height) + ", " + std::to_string(media.duration) + ", 1, 1000, " + times +
            ", 1797540654, " + std::to_string(media.event) + ", '', 1797540661, " +
            std::to_string(media.rating) + ", " + sql_text(media.title) + ", '', NULL, " +
            std::to_string(media.flags) + ", " + sql_text(media.comment) + ");");
        return;
    }
    sql("INSERT INTO PhotoTable (id, filename, width, height, filesize, timestamp, exposure_time, "
        "orientation, "
        "original_orientation, import_id, event_id, transformations, md5, thumbnail_md5, exif_md5, "
        "time_created, flags, rating, file_format, title, backlinks, time_reimported, editable_id, "
        "metadata_dirty, developer, develop_shotwell_id, develop_camera_id, develop_embedded_id, comment) "
        "VALUES (" +
        std::to_string(media.id) + ", " + file + ", " + std::to_string(media.width) + ", " +
        std::to_string(media.height) + ", 1000, " + times + ", " + std::to_string(media.orientation) + ", " +
        std::to_string(media.orientation) + ", 1797540654, " + std::to_string(media.event) +
        ", NULL, '', '', '', 1797540654, " + std::to_string(media.flags) + ", " +
        std::to_string(media.rating) + ", 0, " + sql_text(media.title) +
        ", '', NULL, -1, 0, NULL, -1, -1, -1, " + sql_text(media.comment) + ");");
}

void ShotwellLibrary::event(std::int64_t id, std::string_view name) {
    sql("INSERT INTO EventTable (id, name, primary_photo_id, time_created, primary_source_id, comment) "
        "VALUES (" +
        std::to_string(id) + ", " + (name.empty() ? std::string("NULL") : sql_text(name)) +
        ", NULL, 1797540661, NULL, NULL);");
}

void ShotwellLibrary::tag(std::int64_t id, std::string_view name, const std::vector<std::string>& held) {
    std::string list;
    for (const auto& one : held)
        list += one + ",";
    sql("INSERT INTO TagTable (id, name, photo_id_list, time_created) VALUES (" + std::to_string(id) + ", " +
        sql_text(name) + ", " + sql_text(list) + ", 1797540661);");
}

}  // namespace test_support
