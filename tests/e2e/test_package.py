#!/usr/bin/env python3
"""End-to-end: the Debian package. Builds it with cpack from the build folder, checks
what it declares and holds and the verdicts of lintian, appstreamcli and
desktop-file-validate on it, unpacks it with `dpkg -x` into a throwaway root, makes the
installed program folder read-only (by its bits: the program reads them for root too,
so no mount is needed) and starts the installed Velmora with a test app.config placed
in $XDG_CONFIG_HOME/Velmora. The page must reach the host, and the user setting and the
dump must land in $XDG_DATA_HOME/Velmora, not in the program folder. (Installed for real
under /opt, the folder is read-only by where it lies: scripts/check-fresh-machine.sh.)"""
import glob
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import json
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
NAME = "Velmora 安装测试"
METAINFO = "/usr/share/metainfo/org.velmora.velmora.metainfo.xml"
# The one lintian tag the package's layout brings: a self-contained program folder in /opt.
LINTIAN_LAYOUT_TAG = "dir-or-file-in-opt"


def build_package(build_dir, out_dir):
    """The .deb of the build folder's own CPack configuration, written to out_dir."""
    cpack = shutil.which("cpack")
    subprocess.run([cpack, "-G", "DEB", "-B", out_dir, "--config", os.path.join(build_dir, "CPackConfig.cmake")],
                   check=True, cwd=build_dir, stdout=subprocess.DEVNULL)
    debs = glob.glob(os.path.join(out_dir, "velmora_*.deb"))
    if len(debs) != 1:
        raise RuntimeError("expected one package, found %r" % debs)
    return debs[0]


def tree(root):
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            found.add(os.path.relpath(os.path.join(dirpath, n), root))
    return found


