// What the archive sources share of the zip library: an error record and an archive handle that free
// themselves. Included only by the sources of this folder.
#pragma once

#include <zip.h>

#include <memory>
#include <string>

namespace computer::files::archive::libzip {

class Error {
public:
    Error() { zip_error_init(&error_); }
    ~Error() { zip_error_fini(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    zip_error_t* get() { return &error_; }
    std::string text() { return zip_error_strerror(&error_); }

private:
    zip_error_t error_;
};

struct Discard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
// An archive closed without writing anything when it ends; one that was written is released once
// `zip_close` has freed it.
using Archive = std::unique_ptr<zip_t, Discard>;

}  // namespace computer::files::archive::libzip
