// The scripts the main window runs at the start of every page load, before the page's own scripts, in the
// top-level frame only, in this order: the app address, the file drop guard, the title-bar marks.
#pragma once

#include <string>
#include <string_view>

namespace wenlox::scripts {

// The web app's desktop page, where the start page goes once the web app answers: the build's setting.
std::string desktop_address();

// "window.__WENLOX_APP_URL__ = " and the address as a JSON string literal, then ";": the start page reads it
// to know where to go.
std::string app_address(std::string_view address);

// Files dragged over the page are refused wherever the page's own handlers did not take them: a drag that
// carries files and whose default nobody prevented gets its default prevented (and, over the page, the drop
// effect "none"); text and links pass untouched, as does whatever the page already handled.
inline constexpr std::string_view kFileDropGuard =
    R"js((function () {
  function guard(event) {
    var data = event.dataTransfer;
    if (event.defaultPrevented || !data) return;
    var types = data.types;
    var files = false;
    for (var i = 0; types && i < types.length; i++) if (types[i] === "Files") files = true;
    if (!files) return;
    event.preventDefault();
    if (event.type === "dragover") data.dropEffect = "none";
  }
  window.addEventListener("dragover", guard);
  window.addEventListener("drop", guard);
})();
)js";

// The page draws its own title bar under the window's buttons: the root element says so, and where the
// buttons sit (x 8) and how tall the row is. A document whose root comes later gets the marks when it comes.
inline constexpr std::string_view kTitleBarMarks =
    R"js((function () {
  function mark(root) {
    root.setAttribute("data-titlebar", "overlay");
    root.setAttribute("data-titlebar-lights", "8");
    root.setAttribute("data-titlebar-row", "40");
  }
  if (document.documentElement) {
    mark(document.documentElement);
    return;
  }
  var watch = new MutationObserver(function () {
    if (!document.documentElement) return;
    watch.disconnect();
    mark(document.documentElement);
  });
  watch.observe(document, { childList: true });
})();
)js";

}  // namespace wenlox::scripts
