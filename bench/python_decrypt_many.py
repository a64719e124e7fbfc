#!/usr/bin/env python3
"""decrypt_many from Python against the CLI's batch mode, over the same cipher texts.

Makes VALUES cipher texts of 100-character texts (default 1,000,000), then times, on one thread
and on every core it may run on (taskset): vantrel decrypt --lines over their base64 lines to a
file, decrypt_many over the cipher texts as str and over the cipher buffers as bytes, and
encrypt_many, each the best of REPEAT runs (default 3). Prints a
Markdown table of values/s, each Python rate beside the CLI's with the same number of threads
(goal: at least half of it). With --library, also the C library's vantrel_decrypt_many over the
same buffers (called through ctypes; only the call is timed, its arguments made beforehand).

Usage (after cmake --build --preset native):
  PYTHONPATH=build/native/python /usr/bin/python3 bench/python_decrypt_many.py \
      [--values N] [--repeat N] [--cli build/native/cli/vantrel]
      [--library build/native/capi/libvantrel.so]
"""
import argparse
import base64
import ctypes
import os
import subprocess
import tempfile
import time

import vantrel

KEY = "clave de medida"


def texts(count):
    filler = "Año nuevo, café a €100 y más: " * 4
    return [(f"{i:010d} " + filler)[:100] for i in range(count)]


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def best(repeat, action, between=lambda: None):
    """The shortest of repeat timed runs of action, between() run between them, untimed."""
    seconds = []
    for run in range(repeat):
        if run:
            between()
        seconds.append(timed(action))
    return min(seconds)


class Outcome(ctypes.Structure):
    _fields_ = [("error", ctypes.c_int32), ("text", ctypes.c_char_p), ("text_len", ctypes.c_size_t)]


def library_decrypt_many(path):
    """A function (buffers, key, jobs, check) -> (seconds, plain texts, or None without check) over
    vantrel_decrypt_many."""
    lib = ctypes.CDLL(path)
    lib.vantrel_ctx_new.restype = ctypes.c_void_p
    lib.vantrel_ctx_new.argtypes = [ctypes.c_uint]
    lib.vantrel_ctx_free.argtypes = [ctypes.c_void_p]
    lib.vantrel_free.argtypes = [ctypes.c_void_p]
    lib.vantrel_decrypt_many.argtypes = [
        ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
        ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint,
        ctypes.POINTER(ctypes.POINTER(Outcome))]

    def run(buffers, key, jobs, check=True):
        n = len(buffers)
        pointers = (ctypes.c_char_p * n)(*buffers)
        lengths = (ctypes.c_size_t * n)(*map(len, buffers))
        key_bytes = key.encode("utf-8")
        ctx = lib.vantrel_ctx_new(1252)
        out = ctypes.POINTER(Outcome)()
        start = time.perf_counter()
        rc = lib.vantrel_decrypt_many(ctx, pointers, lengths, n, key_bytes, len(key_bytes), jobs,
                                      ctypes.byref(out))
        seconds = time.perf_counter() - start
        assert rc == 0, f"vantrel_decrypt_many returned {rc:#x}"
        texts = ([ctypes.string_at(out[i].text, out[i].text_len).decode() for i in range(n)]
                 if check else None)
        lib.vantrel_free(out)
        lib.vantrel_ctx_free(ctx)
        return seconds, texts

    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--values", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3, help="runs of each, the best counted")
    parser.add_argument("--cli", default="build/native/cli/vantrel")
    parser.add_argument("--library", help="libvantrel.so, to time vantrel_decrypt_many as well")
    args = parser.parse_args()
    library = library_decrypt_many(args.library) if args.library else None
    # The cores this process may run on (taskset), as jobs=None and --jobs take them.
    cores = len(os.sched_getaffinity(0))
    plains = texts(args.values)
    env = dict(os.environ, VANTREL_BENCH_KEY=KEY)
    rows = []
    with tempfile.TemporaryDirectory() as work:
        plain_file, cipher_file = os.path.join(work, "plain.txt"), os.path.join(work, "ciphers.b64")
        with open(plain_file, "w", encoding="utf-8") as f:
            f.write("\n".join(plains) + "\n")
        subprocess.run([args.cli, "encrypt", "--lines", "--pass", "env:VANTREL_BENCH_KEY",
                        "--in", plain_file, "--out", cipher_file], env=env, check=True)
        with open(cipher_file, encoding="ascii") as f:
            buffers = [base64.b64decode(line) for line in f]
        ciphers = vantrel.encrypt_many(plains, KEY)
        for jobs in (1, cores):
            out = os.path.join(work, "opened.txt")
            cli = best(args.repeat, lambda: subprocess.run(
                [args.cli, "decrypt", "--lines", "--jobs", str(jobs), "--pass",
                 "env:VANTREL_BENCH_KEY", "--in", cipher_file, "--out", out], env=env, check=True))
            with open(out, encoding="utf-8") as f:
                assert f.read().splitlines() == plains, "the CLI opened something else"
            cli_rate = args.values / cli
            rows.append((f"`vantrel decrypt --lines --jobs {jobs}`, base64 lines to a file", jobs,
                         cli_rate, None))
            forms = (("`str` cipher texts", ciphers), ("`bytes` cipher buffers", buffers))
            for what, given in forms:
                result = []
                # Each run's result is let go before the next, outside the time.
                seconds = best(args.repeat, lambda: result.append(
                    vantrel.decrypt_many(given, KEY, jobs=jobs)), lambda: result.clear())
                assert result[0] == plains, "decrypt_many opened something else"
                rows.append((f"`decrypt_many` over {what}", jobs, args.values / seconds,
                             args.values / seconds / cli_rate))
                result.clear()
            if library:
                runs = [library(buffers, KEY, jobs, check=k == 0) for k in range(args.repeat)]
                seconds = min(r[0] for r in runs)
                assert runs[0][1] == plains, "vantrel_decrypt_many opened something else"
                rows.append(("C `vantrel_decrypt_many` over the cipher buffers", jobs,
                             args.values / seconds, args.values / seconds / cli_rate))
            seconds = best(args.repeat, lambda: vantrel.encrypt_many(plains, KEY, jobs=jobs))
            rows.append(("`encrypt_many` of the texts", jobs, args.values / seconds, None))
    print(f"{args.values:,} values of 100-character texts, {cores} cores, best of {args.repeat}\n")
    print("| what | threads | values/s | of the CLI's rate |\n|---|---|---|---|")
    for what, jobs, rate, ratio in rows:
        print(f"| {what} | {jobs} | {rate:,.0f} | {'' if ratio is None else f'{ratio:.2f}'} |")


if __name__ == "__main__":
    main()
