"""The wizard's window shows the installer's own icon: the product's icon
once the builder has set it (--icon), read back from the pixels of the
window's caption on Wine's virtual desktop, and the stub's default icon
without one."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import WizardRun, package  # noqa: E402
from test_wizard_pictures import Screen, origin  # noqa: E402
import test_face as face  # noqa: E402

# One solid colour a size; the caption shows the small image, or the large
# one scaled down where the system scales.
COLOURS = {16: (200, 30, 30), 32: (30, 170, 60), 48: (40, 60, 210)}


def product_icon(tmp):
    draw = face.load_icon_script(Env())
    images = []
    for size, colour in COLOURS.items():
        images.append((size, size, 32, draw.dib_image([[colour + (255,)] * size for _ in range(size)])))
    path = os.path.join(tmp, "product.ico")
    with open(path, "wb") as f:
        f.write(draw.encode_ico(images))
    return path


def caption_colours(w, name):
    """The colours drawn in the left end of the window's caption, where its icon is."""
    w.d("window 30000")
    w.d("sync")
    x, y = origin(w.d, "@form")
    screen = Screen(w.shot("caption-icon-" + name))
    return {screen.pixel(x + dx, y - dy) for dx in range(0, 24) for dy in range(2, 22)}


class WindowIcon(unittest.TestCase):

    def test_the_caption_shows_the_icon_the_builder_set(self):
        with tempfile.TemporaryDirectory() as tmp:
            ico = product_icon(tmp)
            plain = package(tmp)
            with_icon = build_package(tmp, standard_entries(Env()), resource_text(),
                                      licence="Licence terms.\r\n", extra_args=["--icon", ico])
            with WizardRun(self, with_icon) as w:
                seen = caption_colours(w, "product")
            self.assertTrue(seen & {COLOURS[16], COLOURS[32]}, sorted(seen))
            # The control: the stub's own icon, none of the product's colours.
            with WizardRun(self, plain) as w:
                seen = caption_colours(w, "default")
            self.assertFalse(seen & set(COLOURS.values()), sorted(seen))


if __name__ == "__main__":
    unittest.main()
