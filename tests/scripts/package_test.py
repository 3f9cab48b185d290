#!/usr/bin/env python3
"""The packager (scripts/package) on small releases of its own: the version a package names is the one its
program carries, read from the program; a release whose program carries another than the one asked for, or
none, is refused before anything is packed. And the program this build makes carries its own version so.

Usage: package_test.py PROGRAM VERSION, the program this build made and the version it was built as."""

import mmap
import pathlib
import subprocess
import sys
import tarfile
import tempfile
import unittest

PACKAGE = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "package"
PROGRAM = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else None
VERSION = sys.argv[2] if len(sys.argv) > 2 else None

# A release's program as the packager meets it: bytes around the text the program carries its version in.
CARRYING = b"\x7fELF\x00\x01WENLOX_RELEASE_VERSION=1.4.2\x00\x00more"


class Package(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", str(self.folder / "key.pub"), "-s",
                        str(self.folder / "key")], check=True, capture_output=True)

    def release(self, program, manifest=None):
        laid = self.folder / "release"
        laid.mkdir()
        (laid / "wenlox").write_bytes(program)
        (laid / "wenlox").chmod(0o755)
        if manifest is not None:
            (laid / "release.json").write_text(manifest)
        return laid

    def package(self, laid, *more):
        out = self.folder / "out.tar.gz"
        ran = subprocess.run([str(PACKAGE), "--release", str(laid), "--key", str(self.folder / "key"), *more,
                              str(out)], capture_output=True, text=True)
        return ran, out

    def test_names_the_version_its_program_carries(self):
        for asked in ([], ["--version", "1.4.2"]):
            with self.subTest(asked=asked):
                laid = self.release(CARRYING, '{"version": "1.4.2"}')
                ran, out = self.package(laid, *asked)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                signature = pathlib.Path(str(out) + ".minisig").read_text()
                self.assertIn(" version:1.4.2 platform:linux-x86_64", signature)
                with tarfile.open(out) as packed:
                    manifest = packed.extractfile("./release.json").read()
                self.assertEqual(manifest, b'{"version": "1.4.2", "platform": "linux-x86_64"}\n')
                subprocess.run(["rm", "-rf", str(laid), str(out)], check=True)

    def test_refuses_a_version_its_program_does_not_carry(self):
        cases = [
            ("asked for another", CARRYING, None, ["--version", "1.4.3"],
             "package: the release's program is version 1.4.2, not 1.4.3; "
             "a package names the version its program carries\n"),
            ("its manifest names another", CARRYING, '{"version": "1.5.0"}', [],
             "package: the release's program is version 1.4.2, not 1.5.0; "
             "a package names the version its program carries\n"),
            ("its program names none", b"\x7fELF a program of no version", None, ["--version", "1.4.2"],
             "package: the release's program names no version of its own\n"),
        ]
        for name, program, manifest, asked, said in cases:
            with self.subTest(name):
                laid = self.release(program, manifest)
                ran, out = self.package(laid, *asked)
                self.assertEqual(ran.returncode, 2)
                self.assertEqual(ran.stderr, said)
                self.assertFalse(out.exists())
                subprocess.run(["rm", "-rf", str(laid)], check=True)

    @unittest.skipIf(PROGRAM is None, "no program of this build was named")
    def test_this_builds_program_carries_its_version(self):
        with open(PROGRAM, "rb") as program, mmap.mmap(program.fileno(), 0, access=mmap.ACCESS_READ) as bytes_:
            marks = []
            at = bytes_.find(b"\x00WENLOX_RELEASE_VERSION=")
            while at >= 0:
                marks.append(bytes_[at + 1:bytes_.find(b"\x00", at + 1)])
                at = bytes_.find(b"\x00WENLOX_RELEASE_VERSION=", at + 1)
        self.assertEqual(marks, [b"WENLOX_RELEASE_VERSION=" + VERSION.encode()])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
