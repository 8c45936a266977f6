"""scripts/build.sh on a scratch project: a build that fails says "build
failed", exits non-zero and copies nothing into dist/, even when binaries
of an earlier build wait in the build folder; a build that succeeds copies
them, and says a line a stage on its way. The script under test is the real one, copied beside a small CMake
project (the script finds its tree from its own place), with a build
folder of its own (DARIZA_BUILD_DIR), so the checkout's build/ and dist/
are never touched."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

SRC = os.environ.get("DARIZA_SRC") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def deliverables():
    """What build.sh copies into dist/: {name in dist/: path in the build folder}, read from its cp lines."""
    with open(os.path.join(SRC, "scripts", "build.sh")) as f:
        found = re.findall(r'^cp "\$build/([^"]+)" "\$root/dist/([^"]+)"$', f.read(), re.M)
    assert found, "build.sh copies nothing into dist/"
    return {name: rel for rel, name in found}


DELIVERABLES = deliverables()
PROJECT = "cmake_minimum_required(VERSION 3.20)\nproject(scratch C)\nadd_executable(tool tool.c)\n"
GOOD = "int main(void) { return 0; }\n"
# (case, CMakeLists.txt, tool.c, text of the failure that must show)
FAILURES = [
    ("a source that does not compile", PROJECT, "int main(void) { return undeclared_name; }\n", "undeclared_name"),
    ("a program that does not link", PROJECT, "int missing(void);\nint main(void) { return missing(); }\n",
     "missing"),
    ("a project that does not configure", PROJECT + 'message(FATAL_ERROR "no such toolchain")\n', GOOD,
     "no such toolchain"),
]


class BuildScript(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="build-sh-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def run_script(self, cmakelists, source):
        """A scratch tree with the real build.sh, a build folder holding
        binaries of an earlier build; returns (exit code, output, dist)."""
        root = os.path.join(self.tmp, "tree")
        scripts = os.path.join(root, "scripts")
        os.makedirs(scripts)
        shutil.copy2(os.path.join(SRC, "scripts", "build.sh"), scripts)
        # deps.sh installs packages; the build is what is tested here.
        deps = os.path.join(scripts, "deps.sh")
        with open(deps, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(deps, stat.S_IRWXU)
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write(cmakelists)
        with open(os.path.join(root, "tool.c"), "w") as f:
            f.write(source)
        build = os.path.join(self.tmp, "build")
        for name, rel in DELIVERABLES.items():
            os.makedirs(os.path.dirname(os.path.join(build, rel)), exist_ok=True)
            with open(os.path.join(build, rel), "w") as f:
                f.write("stale " + name)
        env = dict(os.environ, DARIZA_BUILD_DIR=build, DARIZA_JOBS="2")
        r = subprocess.run([os.path.join(scripts, "build.sh")], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=240)
        return r.returncode, r.stdout + r.stderr, os.path.join(root, "dist")

    def test_a_failed_build_fails_and_copies_nothing(self):
        for case, cmakelists, source, shown in FAILURES:
            with self.subTest(case):
                shutil.rmtree(self.tmp)
                os.makedirs(self.tmp)
                rc, out, dist = self.run_script(cmakelists, source)
                self.assertNotEqual(rc, 0, out)
                self.assertIn("build failed", out)
                self.assertIn(shown, out)  # the reason is shown, not filtered away
                self.assertFalse(os.path.exists(dist), os.listdir(dist) if os.path.isdir(dist) else dist)

    def test_a_good_build_copies_the_deliverables_and_hides_progress(self):
        rc, out, dist = self.run_script(PROJECT, GOOD)
        self.assertEqual(rc, 0, out)
        self.assertNotIn("build failed", out)
        self.assertNotIn("Built target", out)
        # A line a stage, in order, instead of the compiler's progress.
        self.assertRegex(out, r"^build: configuring \S+\nbuild: compiling with 2 jobs: .*\n"
                              r"build: copying the deliverables into \S+/dist\nbuild: done: .*\n$")
        self.assertEqual(sorted(os.listdir(dist)), sorted(DELIVERABLES))
        for name in DELIVERABLES:
            with open(os.path.join(dist, name)) as f:
                self.assertEqual(f.read(), "stale " + name)


if __name__ == "__main__":
    unittest.main()
