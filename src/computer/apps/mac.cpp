#include "computer/apps/mac.hpp"

#include <fmt/format.h>

#include "computer/acts/inside.hpp"
#include "computer/acts/osa.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/paths.hpp"
#include "computer/scripts/iwork_export.hpp"
#include "mac/temporary.hpp"

namespace computer::apps::mac {
namespace {

// Everything the script works on arrives in its arguments; only the app's own row is written into its text.
// A document is found by its full path; one without a file gives an empty path and is never the one.
constexpr std::string_view kDocumentScript = R"(on posix_of(f)
	if f starts with "/" then return f
	return POSIX path of f
end posix_of

on run argv
	set want to item 1 of argv
	set dest to item 2 of argv
	set fin to item 3 of argv
	if application "{name}" is not running then return "no"
	with timeout of 60 seconds
		tell application "{name}"
			repeat with i from 1 to (count of {class}s)
				set here to ""
				try
					set here to my posix_of({file})
				end try
				if here is want then
					if dest is not "" then
						{export}
						if fin is "close" then close {class} i saving no
						return "ok"
					end if
					if fin is "save" then
						if {modified} then
							save {class} i
							return "saved"
						end if
						return "clean"
					end if
					if {modified} then return "unsaved"
					if fin is "close" then close {class} i saving no
					return "clean"
				end if
			end repeat
		end tell
	end timeout
	return "no"
end run)";

// How each kind of app tells a document's file and whether it has unsaved changes.
constexpr std::string_view kIworkFile = "(file of {} i) as text";
constexpr std::string_view kIworkModified = "modified of {} i";
constexpr std::string_view kOfficeFile = "(full name of {} i) as text";
constexpr std::string_view kOfficeModified = "((saved of {} i) as text) is not \"true\"";

}  // namespace

std::string_view word(Fin fin) {
    switch (fin) {
        case Fin::save:
            return "save";
        case Fin::state:
            return "state";
        case Fin::close:
            return "close";
        case Fin::leave:
            return "leave";
    }
    return "leave";
}

std::string script(const DocApp& app) {
    const auto file = fmt::format(fmt::runtime(app.iwork ? kIworkFile : kOfficeFile), app.element_class);
    const auto modified =
        fmt::format(fmt::runtime(app.iwork ? kIworkModified : kOfficeModified), app.element_class);
    return fmt::format(fmt::runtime(kDocumentScript), fmt::arg("name", app.name),
                       fmt::arg("class", app.element_class), fmt::arg("file", file),
                       fmt::arg("export", app.export_command), fmt::arg("modified", modified));
}

std::expected<std::string, std::string> document(const DocApp& app, const std::filesystem::path& want,
                                                 const std::filesystem::path& dest, Fin fin) {
    if (!running(app.name)) return std::string{"no"};
    return acts::osa(script(app), false, {want.native(), dest.native(), std::string{word(fin)}});
}

std::expected<std::filesystem::path, std::string> scratch(const DocApp& app) {
    if (app.iwork) return ::mac::temporary().folder();
    return home() / kOfficeContainer;
}

std::expected<void, std::string> export_pdf(const DocApp& app, const std::filesystem::path& path,
                                            const std::filesystem::path& dest, base::Clock& clock) {
    const std::string name = acts::leaf_of(path);
    const auto did_not_open = [&] {
        return std::unexpected(fmt::format(fmt::runtime(kDidNotOpen), app.name, name));
    };
    auto open = document(app, path, dest, Fin::leave);
    if (!open) return std::unexpected(std::move(open.error()));
    if (*open == "ok") return {};

    if (app.iwork) {
        if (!acts::osa(scripts::iwork_export, true, {std::string{app.name}, path.native(), dest.native()}))
            return did_not_open();
        return {};
    }
    if (auto held = apps::held_back(path)) return std::unexpected(std::move(held->text));
    if (auto launched = apps::launch(path, app.name, false); !launched)
        return std::unexpected(std::move(launched.error().text));
    const auto since = clock.now();
    while (true) {
        // Until the app shows the document, the script finds nothing to export; what it says meanwhile is not
        // an answer.
        if (const auto done = document(app, path, dest, Fin::close); done && *done == "ok") return {};
        if (clock.now() - since > kExportWait) return did_not_open();
        clock.sleep_for(kExportEvery);
    }
}

}  // namespace computer::apps::mac
