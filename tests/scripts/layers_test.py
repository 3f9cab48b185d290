#!/usr/bin/env python3
"""The layer check (scripts/layers) run on small trees of its own: which includes it lets through and which it
names, with the file, the line and both layers (or both act families, or the module a test reaches into)."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

LAYERS = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "layers"

# A file, what it includes, and the line the check prints for it (None: the include is let through).
CASES = [
    ("src/mac/linux/defaults.cpp", "shell/paths.hpp",
     "src/mac/linux/defaults.cpp:3: mac includes shell/paths.hpp (shell), a layer above its own"),
    ("src/mac/panels.hpp", "shell/instance.hpp",
     "src/mac/panels.hpp:3: mac includes shell/instance.hpp (shell), a layer above its own"),
    ("src/mac/linux/host_app.cpp", "computer/core/settings.hpp",
     "src/mac/linux/host_app.cpp:3: mac includes computer/core/settings.hpp (core), a layer above its own"),
    ("src/mac/linux/panels.cpp", "computer/frame.hpp",
     "src/mac/linux/panels.cpp:3: mac includes computer/frame.hpp (the act families), a layer above its own"),
    ("src/shell/paths.cpp", "computer/agent/init.hpp",
     "src/shell/paths.cpp:3: shell includes computer/agent/init.hpp (agent, desktop and commands), "
     "a layer above its own"),
    ("src/shell/gtk/frame.cpp", "computer/acts/witness.hpp",
     "src/shell/gtk/frame.cpp:3: shell includes computer/acts/witness.hpp (acts), a layer above its own"),
    ("src/mac/fonts.hpp", "plugins.hpp",
     "src/mac/fonts.hpp:3: mac includes plugins.hpp (plugins), a layer above its own"),
    ("src/shell/gtk/frame.cpp", "mac/linux/gtk.hpp", None),
    ("src/mac/linux/panels.cpp", "mac/panels.hpp", None),
    ("src/mac/linux/defaults.cpp", "base/files.hpp", None),
    ("src/plugins/figma.cpp", "shell/paths.hpp", None),
    ("src/computer/agent/init.cpp", "shell/app.hpp", None),
    # Between the act families, only what a family's list names; a family's own files and the face beside
    # its folder are its own.
    ("src/computer/printers/printers.cpp", "computer/records/records.hpp",
     "src/computer/printers/printers.cpp:3: the act family printers includes computer/records/records.hpp "
     "(the act family records), which its list does not name"),
    ("src/computer/signoffs/hold.cpp", "computer/apps/apps.hpp",
     "src/computer/signoffs/hold.cpp:3: the act family signoffs includes computer/apps/apps.hpp "
     "(the act family apps), which its list does not name"),
    ("src/computer/relay.cpp", "computer/office.hpp",
     "src/computer/relay.cpp:3: the act family relay includes computer/office.hpp "
     "(the act family office), which its list does not name"),
    # A family the table does not know yet includes no other.
    ("src/computer/weather/forecast.cpp", "computer/files/read.hpp",
     "src/computer/weather/forecast.cpp:3: the act family weather includes computer/files/read.hpp "
     "(the act family files), which its list does not name"),
    ("src/computer/weather/forecast.cpp", "computer/acts/answers.hpp", None),
    ("src/computer/programs/install.cpp", "computer/signoffs/hold.hpp", None),
    ("src/computer/see/mac.cpp", "computer/see.hpp", None),
    ("src/computer/files/write.cpp", "computer/files/archive/pack.hpp", None),
    # Tests and benchmarks reach a module's insides through its face, but for the module's own tests.
    ("tests/computer/pdf/change_test.cpp", "mac/linux/media/pdf_change.hpp",
     "tests/computer/pdf/change_test.cpp:3: includes mac/linux/media/pdf_change.hpp, inside the module "
     "wenlox-media.so; reach it through mac/linux/media/module.hpp"),
    ("bench/frame_bench.cpp", "shell/gtk/icon.hpp",
     "bench/frame_bench.cpp:3: includes shell/gtk/icon.hpp, inside the module wenlox-gtk.so; reach it "
     "through mac/linux/gtk.hpp"),
    ("tests/mac/linux/media/pdf_change_test.cpp", "mac/linux/media/pdf_change.hpp", None),
    ("tests/mac/linux/media_worker_test.cpp", "mac/linux/media/module.hpp", None),
    ("bench/records_bench.cpp", "computer/records/mac/dates.hpp", None),
]

# A header, its text, and the line the check prints for it (None: its namespace is its folder's).
HEADERS = [
    ("src/computer/files/read.hpp", "namespace computer::acts {\nint read();\n}\n",
     "src/computer/files/read.hpp:1: opens namespace computer::acts, not its folder's (computer::files)"),
    ("src/computer/files/read.hpp", "namespace computer::files::mac {\nint read();\n}\n", None),
    ("src/computer/files/read.hpp", "namespace computer::filesystem {\nint read();\n}\n",
     "src/computer/files/read.hpp:1: opens namespace computer::filesystem, not its folder's (computer::files)"),
    # Classes declared ahead in another namespace are not the header's own, even with braces in a comment.
    ("src/computer/files/read.hpp",
     "namespace shell {\n// {} is the app\nclass App;\nstruct Window;\n}  // namespace shell\n\n"
     "namespace computer::files {\nint read(shell::App&);\n}\n", None),
    ("src/computer/files/read.hpp",
     "namespace shell { class App; }\nnamespace computer::acts {\nint read(shell::App&);\n}\n",
     "src/computer/files/read.hpp:2: opens namespace computer::acts, not its folder's (computer::files)"),
    # Only the first counts: a namespace nested in it, or opened after, may be another's.
    ("src/computer/pdf/edit.hpp",
     "namespace computer::pdf {\n// {} is the page\nint edit();\nnamespace mac {\nint run();\n}\n}\n", None),
    ("src/computer/core/settings.hpp", "namespace computer {\nstruct Settings {};\n}\n", None),
    ("src/mac/linux/media/pictures.hpp", "namespace mac::media {\nint scaled();\n}\n", None),
    ("src/mac/linux/records/eds.hpp", "namespace mac::eds {\nint calendars();\n}\n",
     "src/mac/linux/records/eds.hpp:1: opens namespace mac::eds, not its folder's (mac::records)"),
    ("src/main/start.hpp", "namespace wenlox {\nint start();\n}\n", None),
    ("src/plugins.hpp", "namespace plugins {\nint laid();\n}\n", None),
    ("src/mac/linux/desktop/module.hpp", 'extern "C" {\nvoid* wenlox_desktop_index();\n}\n', None),
]


def check(tree):
    return subprocess.run([sys.executable, str(LAYERS), str(tree)], capture_output=True, text=True)


class Layers(unittest.TestCase):
    def test_names_each_include_that_runs_back_up(self):
        for file, included, said in CASES:
            with self.subTest(file=file, included=included), tempfile.TemporaryDirectory() as tree:
                path = pathlib.Path(tree) / file
                path.parent.mkdir(parents=True)
                path.write_text(f'// {path.name}\n\n#include "{included}"\n#include <string>\n')
                run = check(tree)
                if said is None:
                    self.assertEqual((run.returncode, run.stdout), (0, ""))
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout.splitlines()[0], said)

    def test_names_every_one_in_a_tree(self):
        with tempfile.TemporaryDirectory() as tree:
            for file, included, _ in CASES:
                path = pathlib.Path(tree) / file
                path.parent.mkdir(parents=True, exist_ok=True)
                with path.open("a") as out:
                    out.write(f'#include "{included}"\n')
            run = check(tree)
            self.assertEqual(run.returncode, 1)
            named = [line.split(": ", 1)[1] for line in run.stdout.splitlines()[:-2]]
            expected = [said.split(": ", 1)[1] for _, _, said in CASES if said]
            self.assertCountEqual(named, expected)
            self.assertEqual(run.stdout.splitlines()[-2:], [
                "A file includes only from its own layer and those below it, bottom up: base < mac < shell "
                "< plugins < core < acts < the act families < agent, desktop and commands < main.",
                "An act family includes only the families its list names (FAMILIES in scripts/layers)."])

    def test_names_each_header_that_opens_another_folders_namespace(self):
        for file, text, said in HEADERS:
            with self.subTest(file=file, text=text), tempfile.TemporaryDirectory() as tree:
                path = pathlib.Path(tree) / file
                path.parent.mkdir(parents=True)
                path.write_text(text)
                run = check(tree)
                if said is None:
                    self.assertEqual((run.returncode, run.stdout), (0, ""))
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout.splitlines(), [
                        said, "A header opens its folder's namespace first (src/computer/files/: computer::files)."])

    def test_storeys_count_the_rooms_stacked_and_name_the_includes_in_a_loop(self):
        files = {
            "src/base/json.hpp": [],
            "src/mac/trash.hpp": ["base/json.hpp", "shell/app.hpp"],
            "src/shell/app.hpp": ["mac/trash.hpp"],
            "src/computer/see.hpp": ["computer/core/computer.hpp"],
            "src/computer/see/mac.cpp": ["computer/see.hpp", "computer/kept.hpp"],
            "src/computer/kept.cpp": ["computer/core/computer.hpp"],
            "src/computer/core/computer.hpp": ["shell/app.hpp"],
        }
        with tempfile.TemporaryDirectory() as tree:
            for file, includes in files.items():
                path = pathlib.Path(tree) / file
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text("".join(f'#include "{included}"\n' for included in includes))
            run = subprocess.run([sys.executable, str(LAYERS), "--storeys", tree], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0)
            self.assertEqual(run.stdout.splitlines(), [
                "rooms 6, storeys 5, loops 1, includes in a loop 2",
                "loop: mac shell",
                "  mac -> shell: src/mac/trash.hpp:2",
                "  shell -> mac: src/shell/app.hpp:1",
                "storey  5: computer/see",
                "storey  4: computer/kept.*",
                "storey  3: computer/core",
                "storey  2: mac shell",
                "storey  1: base",
            ])


if __name__ == "__main__":
    unittest.main()
