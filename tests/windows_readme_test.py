#!/usr/bin/env python3
"""The .zip's README-Windows.txt made from Markdown: each construct the guide uses comes out as
plain text, and the real guide leaves no markup behind. Usage: windows_readme_test.py SOURCE_DIR"""
import importlib.util
import pathlib
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
spec = importlib.util.spec_from_file_location("windows_readme", SOURCE / "packaging" / "windows_readme.py")
windows_readme = importlib.util.module_from_spec(spec)
spec.loader.exec_module(windows_readme)

FIXTURE = """\
# The guide

Register `C:\\Program Files\\Vantrel\\win64\\Vantrel.dll` with *Run as administrator*, **not**
otherwise; `win*` stays as it is, see [Registering](#registering), [Errors](format.md#errors)
and [the site](https://example.invalid/x).

## Registering

1. Copy the folder.
2. Register it, a step long enough that it has to be wrapped onto a second line by the converter.

```bat
rem   spacing    kept, and a line far longer than the wrap width stays whole on its own line here
```

- a | b \\| c

| number | meaning |
|---|---|
| `0x8007000E` | `E_OUTOFMEMORY`: out of memory |
"""

EXPECTED = """\
The guide
=========

Register C:\\Program Files\\Vantrel\\win64\\Vantrel.dll with Run as administrator,
not otherwise; win* stays as it is, see "Registering", Errors (docs/format.md
of the project) and the site.

Registering
-----------

  1. Copy the folder.
  2. Register it, a step long enough that it has to be wrapped onto a second
     line by the converter.

    rem   spacing    kept, and a line far longer than the wrap width stays whole on its own line here

  - a | b | c

  0x8007000E
      E_OUTOFMEMORY: out of memory"""


class WindowsReadme(unittest.TestCase):
    def test_each_construct_becomes_plain_text(self):
        self.assertEqual(EXPECTED, "\n".join(windows_readme.convert(FIXTURE)))

    def test_the_guide_becomes_a_notepad_file_without_markup(self):
        guide = SOURCE / "docs" / "windows.md"
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp) / "README-Windows.txt"
            windows_readme.main(guide, out)
            data = out.read_bytes()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark")
        lines = data[3:].split(b"\r\n")
        self.assertEqual(b"", lines[-1], "the last line has no CRLF")
        self.assertFalse([l for l in lines if b"\n" in l or b"\r" in l], "a line end other than CRLF")
        text = [l.decode("utf-8") for l in lines]
        prose = [l for l in text if not l.startswith("    ")]
        for mark in ("```", "](", "**", "`"):
            self.assertFalse([l for l in prose if mark in l], f"{mark} left in the text")
        titles = [l[3:] for l in guide.read_text(encoding="utf-8").splitlines() if l.startswith("## ")]
        for title in titles:
            i = text.index(title.replace("`", ""))
            self.assertEqual("-" * len(text[i]), text[i + 1], title)


if __name__ == "__main__":
    unittest.main()
