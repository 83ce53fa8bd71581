#!/usr/bin/env python3
"""scripts/install.sh and scripts/uninstall.sh in a temporary home: an install adds exactly the
paths its manifest names, an uninstall takes exactly those away, and a purge also deletes the
user's settings, models and history, saying so.

Usage: install_scripts_test.py --source DIR --build DIR [unittest arguments]
"""
import argparse
import fcntl
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = BUILD = None


def snapshot(home):
    """Every path below `home`: a folder, a link and its target, or a file and its hash."""
    state = {}
    for folder, folders, files in os.walk(home):
        for name in folders + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                state[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                state[path] = ("folder",)
            else:
                with open(path, "rb") as handle:
                    state[path] = ("file", hashlib.sha256(handle.read()).hexdigest())
    return state


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


class InstallScripts(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kivvoice-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(HOME=self.home, KIV_BUILD_DIR=BUILD)
        # What a user already has: folders other programs share, and KivVoice's own data.
        os.makedirs(self.path(".local/bin"))
        write(self.path(".local/share/applications/other.desktop"), "[Desktop Entry]\n")
        self.settings = self.path(".config/KivVoice")
        self.data = self.path(".local/share/KivVoice")
        self.helper_copy = self.path("Library/Input Methods/KivVoiceInputMethod.app")
        write(os.path.join(self.settings, "preferences.json"), "{}")
        write(os.path.join(self.data, "Models/Whisper/ggml-base.bin"), "model")
        write(os.path.join(self.data, "Conversations/history.v1.encrypted"), "sealed")
        write(os.path.join(self.helper_copy, "Contents/Info.json"), "{}")
        self.manifest = self.path(".local/lib/kivvoice/install-manifest.txt")
        self.entry = self.path(".config/autostart/com.kivvoice.app.desktop")

    def path(self, relative):
        return os.path.join(self.home, relative)

    def script(self, name, *arguments):
        # install.sh runs the build tool in the build folder, where the test script may be building
        # the benchmarks beside the tests: two builds of one folder at once corrupt its logs, so
        # each takes the folder's build lock.
        with open(os.path.join(BUILD, ".build.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            done = subprocess.run(["bash", os.path.join(SOURCE, "scripts", name), *arguments], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        self.assertEqual(done.returncode, 0, done.stdout)
        return done.stdout

    def named(self):
        with open(self.manifest, encoding="utf-8") as handle:
            return {line.rstrip("\n").rstrip("/") for line in handle if line.strip()}

    def test_install_adds_and_uninstall_removes_exactly_the_manifest(self):
        before = snapshot(self.home)
        self.script("install.sh", "--autostart")
        after = snapshot(self.home)
        added = set(after) - set(before)
        self.assertEqual(added, self.named())
        self.assertEqual({p: after[p] for p in before}, before, "an install changed a file it did not add")

        launcher = self.path(".local/bin/kivvoice")
        self.assertEqual(os.path.realpath(launcher),
                         self.path(".local/lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice"))
        self.assertEqual(os.path.realpath(self.path(".local/bin/kivvoice-key")),
                         self.path(".local/lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoiceKey"))
        for entry in (self.entry, self.path(".local/share/applications/com.kivvoice.app.desktop")):
            with open(entry, encoding="utf-8") as handle:
                self.assertIn("Exec=" + launcher + "\n", handle.read(), entry)

        self.script("uninstall.sh")
        self.assertEqual(snapshot(self.home), before)

    def test_uninstall_removes_the_login_entry_of_its_own_input_helper_only(self):
        self.script("install.sh")
        helper = self.path(".local/lib/kivvoice/KivVoice.app/Contents/Helpers/KivVoiceInputMethod.app"
                           "/Contents/MacOS/KivVoiceInputMethod")
        entry = self.path(".config/autostart/com.kivvoice.inputmethod.desktop")
        # As Enable in Settings writes it.
        write(entry, '[Desktop Entry]\nType=Application\nExec="' + helper + '"\n')
        output = self.script("uninstall.sh")
        self.assertFalse(os.path.exists(entry), output)
        # One naming another copy (the system's) stays.
        self.script("install.sh")
        write(entry, '[Desktop Entry]\nExec="/usr/lib/kivvoice/KivVoice.app/Contents/Helpers/x"\n')
        self.script("uninstall.sh")
        self.assertTrue(os.path.exists(entry))

    def test_a_bare_home_is_left_bare(self):
        shutil.rmtree(self.home)
        os.mkdir(self.home)
        self.script("install.sh", "--autostart")
        self.script("uninstall.sh")
        self.assertEqual(os.listdir(self.home), [])

    def test_purge_deletes_settings_models_and_history_and_names_them(self):
        before = snapshot(self.home)
        self.script("install.sh")
        output = self.script("uninstall.sh", "--purge")
        purged = (self.settings, self.data, self.helper_copy)
        for path in purged:
            self.assertIn("deleting " + path, output)
        self.assertIn("secret-tool clear service app.kivvoice.conversation-encryption.v1", output)
        kept = {p: s for p, s in before.items() if not any(p == q or p.startswith(q + "/") for q in purged)}
        self.assertEqual(snapshot(self.home), kept)
        # A second purge has nothing left to delete and says nothing of it.
        self.assertNotIn("deleting", self.script("uninstall.sh", "--purge"))

    def test_start_at_login_is_kept_on_reinstall_and_removed_alone(self):
        before = snapshot(self.home)
        self.script("install.sh", "--autostart")
        self.script("install.sh")
        self.assertTrue(os.path.isfile(self.entry), "a reinstall dropped the login entry")
        self.script("uninstall.sh", "--autostart")
        self.assertFalse(os.path.exists(os.path.dirname(self.entry)))
        self.assertNotIn(self.entry, self.named())
        self.assertTrue(os.path.islink(self.path(".local/bin/kivvoice")))
        self.script("uninstall.sh")
        self.assertEqual(snapshot(self.home), before)

    def test_uninstall_keeps_what_it_did_not_install(self):
        self.script("install.sh")
        # A file the user put into an installed folder, and a manifest line naming a path no
        # install writes.
        mine = self.path(".local/lib/kivvoice/notes.txt")
        precious = self.path("precious.txt")
        write(mine, "mine")
        write(precious, "mine")
        with open(self.manifest, "a", encoding="utf-8") as handle:
            handle.write(precious + "\n")
        output = self.script("uninstall.sh")
        self.assertTrue(os.path.isfile(mine))
        self.assertTrue(os.path.isfile(precious))
        self.assertIn("kept " + self.path(".local/lib/kivvoice"), output)
        self.assertIn("left alone, not a path KivVoice installs: " + precious, output)
        self.assertFalse(os.path.exists(self.path(".local/lib/kivvoice/KivVoice.app")))

    def test_uninstall_without_an_install_fails_and_says_why(self):
        done = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "uninstall.sh")], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("not installed", done.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    SOURCE, BUILD = os.path.abspath(args.source), os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
