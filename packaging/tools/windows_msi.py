#!/usr/bin/env python3
"""Builds the Windows Installer package of one bitness from the staged install, with wixl.

The product code follows from the bitness and the version, and the upgrade code of each bitness
is fixed for ever, which lets a later version replace an earlier one; the text files get CRLF
line ends. wixl gives every package a code and times of its own, so unlike the .zip two builds of
the package are not the same bytes.

Usage: windows_msi.py STAGE BITS VERSION IDS OUTPUT [--user]
  IDS: the build's Vantrel_ids.sh (libid, clsid and iid, as read from the IDL)
  --user: the package for one user, which needs no administrator
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from windows_zip import crlf  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WXS = os.path.join(HERE, "..", "msi", "Vantrel.wxs")
NAMESPACE = uuid.UUID("5E1B7A2C-3F0D-4C8E-9B6A-7D2E4F1A9C30")
# Fixed for ever: Windows Installer knows the product of each bitness by them.
UPGRADE_CODES = {("32", "machine"): "0B5D9E63-6A4C-4F0E-8E41-2C7D1B9A5F32",
                 ("64", "machine"): "4C10F6B5-F0F7-4A93-A561-F16B2D2503B9",
                 ("32", "user"): "D5806A99-D2D5-4488-83AE-1E7DBE62430A",
                 ("64", "user"): "878BF83D-9D93-45F1-917A-67B8B7027FCC"}
COMPONENT_GUIDS = {("32", "machine"): "94331740-883E-42D6-AEDF-49339ADDAF6C",
                   ("64", "machine"): "EBF313F1-F662-426C-B24C-6D314D0BF86F",
                   ("32", "user"): "EC52DF6B-FEBB-4BAD-AB71-087FD4A807CA",
                   ("64", "user"): "537ABEA2-1709-4802-9937-F4B9D0A8351C"}
BINARIES = ("Vantrel.dll", "vantrel.exe")
TEXTS = ("README-Windows.txt", "LICENSE.txt", "CHANGELOG.txt")


def identifiers(path):
    with open(path, encoding="utf-8") as f:
        return dict(re.findall(r"^(\w+)='(\{[0-9A-Fa-f-]+\})'$", f.read(), re.M))


def main():
    if len(sys.argv) not in (6, 7) or sys.argv[6:] not in ([], ["--user"]):
        sys.exit(__doc__.strip().splitlines()[-3])
    stage, bits, version, ids, output = sys.argv[1:6]
    scope = "user" if sys.argv[6:] else "machine"
    ids = identifiers(ids)
    with tempfile.TemporaryDirectory(prefix="vantrel-msi.") as work:
        for name in BINARIES:
            shutil.copyfile(os.path.join(stage, f"win{bits}", name), os.path.join(work, name))
        for name in TEXTS:
            with open(os.path.join(stage, name), "rb") as f:
                data = crlf(f.read())
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        variables = {
            "Version": version,
            "Bits": bits,
            "Win64": "yes" if bits == "64" else "no",
            "ProductCode": str(uuid.uuid5(NAMESPACE, f"product {bits} {scope} {version}")).upper(),
            "UpgradeCode": UPGRADE_CODES[bits, scope],
            "ComponentGuid": COMPONENT_GUIDS[bits, scope],
            "Libid": ids["libid"],
            "Clsid": ids["clsid"],
            "Iid": ids["iid"],
        }
        if scope == "machine":
            variables.update(Scope="perMachine", Root="HKLM", NameSuffix="",
                             ParentFolder="ProgramFiles64Folder" if bits == "64"
                             else "ProgramFilesFolder")
        else:
            variables.update(Scope="perUser", Root="HKCU", NameSuffix=", for one user",
                             ParentFolder="LocalAppDataFolder")
        # wixl takes the files' names relative to the folder it runs in.
        command = ["wixl", "-a", "x64" if bits == "64" else "x86", "-o",
                   os.path.abspath(output + ".partial")]
        for name, value in variables.items():
            command += ["-D", f"{name}={value}"]
        subprocess.run(command + [os.path.abspath(WXS)], check=True, cwd=work)
    os.replace(output + ".partial", output)


if __name__ == "__main__":
    main()
