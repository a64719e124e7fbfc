#!/usr/bin/env python3
"""decrypt_many from Python against the CLI's batch mode, over the same cipher texts.

Makes VALUES cipher texts of 100-character texts (default 1,000,000), then times, on one thread
and on every core: vantrel decrypt --lines over their base64 lines to a file, decrypt_many over
the cipher texts as str and over the cipher buffers as bytes, and encrypt_many. Prints a
Markdown table of values/s, each Python rate beside the CLI's with the same number of threads
(goal: at least half of it).

Usage (after cmake --build --preset native):
  PYTHONPATH=build/native/python /usr/bin/python3 bench/python_decrypt_many.py \
      [--values N] [--cli build/native/cli/vantrel]
"""
import argparse
import base64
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--values", type=int, default=1_000_000)
    parser.add_argument("--cli", default="build/native/cli/vantrel")
    args = parser.parse_args()
    cores = os.cpu_count()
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
            cli = timed(lambda: subprocess.run(
                [args.cli, "decrypt", "--lines", "--jobs", str(jobs), "--pass",
                 "env:VANTREL_BENCH_KEY", "--in", cipher_file, "--out", out], env=env, check=True))
            with open(out, encoding="utf-8") as f:
                assert f.read().splitlines() == plains, "the CLI opened something else"
            cli_rate = args.values / cli
            rows.append((f"`vantrel decrypt --lines --jobs {jobs}`, base64 lines to a file", jobs,
                         cli_rate, None))
            result = []
            seconds = timed(lambda: result.append(vantrel.decrypt_many(ciphers, KEY, jobs=jobs)))
            assert result[0] == plains, "decrypt_many opened something else"
            rows.append(("`decrypt_many` over `str` cipher texts", jobs, args.values / seconds,
                         args.values / seconds / cli_rate))
            result.clear()
            seconds = timed(lambda: result.append(vantrel.decrypt_many(buffers, KEY, jobs=jobs)))
            assert result[0] == plains, "decrypt_many opened something else"
            rows.append(("`decrypt_many` over `bytes` cipher buffers", jobs, args.values / seconds,
                         args.values / seconds / cli_rate))
            result.clear()
            seconds = timed(lambda: result.append(vantrel.encrypt_many(plains, KEY, jobs=jobs)))
            rows.append(("`encrypt_many` of the texts", jobs, args.values / seconds, None))
    print(f"{args.values:,} values of 100-character texts, {cores} cores\n")
    print("| what | threads | values/s | of the CLI's rate |\n|---|---|---|---|")
    for what, jobs, rate, ratio in rows:
        print(f"| {what} | {jobs} | {rate:,.0f} | {'' if ratio is None else f'{ratio:.2f}'} |")


if __name__ == "__main__":
    main()
