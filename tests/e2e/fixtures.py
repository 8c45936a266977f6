"""Set-up that a test class makes once in setUpClass and that the class's
cleanups end after its last test; unittest runs them also when setUpClass
fails part way, so nothing is left behind either way."""

import tempfile

from buildenv import Env
from winprefix import Prefix


def class_tempdir(cls):
    """A temporary folder for the class (a TemporaryDirectory; `.name` is
    its path), removed after its last test."""
    tmp = tempfile.TemporaryDirectory()
    cls.addClassCleanup(tmp.cleanup)
    return tmp


def class_prefix(cls, **prefix_args):
    """A Prefix(**prefix_args) entered for the class, kept as `cls.prefix`;
    returns it entered. It ends after the class's last test, before any
    class_tempdir() made earlier is removed."""
    cls.prefix = Prefix(**prefix_args)
    p = cls.prefix.__enter__()
    cls.addClassCleanup(cls.prefix.__exit__, None, None, None)
    return p


def class_workspace(cls):
    """The build under test for the class, kept as `cls.env` and returned;
    the class is skipped when its installer or builder is not built. Also
    a class_tempdir() as `cls.tmp`."""
    cls.env = Env()
    cls.env.require(cls.env.setup_exe, cls.env.pack)
    cls.tmp = class_tempdir(cls)
    return cls.env
