"""Runs one of the scripts/ checks on a small tree written into a temporary folder."""
import os
import subprocess
import sys
import tempfile


def run_on_tree(script, files):
    """Writes `files` (path to text) under a temporary root, runs `script --root <root>` and
    returns its exit status and its output (standard output and error together)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as handle:
                handle.write(text)
        done = subprocess.run([sys.executable, script, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr
