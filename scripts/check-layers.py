#!/usr/bin/env python3
"""Checks that the project's folders stack: every `#include "…"` of a folder's own sources names
a header in a folder of a lower layer (or its own folder). Folders of one layer stand apart and
may not include each other. Tests, benchmarks, fuzzers and the test support may include anything.

Usage: check-layers.py [--root DIR] [--list]
"""
import argparse
import os
import re
import sys

# Bottom to top. A folder is a top-level folder, or a subfolder of KivVeskVoice/; its own
# subfolders (Qt/, sim/, linux/, …) belong to it. KivVeskVoice itself is main.cpp.
LAYERS = [
    ["common"],
    ["textcore"],
    ["conductorcore", "platform"],
    ["inputbridge", "speechruntime"],
    ["KivVeskVoice/ModelFiles", "KivVeskVoice/Speech"],
    ["KivVeskVoice/Whisper"],
    ["KivVeskVoice/NativeASR", "KivVeskVoice/HotKeysInsertion", "KivVeskVoice/SessionState", "KivVeskVoice/Usage",
     "KivVeskVoice/ConductorContracts", "KivVeskVoice/ConductorPresentation"],
    ["KivVeskVoice/LocalModel", "KivVeskVoice/Overlay"],
    ["KivVeskVoice/ConductorOrchestration", "KivVeskVoice/ConductorBackends"],
    ["KivVeskVoice/ConductorExecutor"],
    ["KivVeskVoice/Session"],
    ["KivVeskVoice/ControllerSurface"],
    ["KivVeskVoice/SharedViews"],
    ["KivVeskVoice/Shell"],
    ["KivVeskVoice/ConductorViews"],
    ["KivVeskVoice/Settings"],
    ["KivVeskVoice/Onboarding"],
    ["KivVeskVoice/KivVeskVoiceApp", "KivVoiceInputMethod"],
    ["KivVeskVoice"],
]

# Folders whose sources may include anything: they test or measure the others.
EXEMPT_TOP = {"bench", "testsupport", "build", "build-fuzz", "build-package", ".git", "scripts", "docs"}
EXEMPT_PARTS = {"tests", "fuzz"}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    parts = path.split("/")
    if len(parts) == 1:
        return None
    if parts[0] == "KivVeskVoice":
        return "KivVeskVoice/" + parts[1] if len(parts) > 2 else "KivVeskVoice"
    return parts[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--list", action="store_true", help="print the layer order and exit")
    args = parser.parse_args()

    layer = {}
    for index, folders in enumerate(LAYERS):
        for name in folders:
            layer[name] = index
    if args.list:
        for index, folders in enumerate(LAYERS):
            print(f"{index:2}  " + "  ".join(folders))
        return 0

    root = os.path.abspath(args.root)
    problems = []
    unknown = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        parts = [] if rel == "." else rel.split("/")
        if parts and (parts[0] in EXEMPT_TOP or parts[0].startswith(".")):
            dirnames[:] = []
            continue
        if EXEMPT_PARTS.intersection(parts):
            dirnames[:] = []
            continue
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = name if not parts else "/".join(parts + [name])
            source = folder_of(path)
            if source is None:
                continue
            if source not in layer:
                unknown.add(source)
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as handle:
                text = handle.read()
            for target_path in INCLUDE.findall(text):
                target = folder_of(target_path)
                if target is None or target == source:
                    continue
                if target not in layer:
                    if os.path.exists(os.path.join(root, target_path)):
                        unknown.add(target)
                    continue
                if layer[target] >= layer[source]:
                    way = "sideways" if layer[target] == layer[source] else "upward"
                    problems.append(f"{path}: includes {target_path} ({way}: {source} -> {target})")

    for name in sorted(unknown):
        problems.append(f"{name}: folder is not in the layer order of scripts/check-layers.py")
    if problems:
        print("Folders that include one above or beside them:", file=sys.stderr)
        for line in problems:
            print("  " + line, file=sys.stderr)
        return 1
    print(f"check-layers: {len(layer)} folders in {len(LAYERS)} layers, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