def make_tree_writable(root):
    for dirpath, dirnames, filenames in os.walk(root):
        os.chmod(dirpath, stat.S_IRWXU)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velmora-package-")
        try:
            cls.deb = build_package(os.path.dirname(os.path.abspath(APP_DIR)), cls.tmp)
        except BaseException:
            cls.tearDownClass()  # unittest does not, when set-up fails
            raise

    @classmethod
    def tearDownClass(cls):
        make_tree_writable(cls.tmp)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_declares_dependencies_and_holds_the_desktop_files(self):
        self.assertEqual(self.field("Package"), "velmora")
        depends = [d.split()[0] for d in self.field("Depends").split(",")]
        for dep in ("libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libzip4", "libcurl4", "libodbc2",
                    "libmariadb3", "unixodbc-common", "librsvg2-common"):
            self.assertIn(dep, depends)
        # Each once: dpkg-shlibdeps' list and the hand-written one do not overlap.
        self.assertEqual(len(depends), len(set(depends)), depends)
        # SQLite is built in.
        self.assertNotIn("libsqlite3-0", depends)
        self.assertNotIn("localhost", self.field("Maintainer"))
        recommends = [r.strip() for r in self.field("Recommends").split(",")]
        self.assertEqual(sorted(recommends), ["fonts-wqy-microhei", "libsqliteodbc", "odbc-mariadb", "tdsodbc"])

        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, capture_output=True,
                                 text=True).stdout
        paths = {line.split()[5].lstrip(".") for line in listing.splitlines()}
        for path in ("/opt/velmora/Velmora", "/opt/velmora/velmora-update-helper", "/opt/velmora/render/render.so",
                     "/opt/velmora/app.config",
                     "/opt/velmora/velmora.png", "/usr/bin/velmora",
                     "/usr/share/applications/velmora.desktop", METAINFO,
                     "/usr/share/doc/velmora/copyright", "/usr/share/doc/velmora/changelog.gz",
                     "/usr/share/man/man1/velmora.1.gz",
                     "/usr/share/icons/hicolor/scalable/apps/velmora.svg",
                     "/usr/share/icons/hicolor/48x48/apps/velmora.png",
                     "/usr/share/icons/hicolor/256x256/apps/velmora.png"):
            self.assertIn(path, paths)
        # Files a developer's runs write into build/app/ never ship.
        self.assertFalse([p for p in paths if p.endswith("user.config.ini") or "/dumps" in p])

        root = os.path.join(self.tmp, "meta-root")
        subprocess.run(["dpkg", "-x", self.deb, root], check=True)
        self.assertEqual(os.readlink(os.path.join(root, "usr/bin/velmora")), "/opt/velmora/Velmora")
        with open(os.path.join(root, "usr/share/applications/velmora.desktop"), encoding="utf-8") as f:
            desktop = f.read()
        for line in ("Exec=/opt/velmora/Velmora", "Icon=velmora", "Type=Application", "StartupWMClass=Velmora"):
            self.assertIn(line + "\n", desktop)
        # The shipped configuration names no developer stand-in for the upload grant.
        with open(os.path.join(root, "opt/velmora/app.config"), encoding="utf-8") as f:
            shipped = json.load(f)
        self.assertEqual(shipped["bench"]["grantUrl"], "")
        self.assertNotIn("127.0.0.1", json.dumps(shipped))
        with open(os.path.join(root, "usr/share/doc/velmora/copyright"), encoding="utf-8") as f:
            copyright_file = f.read()
        self.assertTrue(copyright_file.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                                  "copyright-format/1.0/\n"))
        for part in ("Files: third_party/sqlite/*", "Files: src/engines/db/access/case_fold_table.inc"):
            self.assertIn(part, copyright_file)

    def test_lintian_and_the_metadata_validators_pass(self):
        lintian = subprocess.run(["lintian", "--tag-display-limit", "0", "-I", self.deb], capture_output=True,
                                 text=True)
        tags = [line for line in lintian.stdout.splitlines() if line[:3] in ("E: ", "W: ", "I: ")]
        # No error or warning but the layout's own.
        bad = [t for t in tags if t[0] in "EW" and ": %s " % LINTIAN_LAYOUT_TAG not in t]
        self.assertEqual(bad, [], lintian.stdout + lintian.stderr)
        self.assertTrue(any(LINTIAN_LAYOUT_TAG in t for t in tags), "lintian did not run: " + lintian.stderr)
        # Asked for by name, though lintian only calls them remarks: hardened binaries and
        # searchable launcher keywords.
        for remark in ("hardening-no-bindnow", "hardening-no-fortify-functions", "hardening-no-pie",
                       "hardening-no-relro", "desktop-entry-lacks-keywords-entry", "no-manual-page"):
            self.assertFalse([t for t in tags if ": %s " % remark in t or t.endswith(": " + remark)], remark)

        root = os.path.join(self.tmp, "validate-root")
        subprocess.run(["dpkg", "-x", self.deb, root], check=True)
        appstream = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", "--no-color",
                                    root + METAINFO], capture_output=True, text=True)
        self.assertEqual(appstream.returncode, 0, appstream.stdout + appstream.stderr)
        self.assertNotRegex(appstream.stdout, r"(?m)^[EWIP]: ", appstream.stdout)
        desktop = subprocess.run(["desktop-file-validate", os.path.join(root, "usr/share/applications/velmora.desktop")],
                                 capture_output=True, text=True)
        self.assertEqual((desktop.returncode, desktop.stdout + desktop.stderr), (0, ""))

    def test_stripped_binaries_and_debug_symbols_beside_the_package(self):
        installed_kb = int(self.field("Installed-Size"))
        print("installed size %d KB" % installed_kb)
        self.assertLessEqual(installed_kb, 8 * 1024)
        root = os.path.join(self.tmp, "debug-root")
        subprocess.run(["dpkg", "-x", self.deb, root], check=True)
        ddebs = glob.glob(os.path.join(os.path.dirname(self.deb), "velmora-dbgsym_*.ddeb"))
        self.assertEqual(len(ddebs), 1, ddebs)
        subprocess.run(["dpkg", "-x", ddebs[0], root], check=True)
        program = os.path.join(root, "opt", "velmora", "Velmora")
        for binary in (program, os.path.join(root, "opt", "velmora", "velmora-update-helper"),
                       os.path.join(root, "opt", "velmora", "render", "render.so")):
            sections = subprocess.run(["readelf", "-S", "-W", binary], check=True, capture_output=True,
                                      text=True).stdout
            self.assertNotIn(".debug_info", sections, binary)
            self.assertNotIn(".symtab", sections, binary)
        # gdb finds the debug file by the program's build id and resolves a symbol to its line.
        gdb = subprocess.run(["gdb", "-batch", "-nx", "-iex",
                              "set debug-file-directory " + os.path.join(root, "usr", "lib", "debug"),
                              "-ex", "info line main", program], capture_output=True, text=True)
        self.assertRegex(gdb.stdout, r'Line \d+ of ".*main\.cpp"', gdb.stdout + gdb.stderr)

    def test_installed_read_only_program_writes_to_the_user_data_folder(self):
        root = os.path.join(self.tmp, "root")
        subprocess.run(["dpkg", "-x", self.deb, root], check=True)
        program = os.path.join(root, "opt", "velmora")
        for dirpath, dirnames, filenames in os.walk(program):
            os.chmod(dirpath, 0o555)
        before = tree(program)

        with Harness(program) as h:
            user_config = os.path.join(h.env["XDG_CONFIG_HOME"], "Velmora")
            os.makedirs(user_config)
            db = os.path.join(h.tmp, "ledger.db")
            with open(os.path.join(user_config, "app.config"), "w", encoding="utf-8") as f:
                f.write('{"productName": "%s", "productCode": "VelmoraPkg", "version": "1.0.0", '
                        '"url": {"bench": "%s"}}' % (NAME, h.url("package_dump.html", db=db)))
            proc = h.start(program)
            try:
                r = h.wait_result("installed", timeout=60)
                windows = h.wait_window(name="^%s$" % NAME, pid=proc.pid, timeout=20)
                self.assertTrue(windows, "no window titled with the product name")
                icon = subprocess.run(["xprop", "-id", windows[0], "_NET_WM_ICON"], env=h.env,
                                      capture_output=True, text=True).stdout
                self.assertIn("_NET_WM_ICON(CARDINAL) =", icon)
                self.assertIsNone(proc.poll(), "Velmora ended early")
            finally:
                h.stop(proc)

            self.assertNotIn("failure", r)
            self.assertNotIn("error", r)
            self.assertEqual(r["productName"], {"productname": NAME})
            self.assertEqual((r["setting"], r["settingBack"]), ("v", "v"))

            data = os.path.join(h.env["XDG_DATA_HOME"], "Velmora")
            with open(os.path.join(data, "user.config.ini"), encoding="utf-8") as f:
                self.assertIn("k=v", f.read().replace(" ", ""))
            self.assertTrue(r["zip"].startswith(os.path.join(data, "dumps") + os.sep), r["zip"])
            self.assertTrue(r["zip"].endswith("ledger.zip"), r["zip"])
            with zipfile.ZipFile(r["zip"]) as z:
                self.assertIn({"filePath": "/docs/1.json", "recordCount": 1},
                              json.loads(z.read("index.json")))
            self.assertEqual(tree(program), before, "the installed program folder changed")


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
