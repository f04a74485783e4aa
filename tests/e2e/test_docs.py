#!/usr/bin/env python3
"""The documents against the program: every option and key `brevant --help` lists is in the README's tables and
every option in the man page, and no page in the tree or the build shows a placeholder the build fills in."""
import glob
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

PLACEHOLDER = re.compile(r"@[A-Z][A-Z0-9_]*@")


def usage():
    """The options and the key names of the usage text."""
    done = subprocess.run(harness.viewer_command("--help"), capture_output=True, text=True, timeout=30)
    options_part, keys_part = done.stdout.split("\nKeys:\n")
    options = re.findall(r"^  (?:-\w, )?(--[a-z][a-z-]*)", options_part, re.M)
    keys = set()
    for line in keys_part.splitlines():
        keys |= key_names(re.split(r"\s{2,}", line.strip())[0])
    return options, keys


def key_names(cell):
    """"Home or R", "A / Z, wheel", "`,` / `.`": the single keys a table cell names."""
    names = set()
    for part in cell.replace("`", "").split(" / "):
        for name in part.split(" or "):
            names |= {piece.strip() for piece in (name.split(", ") if len(name) > 1 else [name])}
    return names


def readme_tables():
    """The README's viewer-mode option names and key names, from the first cells of their table rows."""
    with open(os.path.join(harness.SOURCE_DIR, "README.md")) as readme:
        text = readme.read()
    viewer_mode = text[text.index("## Viewer mode"):]
    options, keys = set(), set()
    table = None
    for line in viewer_mode.splitlines():
        if line.startswith("| Option |"):
            table = options
        elif line.startswith("| Key (viewer) |"):
            table = keys
        elif not line.startswith("|"):
            table = None
        elif table is not None and not line.startswith("|---"):
            cell = line.split("|")[1].strip()
            if table is options:
                options |= set(re.findall(r"--[a-z][a-z-]*", cell))
            else:
                keys |= key_names(cell)
    return options, keys


class DocsTest(unittest.TestCase):
    def test_the_readme_and_the_man_page_list_every_option_and_key(self):
        options, keys = usage()
        self.assertIn("--export", options)
        self.assertIn("Tab", keys)
        readme_options, readme_keys = readme_tables()
        self.assertEqual(sorted(set(options) - readme_options), [], "options missing from the README's table")
        self.assertEqual(sorted(keys - readme_keys), [], "keys missing from the README's table")
        with open(os.path.join(harness.SOURCE_DIR, "docs", "brevant.1.in")) as page:
            roff = page.read()
        missing = [option for option in options if option.replace("-", "\\-") not in roff]
        self.assertEqual(missing, [], "options missing from the man page")

    def test_no_page_shows_a_placeholder(self):
        # The tree's pages are read as they are; the template (.in) is the one place a placeholder belongs, and
        # the build fills it in.
        pages = [os.path.join(harness.SOURCE_DIR, "README.md")] + [
            path for path in glob.glob(os.path.join(harness.SOURCE_DIR, "docs", "*"))
            if path.endswith((".md", ".1", ".txt"))]
        pages.append(os.path.join(harness.build_dir(), "brevant.1"))
        for path in pages:
            with self.subTest(page=os.path.relpath(path, harness.SOURCE_DIR)):
                with open(path) as page:
                    self.assertEqual(PLACEHOLDER.findall(page.read()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
