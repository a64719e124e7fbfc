#!/usr/bin/env python3
"""Turns the JSON of scripts/bench.sh into the tables of docs/performance.md, with the ratios."""
import json
import math
import statistics
import subprocess
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].split("/iterations:")[0]
        runs.setdefault(name, []).append(b)
    return data["context"], runs


def pick(runs, name, key, best=min):
    vals = [r[key] for r in runs[name]]
    return best(vals), statistics.median(vals)


def cycles(runs, name, ghz):
    """Cycles per byte of the best and the median rate at the run's median core clock: the clock
    measured beside a single repetition swings with the machine's load."""
    best, median = pick(runs, name, "MB/s", max)
    return ghz * 1e3 / best, ghz * 1e3 / median


def fmt(x, digits=1):
    return f"{x:,.{digits}f}"


def main():
    ctx, t = load(sys.argv[1])
    _, e = load(sys.argv[2])
    cpu = subprocess.run(["sh", "-c", "grep -m1 'model name' /proc/cpuinfo | cut -d: -f2"],
                         capture_output=True, text=True).stdout.strip()
    nproc = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    ghz = statistics.median(r["core_GHz"] for rs in t.values() for r in rs if "core_GHz" in r)
    print(f"Machine: `nproc` = {nproc}, CPU \"{cpu}\" (/proc/cpuinfo), core clock measured "
          f"during the run {ghz:.2f} GHz (median). Run on {ctx['date']}.\n")
    print("Each figure: best of 5 repetitions (3 for the many-values runs), median in brackets, "
          "on one core (taskset). Cycles per byte = time x the run's median core clock, measured "
          "by a chain of dependent additions beside each benchmark.\n")

    print("| block transform | ns/block | cycles/B |")
    print("|---|---|---|")
    for name, label in [("BM_EncryptBlock_Plain", "EncryptBlock, working table"),
                        ("BM_EncryptBlock_Fast", "EncryptBlock, folded key, unrolled"),
                        ("BM_DecryptBlock_Plain", "DecryptBlock, working table"),
                        ("BM_DecryptBlock_Fast", "DecryptBlock, folded key, unrolled"),
                        ("BM_DecryptBlock_FastLanes", "DecryptBlock, six blocks interleaved"),
                        ("BM_Block_Wide/Encrypt_Avx2/32", "EncryptMany, 32 blocks (AVX2 kernel)"),
                        ("BM_Block_Wide/Encrypt_Avx2/96", "EncryptMany, 96 blocks (AVX2, three groups)"),
                        ("BM_Block_Wide/Decrypt_Avx2/32", "DecryptMany, 32 blocks (AVX2 kernel)"),
                        ("BM_Block_Wide/Decrypt_Avx2/96", "DecryptMany, 96 blocks (AVX2, three groups)"),
                        ("BM_Block_Wide/Encrypt_Avx512/64", "EncryptMany, 64 blocks (AVX-512 kernel)"),
                        ("BM_Block_Wide/Encrypt_Avx512/128", "EncryptMany, 128 blocks (AVX-512, two groups)"),
                        ("BM_Block_Wide/Decrypt_Avx512/64", "DecryptMany, 64 blocks (AVX-512 kernel)"),
                        ("BM_Block_Wide/Decrypt_Avx512/128", "DecryptMany, 128 blocks (AVX-512, two groups)")]:
        b, m = pick(t, name, "ns/block")
        c, cm = cycles(t, name, ghz)
        print(f"| {label} | {b:.3g} ({m:.3g}) | {c:.1f} ({cm:.1f}) |")
    print()

    print("| CBC, 1 MiB, 10-byte key | MB/s | cycles/B |")
    print("|---|---|---|")
    cbc = {}
    for name, label in [("Encrypt_Plain", "encrypt, plain loop"), ("Encrypt_Fast", "encrypt, fast"),
                        ("Encrypt_CryptoPP", "encrypt, Crypto++ SKIPJACK"),
                        ("Decrypt_Plain", "decrypt, plain loop"),
                        ("Decrypt_Fast", "decrypt, fast (128 blocks a step with AVX-512, 32 with AVX2, else 6)"),
                        ("Decrypt_CryptoPP", "decrypt, Crypto++ SKIPJACK")]:
        mbs, mbm = pick(t, "BM_Cbc1MiB_" + name, "MB/s", max)
        c, cm = cycles(t, "BM_Cbc1MiB_" + name, ghz)
        cbc[name] = (mbs, mbm)
        print(f"| {label} | {fmt(mbs)} ({fmt(mbm)}) | {c:.1f} ({cm:.1f}) |")
    r = lambda a, b: f"{cbc[a][0] / cbc[b][0]:.2f} ({cbc[a][1] / cbc[b][1]:.2f})"
    print(f"\nRatios (best, median): fast/Crypto++ encrypt {r('Encrypt_Fast', 'Encrypt_CryptoPP')}, "
          f"decrypt {r('Decrypt_Fast', 'Decrypt_CryptoPP')}; fast/plain encrypt "
          f"{r('Encrypt_Fast', 'Encrypt_Plain')}, decrypt {r('Decrypt_Fast', 'Decrypt_Plain')}; "
          f"fast decrypt/fast encrypt {r('Decrypt_Fast', 'Encrypt_Fast')}.\n")

    print("| sealing, plain bytes | EncryptByte MB/s fast / plain | ratio | "
          "DecryptByte MB/s fast / plain | ratio |")
    print("|---|---|---|---|---|")
    for size, label in [(64, "64 B"), (4096, "4 KiB"), (1 << 20, "1 MiB")]:
        cells = []
        for op in ("EncryptByte", "DecryptByte"):
            f, _ = pick(t, f"BM_{op}_Fast/{size}", "MB/s", max)
            p, _ = pick(t, f"BM_{op}_Plain/{size}", "MB/s", max)
            cells += [f"{fmt(f)} / {fmt(p)}", f"{f / p:.2f}"]
        print(f"| {label} | " + " | ".join(cells) + " |")
    u, um = pick(t, "BM_SystemUniform", "real_time")
    print(f"\nSystem random source: {u:.1f} ns per draw ({um:.1f} median), bulk refills included.\n")

    _, many = load(sys.argv[3])
    print("| many 100-character values, one core | values | cycles/B | MB/s | values/s | "
          "ratio to the single-value path |")
    print("|---|---|---|---|---|---|")
    for kind, label, values in [("Kernel", "CBC decryption", "1,000,000 cipher buffers"),
                                ("Desencriptar", "opening cipher texts", "100,000 cipher texts")]:
        rows = {}
        paths = ("Many", "Portable", "Single") if kind == "Kernel" else ("Many", "Single")
        for path in paths:
            name = f"BM_Many100Char_{kind}/{path}"
            c, cm = cycles(many, name, ghz)
            mb, mbm = pick(many, name, "MB/s", max)
            rate = max(r.get("values/s", 0) for r in many[name])
            rows[path] = (c, cm, mb, mbm, rate)
        whats = {"Many": "multi-value" if kind == "Kernel" else "DesencriptarMany",
                 "Portable": "multi-value, portable path (six lanes)",
                 "Single": "single-value" if kind == "Kernel" else "Desencriptar, each"}
        for path in paths:
            what = whats[path]
            c, cm, mb, mbm, rate = rows[path]
            ratio = rows[path][2] / rows["Single"][2]
            print(f"| {label}: {what} | {values} | {c:.1f} ({cm:.1f}) | {fmt(mb)} ({fmt(mbm)}) | "
                  f"{fmt(rate, 0) if rate else ''} | {ratio:.2f} |")
    sealed = [r["values/s"] for r in many["BM_Many100Char_Encriptar/Many"]]
    each = [r["values/s"] for r in many["BM_Many100Char_Encriptar/Single"]]
    print(f"\nEncriptarMany, 100,000 texts of 100 characters: {fmt(max(sealed), 0)} values/s "
          f"({fmt(statistics.median(sealed), 0)} median); Encriptar on each: {fmt(max(each), 0)} "
          f"({fmt(statistics.median(each), 0)} median); ratio {max(sealed) / max(each):.2f}.\n")

    print("| Encriptar, characters | sealings per call | candidate search | straightforward "
          "loop, fast transform | straightforward loop, reference transform | ratio to the search |")
    print("|---|---|---|---|---|---|")
    cost = None
    for length in (256, 1024, 2048, 3072):
        s = e[f"BM_Encriptar_SameDraws_Search/{length}"][0]
        lf = e[f"BM_Encriptar_SameDraws_LoopFastTransform/{length}"][0]
        lp = e[f"BM_Encriptar_SameDraws_LoopPlain/{length}"][0]
        ms = lambda b: b["real_time"]  # already in milliseconds
        print(f"| {length:,} | {fmt(lp['sealings'], 0)} (search {fmt(s['sealings'], 0)}) | "
              f"{ms(s):.3g} ms | {ms(lf):.3g} ms | {ms(lp):.3g} ms | "
              f"{ms(lf) / ms(s):.0f}x / {ms(lp) / ms(s):.0f}x |")
    print("\nSame draws for every path (call i starts from seed i), so every path pays for the "
          "same attempts.\n")
    print("| Encriptar on the system source | ms per call | sealings per call |")
    print("|---|---|---|")
    for name in sorted(e):
        if name.startswith("BM_Encriptar_Fast/") or name.startswith("BM_Encriptar_Hopeless"):
            for b in e[name]:
                print(f"| {name} ({b['iterations']} calls) | {b['real_time']:,.1f} | "
                      f"{fmt(b['sealings'], 0)} |")
    # A hopeless call makes a fixed number of sealings, each dropped within its first few hundred
    # bytes as nearly all are near the limit, so it measures the cost of one most steadily.
    hopeless = e["BM_Encriptar_Hopeless/5000"][0]
    cost = hopeless["real_time"] / 1000 / hopeless["sealings"]
    # The mean time at L characters is (256/255)^T sealings at that cost each.
    longest = 0
    for length in range(2000, 5000):
        total = 8 * ((length + 19) // 8)
        if (256 / 255) ** total * cost <= 1.0:
            longest = length
    print(f"\nCost per sealing in the search (hopeless call): {cost * 1e6:.2f} us; the longest "
          f"text that Encriptar finishes in 1 s on average, (256/255)^T sealings at that cost: "
          f"{longest:,} characters.")


main()
