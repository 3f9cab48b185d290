// The refusal rules: which apps the agent may never reach, and which files it never opens. The apps kept to
// the member are terminals, settings, password managers, script hosts, installers and the like (by name), the
// apps that run code (by category), the apps the member excluded, and this program's own windows while it
// asks the member something. The files are those whose opening would run, install or unpack something. Each
// rule answers nothing when the thing may be reached, or a refusal; none keeps state between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/acts/not_opened.hpp"

namespace computer {
class Computer;
}

namespace computer::apps {

// Framed `never`; {} is the app's shown name.
inline constexpr std::string_view kNeverAvailable = "{} is never available to the agent.";
inline constexpr std::string_view kRunsCode =
    "{} runs code, and is never available to the agent: code is run by a coding agent its member runs.";
// Framed `busy`.
inline constexpr std::string_view kAskingThemItself =
    "wenlox is asking them something itself, and that is theirs to answer. Nothing was done there.";
// Framed `not_granted`; {} is the app's shown name.
inline constexpr std::string_view kKeptOut = "They keep wenlox out of {}. Nothing was done there.";

inline constexpr std::string_view kGuarded =
    "Opening this kind of file runs, installs or unpacks something on this computer, so wenlox does not open "
    "it.";
inline constexpr std::string_view kUnreachable = "It is not reachable.";
inline constexpr std::string_view kRunsAsProgram =
    "That file can run as a program, so wenlox does not open it.";

// Framed `no_means`.
inline constexpr std::string_view kNoProgramOpens =
    "No program opens this kind of file on this PC: Windows would ask them which. Nothing was opened.";
// {} is the default app's name.
inline constexpr std::string_view kOnlyAShortName =
    "{} is found on this computer only by a short name that could not be read as its own, so nothing was "
    "opened.";
// {} first is the default app's name, second the refusal of the app, its reason frame included.
inline constexpr std::string_view kOpensIn =
    "This computer opens this kind of file in {}, so nothing was opened. {}";

// Lower-case texts that bar every app whose name, lower-cased, holds one of them.
// clang-format off
inline constexpr std::string_view kBarredFragments[] = {
    "terminal", "iterm", "ghostty", "warp", "alacritty", "wezterm", "kitty", "system settings",
    "system preferences", "keychain access", "1password", "bitwarden", "lastpass", "dashlane",
    "script editor", "automator", "activity monitor", "shortcuts", "wallet", "passwords",
    "notificationcenter", "notification center", "installer", "app store", "securityagent",
    "coreservicesuiagent", "iphone mirroring", "command processor", "command prompt", "cmd.exe",
    "console window host", "powershell", "pwsh", "script host", "wscript", "cscript", "mshta",
    "html application host", "rundll32", "regsvr32", "subsystem for linux", "wsl.exe", "registry editor",
    "regedit", "task manager", "taskmgr", "task scheduler", "control panel", "management console",
    "computer management", "system configuration", "msconfig", "local security policy", "group policy",
    "gpedit", "systemsettings", "credential manager", "windows security", "sechealthui",
    "user account control", "consent ui", "python launcher", "javalauncher"};
// clang-format on

// Whole names that bar an app whose cleaned name is one of them, letters compared without regard to ASCII
// case.
// clang-format off
inline constexpr std::string_view kBarredNames[] = {
    "cmd", "powershell", "powershell_ise", "pwsh", "wsl", "wslhost", "bash", "conhost", "openconsole",
    "windowsterminal", "wt", "wscript", "cscript", "mshta", "rundll32", "regsvr32", "regedit", "regedt32",
    "taskmgr", "taskschd", "resmon", "perfmon", "eventvwr", "control", "mmc", "msconfig", "systemsettings",
    "systemsettingsadminflows", "useraccountcontrolsettings", "systempropertiesadvanced",
    "systempropertiescomputername", "systempropertiesdataexecutionprevention", "systempropertieshardware",
    "systempropertiesperformance", "systempropertiesprotection", "systempropertiesremote", "optionalfeatures",
    "diskpart", "msiexec", "consent", "credentialuibroker", "credwiz", "netplwiz", "rekeywiz", "sechealthui",
    "logonui", "py", "pyw", "python", "python3", "pythonw", "node", "deno", "bun", "ruby", "rubyw", "perl",
    "wperl", "php", "php-win", "java", "javaw", "jshell", "lua", "luajit", "wlua", "rscript", "julia",
    "tclsh", "wish", "dotnet", "sh", "zsh", "autohotkey", "autohotkeyu32", "autohotkeyu64", "autohotkeyux",
    "autoit3", "autoit3_x64", "hh", "msdt", "presentationhost", "dfsvc", "wusa", "cmstp", "infdefaultinstall",
    "pcalua", "scriptrunner", "syncappvpublishingserver", "openwith", "git-bash", "javaws"};
// clang-format on

// The category of apps that run code.
inline constexpr std::string_view kDeveloperTools = "public.app-category.developer-tools";

// File kinds whose opening runs, installs or unpacks something, beyond those the system itself declares so.
// clang-format off
inline constexpr std::string_view kActingKinds[] = {
    "terminal", "mobileconfig", "workflow", "ics", "webloc", "inetloc", "url", "shortcut", "prefpane",
    "command", "tool", "app", "exe", "bat", "cmd", "ps1", "vbs", "msi", "lnk", "scr", "jar", "com", "pif",
    "jse", "vbe", "wsf", "wsh", "ws", "wsc", "sct", "hta", "msc", "cpl", "scf", "reg", "chm", "psc1", "pyc",
    "pyo", "pyz", "pyzw", "shb", "shs", "settingcontent-ms", "diagcab", "xbap", "appref-ms", "wsb", "pkg",
    "mpkg", "dmg", "iso", "msp", "mst", "msu", "application", "appx", "appxbundle", "msix", "msixbundle",
    "appinstaller", "vsto", "gadget", "vhd", "vhdx", "img", "zip", "gz", "tgz", "tar", "7z", "rar", "bz2",
    "xz"};
// clang-format on

// Whether the agent may not reach an app: `names` is every name the app answers to (its names and the name
// the agent typed), `category` its declared category, `never_apps` the apps the member excluded and `shown`
// the name the refusal says. The reason-framed refusal (`never`, `busy` or `not_granted`), or none.
std::optional<std::string> barred(const std::vector<std::string>& names, std::string_view category,
                                  const std::vector<std::string>& never_apps, std::string_view shown);

// Whether opening a file of this kind runs, installs or unpacks something.
bool acts_when_opened(std::string_view kind);

// Why a file must not be opened: its kind acts when opened, it cannot be examined, or it is a program
// itself. None for a file that may be opened (a folder always may).
std::optional<acts::No> held_back(const std::filesystem::path& path);

// The refusal when the app that opens the file by default is one the agent may not reach, its reason frame
// kept in the middle of the text; none otherwise, and none when no app opens it.
std::optional<std::string> by_default(Computer& computer, const std::filesystem::path& path);

}  // namespace computer::apps
