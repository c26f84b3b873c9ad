#!/usr/bin/env python3
"""End-to-end: the Debian package. Builds it with cpack from the build folder, checks
what it declares and holds, unpacks it with `dpkg -x` into a throwaway root, makes the
installed program folder read-only and starts the installed Velmora with a test
app.config placed in $XDG_CONFIG_HOME/Velmora. The page must reach the host, and the
user setting and the dump must land in $XDG_DATA_HOME/Velmora, not in /opt."""
import argparse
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
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
NAME = "Velmora 安装测试"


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
        cls.deb = build_package(os.path.dirname(os.path.abspath(APP_DIR)), cls.tmp)

    @classmethod
    def tearDownClass(cls):
        make_tree_writable(cls.tmp)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_declares_dependencies_and_holds_the_desktop_files(self):
        self.assertEqual(self.field("Package"), "velmora")
        depends = self.field("Depends")
        for dep in ("libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libzip4", "libcurl4", "libsqlite3-0",
                    "libodbc2", "libmariadb3"):
            self.assertIn(dep, depends)
        recommends = [r.strip() for r in self.field("Recommends").split(",")]
        self.assertEqual(sorted(recommends), ["fonts-wqy-microhei", "libsqliteodbc", "odbc-mariadb", "tdsodbc"])

        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, capture_output=True,
                                 text=True).stdout
        paths = {line.split()[5].lstrip(".") for line in listing.splitlines()}
        for path in ("/opt/velmora/Velmora", "/opt/velmora/velmora-update-helper", "/opt/velmora/render/render.so",
                     "/opt/velmora/app.config",
                     "/opt/velmora/velmora.png", "/usr/bin/velmora",
                     "/usr/share/applications/velmora.desktop", "/usr/share/metainfo/velmora.metainfo.xml",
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

        # Root ignores permission bits: a read-only bind mount in a private mount
        # namespace makes the folder read-only for it too.
        wrapper = ()
        if os.geteuid() == 0:
            wrapper = ("unshare", "-m", "sh", "-c",
                       'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"',
                       "sh", program)

        with Harness(program) as h:
            user_config = os.path.join(h.env["XDG_CONFIG_HOME"], "Velmora")
            os.makedirs(user_config)
            db = os.path.join(h.tmp, "ledger.db")
            with open(os.path.join(user_config, "app.config"), "w", encoding="utf-8") as f:
                f.write('{"productName": "%s", "productCode": "VelmoraPkg", "version": "1.0.0", '
                        '"url": {"bench": "%s"}}' % (NAME, h.url("package_dump.html", db=db)))
            proc = h.start(program, wrapper=wrapper)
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
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", required=True)
    args, rest = parser.parse_known_args()
    APP_DIR = args.app_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
