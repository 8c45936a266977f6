"""End-to-end harness: the real installer in private Wine prefixes.

The facade over the modules that do the work, so that tests need only
`from harness import *` (or `import harness`); tests/e2e/README.md documents
the API. In short:

    env = Env()                                   # build paths
    pkg = build_package(tmp, standard_entries(env), resource_text())
    with Prefix(arch=32) as p:                    # a private copy of a template prefix
        r = p.run(pkg, "-s -f2C:\\r.ini", timeout=120)
        p.settle()                                # hidden helper processes done
        p.reg(r"HKLM\\SOFTWARE\\kaostras", "Lantern Guard")
        p.recorded()                              # what the doubles were asked to do

Every Wine process runs with WINEDEBUG=-all, no add-on downloads and no menu
builder, its output redirected to files (never pipes: a wine process hands
its pipes on to the server), and under a time limit. Standard library only.

The modules, by concern:
  buildenv    the build under test (Env), the fixed places in a prefix
  wintext     Windows command-line quoting, the probe's text forms
  winprefix   template prefixes, prefix copies, their servers, running programs,
              the Unix locales of other code pages
  probe       state read back through the probe (a mixin of Prefix)
  doubleslog  the doubles' log and settings, helper processes (a mixin of Prefix)
  relaytrace  Wine's relay trace (a mixin of Prefix), PE headers
  display     Xvfb and screenshots
  package     resource texts, the shipped archive layout, building packages
  fixtures    a class's temporary folder and prefix, ended by its cleanups
  pkgformat   the package format, read and written byte by byte (imported
              by the tests that take packages apart; not re-exported here)
"""

# The standard modules the harness always brought along: tests that import
# it with * may use them.
import contextlib  # noqa: F401
import fcntl  # noqa: F401
import glob  # noqa: F401
import itertools  # noqa: F401
import os  # noqa: F401
import random  # noqa: F401
import select  # noqa: F401
import shutil  # noqa: F401
import signal  # noqa: F401
import subprocess  # noqa: F401
import tempfile  # noqa: F401
import time  # noqa: F401
import unittest  # noqa: F401

from buildenv import CONFIG_INI, MUTEX_NAME, RECORD_LOG, TEMP_DIR, TEST_DIR, Env, HarnessError, require_tools  # noqa: F401
from display import screenshot, xvfb  # noqa: F401
from fixtures import class_prefix, class_tempdir, class_workspace  # noqa: F401
from package import (ARCHIVE_TABLE, BIG_FILE, CAPTIONS, EMPTY_FILE, MESSAGES, PRODUCT, SHORTCUTS,  # noqa: F401
                     PackError, build_package, entry_bytes, filler, linked_stub, resource_text,
                     standard_entries)
from relaytrace import FILE_TRACE, file_opens, pe_info, program_calls, relay_calls  # noqa: F401
from winprefix import (LOCALES, RECORDER_OVERRIDES, TRANSIENT_PROCESSES, WINE_FONTS, WINEDLLOVERRIDES,  # noqa: F401
                       Background, Prefix, Result, install_wine_fonts, template_prefix, unix_locale)
from winprefix import _copy_prefix, _remove_abandoned, _run_logged, _wine_env  # noqa: F401
from wintext import _decode, _unescape, join_args, quote_arg  # noqa: F401
