// Tracker's file miner (Debian's tracker-miner-fs) in a test's private session, over the session's Documents
// folder, which a desktop's miner indexes with everything below it by default; the words inside documents are
// taken out by its extractor, which the bus starts on demand. The home itself is indexed without its
// subfolders, as on a desktop. Both give themselves idle scheduling, which a machine busy on every core never
// gets to: while the test's miner lives, its threads and its extractor's are kept at normal priority. Also
// documents of the kinds the extractor reads.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/proc.hpp"
#include "support/private_session.hpp"

namespace test_support {

class FileMiner {
public:
    // Names the session's Documents folder to the desktop, making it, and starts the miner there, kept at
    // normal priority with what the session's bus starts; why not, when it cannot run here. Unless
    // `watching`, the miner does not watch the folders it crawled: it knows of them only what it found when
    // it crawled them, as a miner that has not heard of a change yet.
    static std::expected<std::unique_ptr<FileMiner>, std::string> start(PrivateSession& session,
                                                                        bool watching = true);

    const std::filesystem::path& documents() const { return documents_; }
    // The miner's own process (stopping it leaves a miner on the bus that answers nothing).
    base::proc::Started& process() const { return *process_; }

    // Whether the miner and its extractor both say they are idle: nothing left to crawl or to read.
    bool idle() const;

    // How many files and folders below `folder` the index holds now; nothing when it cannot be asked.
    std::optional<std::size_t> indexed(const std::filesystem::path& folder) const;

private:
    FileMiner() = default;
    std::filesystem::path documents_;
    base::proc::Started* process_ = nullptr;
    std::jthread keeper_;
};

// Documents whose words the miner's extractor takes out: a Word document of one paragraph and a PDF of one
// page, each holding `words` (plain ASCII letters and spaces); each gives its path.
std::filesystem::path write_docx(const std::filesystem::path& file, std::string_view words);
std::filesystem::path write_pdf(const std::filesystem::path& file, std::string_view words);

}  // namespace test_support
