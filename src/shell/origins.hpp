// The program's own pages: its built-in pages, and the web app's pages (https, on the web app's host bare or
// with the www label, on its port). The program's windows stay on these and only these hear its events; a
// page of anywhere else goes to the member's browser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/url.hpp"
#include "wenlox/build.hpp"

namespace shell {

// The web app as a build names it: its host, bare and in lower case, and the port its pages are reached on.
struct WebApp {
    std::string host;
    std::uint16_t port = 443;
};

// The web app of a configured host ("wenlox.example", or "localhost:20451" for a test build); the build's
// own when none is given.
WebApp web_app(std::string_view configured = build::kWebHost);

// Whether the URL is a page of the web app: https, its host bare or with www as an extra first label, its
// port.
bool on_web_app(const base::url::Absolute& url, const WebApp& app);

// Whether the address is one of the program's own pages: a built-in page, or a page of the web app; a blob
// address by the origin it names. An address holding a backslash is none: browsers and the URL reader
// disagree on where its host ends.
bool own_page(std::string_view address, const WebApp& app = web_app());

}  // namespace shell
