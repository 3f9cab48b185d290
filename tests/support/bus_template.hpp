// A service played on a desktop test's session bus by a python3-dbusmock template of tests/stand-ins/, from
// its making (once its name is owned) until it goes: PackageKit (packagekit.py), which the test names as its
// system bus too (DBUS_SYSTEM_BUS_ADDRESS), for itself or for the program it starts, and the desktop
// portal's Screenshot (screenshot-portal.py). Each template keeps what it was asked, which `asked` gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/proc.hpp"

namespace test_support {

class BusTemplate {
public:
    // The template's file in tests/stand-ins/, the name it owns, the object and interface that answer
    // `WenloxAsked`, and the parameters the template takes.
    BusTemplate(std::string_view file, const char* name, const char* path, const char* interface,
                const base::Json& parameters);
    ~BusTemplate();
    BusTemplate(const BusTemplate&) = delete;
    BusTemplate& operator=(const BusTemplate&) = delete;

    // What it was asked, in order, each a list of texts as its template writes them.
    std::vector<std::vector<std::string>> asked() const;

private:
    const char* name_;
    const char* path_;
    const char* interface_;
    base::proc::Started mock_;
};

// PackageKit, with {"packages": {name: [version, summary, homepage, installed, chosen]}, "needs": {name: the
// names it needs}, "refuse": the words a change is refused with}: each call the method's name, then its
// arguments as texts.
BusTemplate package_kit(const base::Json& parameters);
// The portal's Screenshot, with {"picture": the file every screenshot is a copy of, "folder": where the
// copies are left, "response": the answer's code}: each call the parent window, then the options.
BusTemplate screenshot_portal(const base::Json& parameters);

}  // namespace test_support
