#include "shell/origins.hpp"

#include <charconv>

#include "base/text.hpp"
#include "shell/acl.hpp"

namespace shell {

WebApp web_app(std::string_view configured) {
    WebApp app;
    const std::size_t colon = configured.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = configured.substr(colon + 1);
        std::from_chars(digits.data(), digits.data() + digits.size(), app.port);
        configured = configured.substr(0, colon);
    }
    app.host = base::text::ascii_lower(configured);
    return app;
}

bool on_web_app(const base::url::Absolute& url, const WebApp& app) {
    return url.scheme == "https" && (url.host == app.host || url.host == "www." + app.host) &&
           url.reached_port == app.port;
}

bool own_page(std::string_view address, const WebApp& app) {
    if (address.find('\\') != std::string_view::npos) return false;
    const auto url = base::url::parse(address);
    if (!url) return false;
    if (url->scheme == kBuiltInScheme) return true;
    // A blob belongs to the page that made it, whose origin it names: "blob:https://host/uuid" (a built-in
    // page's own files come to a download this way alone: the web view downloads nothing over its scheme).
    if (url->scheme == "blob") {
        const auto inner = base::url::parse(url->path);
        return inner && (inner->scheme == kBuiltInScheme || on_web_app(*inner, app));
    }
    return on_web_app(*url, app);
}

}  // namespace shell
