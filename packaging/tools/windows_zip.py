#!/usr/bin/env python3
"""Packs a staged Windows install into the .zip, the same bytes from the same files.

Entries stand in sorted order below one top folder, each dated by SOURCE_DATE_EPOCH (else the
date of the source tree's last commit, else 1980-01-01), with fixed attributes and no owner, so
neither the clock nor the file system of the build leaks into the archive. Text files get CRLF
line ends, as Notepad and cmd expect.

Usage: windows_zip.py STAGE TOP OUTPUT [SOURCE_DIR]
"""
import os
import subprocess
import sys
import time
import zipfile

TEXT_SUFFIXES = (".txt", ".md", ".cmd")
# The earliest time a zip entry can carry.
ZIP_EPOCH = 315532800
FILE_ATTRIBUTES = 0x20  # FILE_ATTRIBUTE_ARCHIVE
FOLDER_ATTRIBUTES = 0x10  # FILE_ATTRIBUTE_DIRECTORY


def source_date_epoch(source_dir):
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not value and source_dir:
        try:
            value = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                                   capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            value = ""
    return max(int(value), ZIP_EPOCH) if value else ZIP_EPOCH


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def entry(name, stamp, attributes):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(stamp)[:6])
    info.create_system = 0  # MS-DOS attributes only: no Unix owner or mode
    info.external_attr = attributes
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__.strip().splitlines()[-1])
    stage, top, output = sys.argv[1:4]
    stamp = source_date_epoch(sys.argv[4] if len(sys.argv) == 5 else "")
    folders, files = set(), []
    for root, _, names in os.walk(stage):
        relative = os.path.relpath(root, stage)
        if relative != ".":
            folders.add(relative.replace(os.sep, "/"))
        files += [os.path.normpath(os.path.join(relative, n)).replace(os.sep, "/") for n in names]
    if not files:
        sys.exit(f"windows_zip.py: nothing staged in {stage}")
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w", compresslevel=9) as archive:
        archive.writestr(entry(top + "/", stamp, FOLDER_ATTRIBUTES), b"")
        for name in sorted(folders):
            archive.writestr(entry(f"{top}/{name}/", stamp, FOLDER_ATTRIBUTES), b"")
        for name in sorted(files):
            with open(os.path.join(stage, name), "rb") as f:
                data = f.read()
            if name.lower().endswith(TEXT_SUFFIXES):
                data = crlf(data)
            archive.writestr(entry(f"{top}/{name}", stamp, FILE_ATTRIBUTES), data)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
