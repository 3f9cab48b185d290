// A member's home with Downloads, Desktop and Documents, all of it granted, for the archive tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/granted_home.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace archive_test {

namespace fs = std::filesystem;

class ArchiveHome : public testing::Test, protected test_support::GrantedHome {
protected:
    ArchiveHome() : GrantedHome({""}) {
        for (const char* folder : {"Downloads", "Desktop", "Documents"})
            fs::create_directories(home_ / folder);
    }

    fs::path at(std::string_view rest) const { return home_ / rest; }
    fs::path zip(std::string_view rest, const std::vector<test_support::RawEntry>& entries) const {
        return test_support::write_raw_zip(at(rest), entries);
    }
};

inline std::string framed(std::string_view code, std::string_view text) {
    return "\x1f" + std::string{code} + "\x1f" + std::string{text};
}

}  // namespace archive_test
