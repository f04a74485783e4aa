#!/usr/bin/env python3
"""The Windows installer and the .md2 thumbnail handler under Wine, in a fresh prefix of the module's own: a
silent install for the user and for the machine puts every file and key in place and the installed program runs;
its silent uninstaller leaves the files and keys as they were before, other programs' entries included;
installing over an older version replaces it; and brevant-thumbnails.dll, registered with regsvr32 and loaded as
Explorer loads it (tests/win32/thumbnailProbe.cpp), gives the Linux build's --thumbnail picture for a model and a
failure code, with no bitmap, for a file it cannot draw. And brevant.exe typed in cmd writes its texts (--info, an
export's warnings and faults, a usage fault) into that console, in the Linux build's words.

Everything comes from the Windows build in BREVANT_WINDOWS_BUILD_DIR (what `make test` sets), else the host build
folder's twin (build -> build-win); without it the tests are skipped unless that variable names the folder. The
installers are made from it by its makeInstaller.cmake, as `make package` makes them, into the module's temp folder.
"""
import fcntl
import os
import pty
import pwd
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

WINDOWS_BUILD = os.environ.get("BREVANT_WINDOWS_BUILD_DIR") or os.path.normpath(harness.build_dir()) + "-win"
MAKE_INSTALLER = os.path.join(WINDOWS_BUILD, "makeInstaller.cmake")
PROBE = os.path.join(WINDOWS_BUILD, "thumbnailProbe.exe")
HANDLER_DLL = os.path.join(WINDOWS_BUILD, "brevant-thumbnails.dll")
OLDER_VERSION = "0.0.1"
# The shell's category for thumbnail handlers, under a file type's ShellEx key.
THUMBNAIL_HANDLER = "{e357fccd-a995-4576-b01f-234630154e96}"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevant"
PROGRAM_FILES = ["README.txt", "brevant-thumbnails.dll", "brevant.exe", "font.tga", "tris.md2", "uninstall.exe"]
# What the installer may change, compared whole before the install and after the uninstall. The machine's classes
# hold tens of thousands of Wine's own keys, too many to read twice a case: there, the ones an install writes.
def watched_keys():
    machine = ("HKLM\\Software\\Classes\\" + name for name in
               (".md2", ".pak", ".pk3", "Brevant.MD2", "Brevant.Archive", "CLSID\\" + thumbnail_class()))
    return (r"HKCU\Software\Classes", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
            r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", *machine)


root = None
xvfb = None
env = None
wine_log = None
installers = {}


def project_version():
    with open(os.path.join(harness.SOURCE_DIR, "CMakeLists.txt")) as source:
        return re.search(r"project\(Brevant VERSION ([0-9.]+)", source.read()).group(1)


def thumbnail_class():
    """The handler's class, as the build hands it to the DLL."""
    with open(os.path.join(harness.SOURCE_DIR, "cmake", "windows.cmake")) as script:
        return re.search(r'BREVANT_THUMBNAIL_CLSID "(\{[0-9A-Fa-f-]+\})"', script.read()).group(1)


def make_installer(version, out):
    result = subprocess.run(["cmake", "-D", "BREVANT_INSTALLER_OUTPUT=" + out, "-D",
                             "BREVANT_INSTALLER_VERSION=" + version, "-P", MAKE_INSTALLER],
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("making the installer failed:\n" + result.stdout + result.stderr)
    path = os.path.join(out, "brevant-%s-win64-setup.exe" % version)
    if sorted(os.listdir(out)) != [os.path.basename(path)]:
        raise RuntimeError("the installer's folder holds %s" % os.listdir(out))
    return path


def wine(*args, timeout=120, cwd=None):
    """(exit code, stdout, stderr) of a Windows program; text in UTF-8 with Windows line ends made plain."""
    result = subprocess.run(["wine", *args], env=env, cwd=cwd or root, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=timeout)
    text = [stream.decode("utf-8", "replace").replace("\r\n", "\n") for stream in (result.stdout, result.stderr)]
    return result.returncode, text[0], text[1]


def wineserver(*args, timeout=60):
    # Output to a file: a pipe would stay open in Wine's background services.
    return subprocess.run(["wineserver", *args], env=env, stdin=subprocess.DEVNULL, stdout=wine_log,
                          stderr=wine_log, timeout=timeout)


def windows_path(path):
    """The Unix path as Wine's Z: drive shows it."""
    return "Z:" + path.replace("/", "\\")


def unix_path(path):
    """A path on Wine's C: drive as a Unix path inside the prefix."""
    assert path[:3].upper() == "C:\\", path
    return os.path.join(env["WINEPREFIX"], "drive_c", *path[3:].split("\\"))


def registry(key):
    """Every key under key (itself included) as {key path: {value name: (type, data)}}; {} when it is absent."""
    code, out, err = wine("reg", "query", key, "/s")
    if code != 0 and not (out + err).strip():
        # reg answers every failure with a line. A busy machine's Wine now and then fails to start a process at all
        # (it ends at once, with 1 and no word: the console test sees the same of cmd); a query changes nothing,
        # so it is asked once more rather than taken for the registry's answer.
        print("reg query %s: Wine did not start reg; once more" % key, file=sys.stderr)
        code, out, err = wine("reg", "query", key, "/s")
    if code != 0:
        if "unable to find" not in (out + err).lower():
            raise RuntimeError("reg query %s failed with %d: %s" % (key, code, out + err))
        return {}
    keys = {}
    current = None
    for line in out.splitlines():
        if line.startswith("HKEY_"):
            current = keys.setdefault(line.strip(), {})
        elif line.startswith("    ") and current is not None:
            parts = line.strip().split("    ")
            name, kind = parts[0], parts[1]
            current[name] = (kind, parts[2] if len(parts) > 2 else "")
    return keys


ROOT_NAMES = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE", "HKCR": "HKEY_CLASSES_ROOT"}


def key_values(key, trees=None):
    """The values of key alone; None when it is absent. With trees (what registry() read of keys above it), looked
    up there rather than read anew."""
    if trees is None:
        tree = registry(key)
        return tree[next(iter(tree))] if tree else None
    root_key, _, rest = key.partition("\\")
    full = (ROOT_NAMES.get(root_key, root_key) + "\\" + rest).lower()
    for tree in trees:
        for name, values in tree.items():
            if name.lower() == full:
                return values
    return None


def snapshot():
    """The prefix's C: drive (folders and files) and the watched keys. C:\\windows is left out: the installer
    writes nothing there, and Wine's own device set-up adds files to it in the background."""
    drive = os.path.join(env["WINEPREFIX"], "drive_c")
    paths = set()
    for top, folders, files in os.walk(drive):
        if top == drive:
            folders.remove("windows")
        for name in folders + files:
            paths.add(os.path.relpath(os.path.join(top, name), drive))
    return paths, {key: registry(key) for key in watched_keys()}


def prefix_processes(marker):
    """Command lines of the prefix's processes that contain marker."""
    found = []
    wanted = ("WINEPREFIX=" + env["WINEPREFIX"]).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as source:
                if wanted not in source.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as source:
                command = source.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if marker in command:
            found.append(command)
    return found


def setUpModule():
    global root, xvfb, env, wine_log
    required = "BREVANT_WINDOWS_BUILD_DIR" in os.environ
    missing = [what for what, absent in ((MAKE_INSTALLER, not os.path.exists(MAKE_INSTALLER)),
                                         (PROBE, not os.path.exists(PROBE)),
                                         ("wine", shutil.which("wine") is None),
                                         ("makensis", shutil.which("makensis") is None)) if absent]
    if missing:
        message = ("%s missing (make windows builds the Windows build; scripts/install-deps.sh windows installs "
                   "Wine and NSIS)" % ", ".join(missing))
        if required:
            raise RuntimeError(message)
        raise unittest.SkipTest(message)
    # A prefix of the module's own, new each run, so nothing another run installed is there to find.
    root = tempfile.mkdtemp(prefix="brevant-wine-install-", dir="/tmp")
    try:
        for version in (project_version(), OLDER_VERSION):
            installers[version] = make_installer(version, os.path.join(root, "installer-" + version))
        wine_log = open(os.path.join(root, "wine.log"), "w")
        xvfb = harness.Xvfb()
        xvfb.__enter__()
        env = xvfb.environment()
        env.update(WINEPREFIX=os.path.join(root, "prefix"), WINEDEBUG="-all", LANG="C", LC_ALL="C",
                   # No Mono or Gecko installer prompts while the prefix is made, and no menu entries for the
                   # Start menu shortcut written into the real home folder.
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        wineserver("-p")
        # Wine makes the prefix, and starts its services, for the first program run in it.
        made = subprocess.run(["wine", "reg", "query", "HKCU"], env=env, stdin=subprocess.DEVNULL, stdout=wine_log,
                              stderr=wine_log, timeout=300)
        if made.returncode != 0:
            raise RuntimeError("making the prefix failed with %d; see %s" % (made.returncode, wine_log.name))
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    global xvfb, root
    try:
        if env is not None:
            wineserver("-k")
    finally:
        if xvfb is not None:
            xvfb.__exit__(None, None, None)
            xvfb = None
        if wine_log is not None:
            wine_log.close()
        if root is not None:
            shutil.rmtree(root, ignore_errors=True)
            root = None


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.user = pwd.getpwuid(os.getuid()).pw_name
        self.version = project_version()
        self.clsid = thumbnail_class()

    def install(self, *switches, version=None):
        code, out, err = wine(installers[version or self.version], "/S", *switches)
        self.assertEqual(code, 0, out + err)

    def uninstall(self, folder):
        """Runs the uninstaller silently, as Apps & features does, and waits for the copy it hands over to; then
        starts Wine anew, as Windows would start, which deletes that copy."""
        code, out, err = wine(folder + "\\uninstall.exe", "/S")
        self.assertEqual(code, 0, out + err)
        deadline = time.monotonic() + 60
        while prefix_processes("~nsu") or os.path.exists(unix_path(folder)):
            if time.monotonic() >= deadline:
                self.fail("the uninstaller did not finish within 60 s")
            time.sleep(0.2)
        restarted = subprocess.run(["wine", "wineboot", "-r"], env=env, stdin=subprocess.DEVNULL, stdout=wine_log,
                                   stderr=wine_log, timeout=120)
        self.assertEqual(restarted.returncode, 0)

    def assertInstalled(self, folder, root_key, start_menu):
        """The program's files in folder, its shortcut in start_menu, and its keys under root_key (HKCU or HKLM)."""
        self.assertEqual(sorted(os.listdir(unix_path(folder))), PROGRAM_FILES)
        self.assertTrue(os.path.isfile(unix_path(start_menu + "\\Brevant.lnk")), "no Start menu shortcut")
        for name in ("font.tga", "tris.md2"):
            with open(unix_path(folder + "\\" + name), "rb") as installed, \
                    open(os.path.join(WINDOWS_BUILD, name), "rb") as built:
                self.assertTrue(installed.read() == built.read(), name + " differs from the build's")

        classes = root_key + r"\Software\Classes"
        program = folder + "\\brevant.exe"
        # Each key the install writes lies under one of these: read once each.
        trees = [registry(classes + "\\" + name) for name in
                 (".md2", ".pak", ".pk3", "Brevant.MD2", "Brevant.Archive", "CLSID\\" + self.clsid)]
        trees.append(registry(root_key + "\\" + UNINSTALL_KEY))
        for progid, description in (("Brevant.MD2", "MD2 model"), ("Brevant.Archive", "Game archive")):
            self.assertEqual(key_values(classes + "\\" + progid, trees), {"(Default)": ("REG_SZ", description)})
            self.assertEqual(key_values(classes + "\\" + progid + r"\DefaultIcon", trees),
                             {"(Default)": ("REG_SZ", program + ",0")})
            self.assertEqual(key_values(classes + "\\" + progid + r"\shell\open\command", trees),
                             {"(Default)": ("REG_SZ", '"%s" "%%1"' % program)})
        self.assertEqual(key_values(classes + r"\.md2", trees)["(Default)"], ("REG_SZ", "Brevant.MD2"))
        for extension, progid in ((".md2", "Brevant.MD2"), (".pak", "Brevant.Archive"), (".pk3", "Brevant.Archive")):
            self.assertIn(progid, key_values(classes + "\\" + extension + r"\OpenWithProgids", trees), extension)
        self.assertEqual(key_values(classes + "\\.md2\\ShellEx\\" + THUMBNAIL_HANDLER, trees),
                         {"(Default)": ("REG_SZ", self.clsid)})
        self.assertEqual(key_values(classes + "\\CLSID\\" + self.clsid + r"\InprocServer32", trees),
                         {"(Default)": ("REG_SZ", folder + "\\brevant-thumbnails.dll"),
                          "ThreadingModel": ("REG_SZ", "Apartment")})

        entry = key_values(root_key + "\\" + UNINSTALL_KEY, trees)
        self.assertIsNotNone(entry, "no uninstall entry")
        for name, value in (("DisplayName", "Brevant"), ("DisplayVersion", self.version), ("Publisher", "Brevant"),
                            ("DisplayIcon", program + ",0"), ("InstallLocation", folder),
                            ("UninstallString", '"%s\\uninstall.exe"' % folder),
                            ("QuietUninstallString", '"%s\\uninstall.exe" /S' % folder)):
            self.assertEqual(entry.get(name), ("REG_SZ", value), name)
        kind, size = entry["EstimatedSize"]
        self.assertEqual(kind, "REG_DWORD")
        installed_kib = sum(os.path.getsize(unix_path(folder + "\\" + name)) for name in PROGRAM_FILES) / 1024
        self.assertAlmostEqual(int(size, 16), installed_kib, delta=len(PROGRAM_FILES) + 1)

        # The installed program, from a folder of its own, finds its example model beside it.
        code, out, err = wine(program, "--info", cwd=tempfile.gettempdir())
        self.assertEqual(code, 0, err)
        self.assertIn("file: %s\\tris.md2\n" % folder, out)
        self.assertRegex(out, r"vertices: \d+ +triangles: \d+")

    def test_for_the_user_every_file_and_key_in_place_and_the_uninstaller_takes_back_only_its_own(self):
        # Another program's entries for the same types, which the install must leave as they are.
        others = (
            (r"HKCU\Software\Classes\.pak", "", "Other.Archive"),
            (r"HKCU\Software\Classes\.pak\OpenWithProgids", "Other.Archive", ""),
            (r"HKCU\Software\Classes\.md2\OpenWithProgids", "Other.Model", ""),
        )
        for key, name, data in others:
            args = ["reg", "add", key, "/d", data, "/f"] + (["/v", name] if name else ["/ve"])
            self.assertEqual(wine(*args)[0], 0)
        self.addCleanup(wine, "reg", "delete", r"HKCU\Software\Classes\.pak", "/f")
        self.addCleanup(wine, "reg", "delete", r"HKCU\Software\Classes\.md2", "/f")
        before = snapshot()

        # Wine runs every program elevated: /CURRENTUSER asks for the install a user without rights gets.
        self.install("/CURRENTUSER")
        folder = "C:\\users\\%s\\AppData\\Local\\Programs\\Brevant" % self.user
        self.assertInstalled(folder, "HKCU",
                             "C:\\users\\%s\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs" % self.user)
        self.assertEqual(key_values(r"HKCU\Software\Classes\.pak")["(Default)"], ("REG_SZ", "Other.Archive"),
                         ".pak was taken over")
        for key in (r"HKLM\Software\Classes\Brevant.MD2", "HKLM\\" + UNINSTALL_KEY):
            self.assertIsNone(key_values(key), key + " written for a user's install")

        self.uninstall(folder)
        after = snapshot()
        self.assertEqual(after[0] - before[0], set(), "files left behind")
        self.assertEqual(before[0] - after[0], set(), "files removed that were not the installer's")
        for key in watched_keys():
            self.assertEqual(after[1][key], before[1][key], key)

    def test_elevated_for_the_machine_with_a_thumbnail_handler_explorer_can_load(self):
        before = snapshot()
        # Elevated, as Wine runs it, the install is the machine's without being asked.
        self.install()
        folder = "C:\\Program Files\\Brevant"
        self.assertInstalled(folder, "HKLM", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs")
        self.assertIsNone(key_values("HKCU\\" + UNINSTALL_KEY))

        # The installed handler, found as Explorer finds it, draws the build's own picture.
        model = os.path.join(root, "machine.md2")
        with open(model, "wb") as out:
            out.write(harness.md2_bytes(size=(40.0, 30.0, 20.0)))
        picture = os.path.join(root, "machine.rgba")
        code, out, err = wine(PROBE, windows_path(model), "64", windows_path(picture))
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"^result 0x00000000 bitmap yes alpha 2 ")
        self.assertEqual(read_probe_picture(picture)[:2], (64, 64))

        self.uninstall(folder)
        after = snapshot()
        self.assertEqual(after[0] ^ before[0], set(), "files left behind or removed")
        for key in watched_keys():
            self.assertEqual(after[1][key], before[1][key], key)

    def hold_handler(self):
        """A process with the installed thumbnail handler loaded, as Explorer's thumbnail process keeps it for a
        while after use; it lets go when its standard input is closed."""
        model = os.path.join(root, "held.md2")
        with open(model, "wb") as out:
            out.write(harness.md2_bytes())
        holder = subprocess.Popen(["wine", PROBE, windows_path(model), "32", windows_path(model + ".rgba"), "--hold"],
                                  env=env, cwd=root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(harness.stop, holder)
        # Wine starting a fresh process on a loaded machine has taken over a minute. Read straight from the pipe:
        # a buffered readline would keep a second line that came in the same write out of select's sight.
        deadline = time.monotonic() + 150
        said = b""
        pipe = holder.stdout.fileno()
        while b"holding" not in said:
            ready, _, _ = select.select([pipe], [], [], 0.5)
            if ready:
                chunk = os.read(pipe, 4096)
                self.assertNotEqual(chunk, b"", "the probe ended: %r" % said)
                said += chunk
            self.assertLess(time.monotonic(), deadline, "the probe did not load the handler: %r" % said)
        self.assertIn(b"result 0x00000000 bitmap yes", said)
        return holder

    def test_installing_over_an_older_version_replaces_it_while_explorer_holds_its_handler(self):
        before = snapshot()
        # For every user, asked for by name. /D names the folder: last, and unquoted, so a name without spaces
        # (Wine quotes an argument with one).
        old_folder = "C:\\Brevant-" + OLDER_VERSION
        self.install("/ALLUSERS", "/D=" + old_folder, version=OLDER_VERSION)
        entry = key_values("HKLM\\" + UNINSTALL_KEY)
        self.assertEqual((entry["DisplayVersion"], entry["InstallLocation"]),
                         (("REG_SZ", OLDER_VERSION), ("REG_SZ", old_folder)))
        holder = self.hold_handler()
        held = old_folder + "\\brevant-thumbnails.dll"
        wine("cmd", "/c", "del", held)
        self.assertTrue(os.path.exists(unix_path(held)), "Wine let a loaded DLL be deleted: nothing to test")

        self.install("/ALLUSERS")
        folder = "C:\\Program Files\\Brevant"
        self.assertFalse(os.path.exists(unix_path(old_folder)), "the older version's folder is still there")
        self.assertInstalled(folder, "HKLM", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs")
        holder.stdin.close()
        self.assertEqual(holder.wait(timeout=60), 0)
        # The uninstall's restart also deletes the older handler, moved aside while it was held.
        self.uninstall(folder)
        after = snapshot()
        self.assertEqual(after[0] ^ before[0], set(), "files left behind or removed")
        for key in watched_keys():
            self.assertEqual(after[1][key], before[1][key], key)


def read_probe_picture(path):
    """The probe's picture: (width, height, RGBA bytes, top row first)."""
    with open(path, "rb") as source:
        header, _, pixels = source.read().partition(b"\n")
    width, height = (int(number) for number in header.split())
    return width, height, pixels


def read_png_rgba(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, timeout=30,
                          check=True).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, timeout=30,
                          check=True).stdout
    return int(size[0]), int(size[1]), data


class ThumbnailHandlerTest(unittest.TestCase):
    """brevant-thumbnails.dll registered by regsvr32 from a folder of its own, then asked as Explorer asks."""

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(root, "handler")
        os.makedirs(cls.folder, exist_ok=True)
        cls.dll = os.path.join(cls.folder, "brevant-thumbnails.dll")
        shutil.copyfile(HANDLER_DLL, cls.dll)
        cls.clsid = thumbnail_class()
        code, out, err = wine("regsvr32", "/s", windows_path(cls.dll))
        if code != 0:
            raise RuntimeError("regsvr32 failed with %d: %s" % (code, out + err))

    @classmethod
    def tearDownClass(cls):
        wine("regsvr32", "/s", "/u", windows_path(cls.dll))

    def probe(self, model, size, name):
        """(probe's line, picture or None) for model at size."""
        picture = os.path.join(self.folder, name + ".rgba")
        code, out, err = wine(PROBE, windows_path(model), str(size), windows_path(picture))
        self.assertEqual(code, 0, out + err)
        return out.strip(), read_probe_picture(picture) if os.path.exists(picture) else None

    def test_registered_for_md2_and_gone_once_unregistered(self):
        self.assertEqual(key_values("HKCR\\.md2\\ShellEx\\" + THUMBNAIL_HANDLER),
                         {"(Default)": ("REG_SZ", self.clsid)})
        self.assertEqual(key_values("HKCR\\CLSID\\" + self.clsid + r"\InprocServer32"),
                         {"(Default)": ("REG_SZ", windows_path(self.dll)), "ThreadingModel": ("REG_SZ", "Apartment")})
        self.assertEqual(wine("regsvr32", "/s", "/u", windows_path(self.dll))[0], 0)
        try:
            for key in ("HKCR\\CLSID\\" + self.clsid, r"HKCR\.md2"):
                self.assertIsNone(key_values(key), key + " is left")
        finally:
            self.assertEqual(wine("regsvr32", "/s", windows_path(self.dll))[0], 0)

    def test_a_model_gives_the_linux_builds_thumbnail(self):
        models = [("default", os.path.join(harness.build_dir(), "tris.md2"), 256),
                  ("small", harness.md2_bytes(size=(40.0, 30.0, 20.0)), 96)]
        if harness.have_fixtures():
            models.append(("horse", harness.fixture("md2", "horse.md2"), 256))
        for name, source, size in models:
            with self.subTest(name):
                model = os.path.join(self.folder, name + ".md2")
                if isinstance(source, bytes):
                    with open(model, "wb") as out:
                        out.write(source)
                else:
                    shutil.copyfile(source, model)
                line, picture = self.probe(model, size, name)
                # WTS_ALPHATYPE 2 is WTSAT_ARGB: the background is transparent.
                self.assertRegex(line, r"^result 0x00000000 bitmap yes alpha 2 ")
                linux_png = os.path.join(self.folder, name + "-linux.png")
                result = subprocess.run(harness.viewer_command("--no-skin", "--thumbnail", str(size), model,
                                                               linux_png),
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                linux = read_png_rgba(linux_png)
                self.assertEqual(picture[:2], (size, size))
                self.assertEqual(picture[:2], linux[:2])
                steps = max(abs(a - b) for a, b in zip(picture[2], linux[2]))
                self.assertLessEqual(steps, 1, "the handler's picture is not the Linux build's")
                opaque = sum(1 for alpha in picture[2][3::4] if alpha == 255)
                self.assertGreater(opaque, size * size // 50, "no model drawn")
                self.assertLess(opaque, size * size // 2, "no transparent background")

    def test_a_file_it_cannot_draw_gives_a_failure_code_and_no_bitmap(self):
        model = harness.md2_bytes()
        png = subprocess.run(["convert", "-size", "8x8", "xc:red", "png:-"], capture_output=True, check=True,
                             timeout=30).stdout
        cases = (("cut short", model[:200]),
                 ("empty", b""),
                 ("a PNG", png),
                 # Past the 32 MB cap a model is refused before it is read whole.
                 ("over the size cap", model + bytes(33 << 20)))
        for name, data in cases:
            with self.subTest(name):
                path = os.path.join(self.folder, name.replace(" ", "-") + ".md2")
                with open(path, "wb") as out:
                    out.write(data)
                line, picture = self.probe(path, 256, name.replace(" ", "-"))
                match = re.match(r"^result 0x([0-9a-f]{8}) bitmap (yes|no) ", line)
                self.assertIsNotNone(match, line)
                self.assertGreaterEqual(int(match.group(1), 16), 0x80000000, "not a failure code: " + line)
                self.assertEqual(match.group(2), "no")
                self.assertIsNone(picture)


def in_console(args, cwd, timeout=90):
    """Runs a command line in cmd, in a console of its own on a terminal, as a user types it: (cmd's exit code,
    what the console showed, without the terminal's control sequences)."""
    master, terminal = pty.openpty()
    # Wide enough that the console wraps no line.
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
    proc = subprocess.Popen(["wine", "cmd", "/c", *args], env=env, cwd=cwd, stdin=terminal, stdout=terminal,
                            stderr=terminal, start_new_session=True)
    os.close(terminal)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        ended_at = None
        while True:
            now = time.monotonic()
            if now >= deadline:
                raise AssertionError("%s did not end within %d s (a message box?)" % (args, timeout))
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:  # every writer has closed the terminal
                    data = b""
                if not data:
                    break
                shown += data
            elif proc.poll() is not None:
                # cmd has ended: what is still on its way arrives within moments.
                ended_at = ended_at or now
                if now - ended_at > 1.0:
                    break
        code = proc.wait(timeout=30)
    finally:
        os.close(master)
        if proc.poll() is None:
            harness.stop(proc)
    text = shown.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", text)
    return code, text.replace("\r", "")


class ConsoleTest(unittest.TestCase):
    """brevant.exe from cmd: its texts in the console it was started from, not a box, as the Linux build words
    them on its standard streams."""

    def test_info_export_check_and_usage_texts_reach_the_console(self):
        exe = os.path.join(WINDOWS_BUILD, "brevant.exe")
        cases = (
            ("info", ["--info", "model.md2"], 0),
            # A model alone in its folder: the export warns that it found no skin, and writes the file.
            ("export", ["--export", "out.glb", "model.md2"], 0),
            ("export fault", ["--export", "out.glb", "missing.md2"], 1),
            ("usage fault", ["--export", "out.xyz", "model.md2"], 2),
            # The box has no GL commands: findings, an error among them, and the summary line.
            ("check", ["--check", "model.md2"], 1),
        )
        for name, args, code in cases:
            with self.subTest(name):
                folders = {}
                for build in ("linux", "windows"):
                    folders[build] = os.path.join(root, "console", name.replace(" ", "-"), build)
                    os.makedirs(folders[build])
                    with open(os.path.join(folders[build], "model.md2"), "wb") as out:
                        out.write(harness.md2_bytes())
                linux = subprocess.run(harness.viewer_command(*args), cwd=folders["linux"], capture_output=True,
                                       text=True, timeout=60)
                self.assertEqual(linux.returncode, code, linux.stderr)
                windows_code, shown = in_console([windows_path(exe), *args], folders["windows"])
                if windows_code != code and shown.startswith("Application could not be started"):
                    # cmd under Wine now and then fails to create the process at all on a busy machine, before
                    # brevant.exe runs a single instruction: that is no answer from the program, so once more.
                    windows_code, shown = in_console([windows_path(exe), *args], folders["windows"])
                self.assertEqual(windows_code, code, shown)
                self.assertEqual(shown, linux.stdout + linux.stderr)
                self.assertNotEqual(shown, "")
                self.assertEqual(sorted(os.listdir(folders["windows"])), sorted(os.listdir(folders["linux"])))


if __name__ == "__main__":
    unittest.main(verbosity=2)
