#!/usr/bin/env python3
"""Runs scripts/check-links.py on small trees: links to existing files and headings pass; a link
to a missing file or heading fails with its file and line; code and web addresses are not read."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_on_tree import run_on_tree  # noqa: E402

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-links.py")


def run(files):
    return run_on_tree(CHECK, files)


BASE = {
    "README.md": "# KivVoice\n\n![The main window](docs/images/main.png)\n\nSee [the session](docs/session.md#session-controller-foundation)"
                 " and [keys](docs/keys.md).\n\n## Privacy\n\nBack to [privacy](#privacy), [web](https://example.com/x#y).\n",
    "docs/images/main.png": "",
    "docs/session.md": "# The session\n\n## Session controller (foundation)\n\n## Usage\n\n## Usage\n\n"
                       "[second usage](#usage-1), [readme](../README.md#privacy), [keys](keys.md#right-ctrl--the-key)\n",
    "docs/keys.md": "# Keys\n\n## Right Ctrl & the `key`\n\n```\n[not a link](nowhere.md)\n```\n\n    [nor this](nowhere.md)\n",
}


class CheckLinksTest(unittest.TestCase):
    def test_links_to_existing_files_and_headings_pass(self):
        code, output = run(BASE)
        self.assertEqual(code, 0, output)

    def test_a_broken_link_fails_with_its_place(self):
        cases = [
            ("missing file", "docs/keys.md", "# Keys\n\nSee [the helper](helper.md).\n",
             "docs/keys.md:3: helper.md: no file docs/helper.md"),
            ("missing heading", "docs/keys.md", "# Keys\n\n## Right Ctrl\n\n[x](session.md#session-controller)\n",
             "docs/keys.md:5: session.md#session-controller: no heading #session-controller in docs/session.md"),
            ("missing heading in the same file", "README.md", "# KivVoice\n\n[up](#install)\n",
             "README.md:3: #install: no heading #install in README.md"),
            ("missing image", "README.md", "# KivVoice\n\n![overlay](docs/images/overlay.png)\n",
             "README.md:3: docs/images/overlay.png: no file docs/images/overlay.png"),
            ("an anchor into a file that is not Markdown", "README.md", "# KivVoice\n\n[x](docs/images/main.png#top)\n",
             "no heading #top in docs/images/main.png"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                files = dict(BASE)
                files[path] = text
                code, output = run(files)
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)


if __name__ == "__main__":
    unittest.main()
