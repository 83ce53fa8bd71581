#!/usr/bin/env python3
"""Runs scripts/check-layers.py on small trees: includes that point down pass, and one that
points up or sideways fails with the file and the two folders named."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_on_tree import run_on_tree  # noqa: E402

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers.py")


def run(files):
    return run_on_tree(CHECK, files)


BASE = {
    "common/Logger.h": "#pragma once\n",
    "textcore/VoiceL10n.h": '#include "common/Logger.h"\n',
    "KivVeskVoice/Session/VoiceAppModel.h": '#include "KivVeskVoice/Overlay/VoiceOverlayState.h"\n',
    "KivVeskVoice/Overlay/VoiceOverlayState.h": '#include "textcore/VoiceL10n.h"\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_includes_that_point_down_pass(self):
        code, output = run(BASE)
        self.assertEqual(code, 0, output)

    def test_an_include_that_points_up_or_sideways_fails(self):
        cases = [
            ("upward", "common/Executor.h", '#include "textcore/VoiceL10n.h"\n', "common -> textcore"),
            ("upward", "KivVeskVoice/Overlay/VoiceOverlayController.cpp",
             '#include "KivVeskVoice/Session/VoiceAppModel.h"\n',
             "KivVeskVoice/Overlay -> KivVeskVoice/Session"),
            ("sideways", "KivVeskVoice/ConductorBackends/Runner.cpp",
             '  #  include "KivVeskVoice/ConductorOrchestration/Catalog.h"\n',
             "KivVeskVoice/ConductorBackends -> KivVeskVoice/ConductorOrchestration"),
        ]
        for way, path, text, edge in cases:
            with self.subTest(path=path):
                files = dict(BASE)
                files[path] = text
                files["KivVeskVoice/ConductorOrchestration/Catalog.h"] = "#pragma once\n"
                code, output = run(files)
                self.assertEqual(code, 1, output)
                self.assertIn(path, output)
                self.assertIn(f"({way}: {edge})", output)

    def test_tests_benchmarks_and_the_test_support_may_include_anything(self):
        files = dict(BASE)
        files["common/tests/LoggerTests.cpp"] = '#include "KivVeskVoice/Session/VoiceAppModel.h"\n'
        files["bench/BenchText.cpp"] = '#include "KivVeskVoice/Session/VoiceAppModel.h"\n'
        files["testsupport/XvfbServer.cpp"] = '#include "KivVeskVoice/Session/VoiceAppModel.h"\n'
        files["inputbridge/fuzz/FrameFuzzer.cpp"] = '#include "KivVeskVoice/Session/VoiceAppModel.h"\n'
        code, output = run(files)
        self.assertEqual(code, 0, output)

    def test_a_folder_missing_from_the_order_fails(self):
        files = dict(BASE)
        files["KivVeskVoice/Newcomer/Thing.h"] = '#include "common/Logger.h"\n'
        code, output = run(files)
        self.assertEqual(code, 1, output)
        self.assertIn("KivVeskVoice/Newcomer: folder is not in the layer order", output)


if __name__ == "__main__":
    unittest.main()
