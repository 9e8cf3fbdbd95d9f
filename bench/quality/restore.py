#!/usr/bin/python3
"""Restoration benchmark: how close each method brings a spoilt photo back to its original.

Run by hand, not by the tests:

    /usr/bin/python3 bench/quality/restore.py [--corpus DIR] [--batch PATH] [--out DIR]
        [--pixels N] [--photos a.jpg,b.png] [--forms under1,haze] [--extra DIR...]

Every colour photo of the corpus (make-corpus.sh from the shared tools folder, default
/tmp/lumora-corpus) named in PHOTOS is made smaller (about --pixels pixels, 1 MP by default,
0 for full size), then spoilt in linear light as cameras fail (FORMS: under- and over-exposure,
haze, a dull shot; sensor shot and read noise at an analogue gain, seeded per photo and form),
and "none", the original itself. Each spoilt photo is handed alone to lumora-batch with every
setting of SETTINGS (PNG out) and to the peers (ImageMagick -auto-level, -normalize,
-auto-gamma, -equalize, libvips hist_equal, OpenCV CLAHE clip 2 8x8 on L*), and each result is
compared with the original:

  dE      mean CIEDE2000 (scikit-image deltaE_ciede2000 on rgb2lab); about 2.3 is just visible
  PSNR    of the RGB samples, in dB
  SSIM    of the luminance 0.2126 R + 0.7152 G + 0.0722 B

Beside them three rows that no method of Lumora's makes: "input" (the spoilt photo untouched),
and two limits fitted to the original, out of reach of any real method: "limit per-channel"
(each level of each channel mapped to the mean original value of its pixels, made monotone)
and "limit brightest" (for each level of the brightest channel the least-squares best scale of
all three channels, as Lumora applies a curve).

--extra adds folders of other photos (for example Debian's wallpaper packages) that are not
tuned on; --forms chooses the forms, among them strengths the defaults do not hold (under1.5,
over1, haze2 below). Prints Markdown tables and writes them to OUT/restore.md (OUT defaults to
build/quality).

Needs Debian's python3-numpy, python3-pil, python3-skimage, python3-scipy, python3-opencv,
imagemagick and libvips-tools.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zlib
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np
from PIL import Image, ImageOps

# The distinct colour photos of the corpus (its grey, palette-thumbnail, alpha and re-encoded
# copies of the same pictures left out).
PHOTOS = [
    "l01_kleiber.jpg",
    "m01_flower.png",
    "m04_eveningglow.jpg",
    "m06_path_dark.jpg",
    "m07_wood_bright_lowcontrast.jpg",
    "m08_ladybird_cmyk.jpg",
    "m09_fallenleaf_orient6.jpg",
    "s01_astronaut.png",
    "s03_rocket_adobergb.jpg",
    "s04_hubble_dark.jpg",
    "s06_chelsea.bmp",
    "s09_tulips_alpha.png",
]

# name -> (kind, parameter, analogue gain)
ALL_FORMS = {
    "none": ("none", 0.0, 1.0),
    "under1": ("under", 1.0, 2.0),
    "under1.5": ("under", 1.5, 2.0),
    "under2": ("under", 2.0, 3.0),
    "under3": ("under", 3.0, 4.0),
    "over0.7": ("over", 0.7, 1.0),
    "over1": ("over", 1.0, 1.0),
    "haze": ("haze", (0.6, 0.15), 1.0),
    "haze2": ("haze", (0.75, 0.08), 1.0),
    "dull": ("dull", 0.0, 2.0),
}
FORMS = ["under1", "under2", "under3", "over0.7", "haze", "dull", "none"]

# name -> lumora-batch arguments
SETTINGS = [
    ("auto", ["--method", "auto"]),
    ("lumora", ["--method", "lumora"]),
    ("lumora full", ["--method", "lumora", "--output-range", "full"]),
    ("lumora L2", ["--method", "lumora", "--contrast-limit", "2"]),
    ("lumora L2 full", ["--method", "lumora", "--contrast-limit", "2", "--output-range", "full"]),
    ("lumora 50%", ["--method", "lumora", "--strength", "50"]),
    ("gamma", ["--method", "gamma"]),
    ("gamma 50%", ["--method", "gamma", "--strength", "50"]),
    ("mixed", ["--method", "mixed"]),
    ("mixed L2", ["--method", "mixed", "--contrast-limit", "2"]),
    ("local", ["--method", "local"]),
    ("local 70%", ["--method", "local", "--strength", "70"]),
]
IM_PEERS = [("IM -auto-level", "-auto-level"), ("IM -normalize", "-normalize"),
            ("IM -auto-gamma", "-auto-gamma"), ("IM -equalize", "-equalize")]
PEERS = [p for p, _ in IM_PEERS] + ["vips hist_equal", "OpenCV CLAHE 2"]
LIMITS = ["limit per-channel", "limit brightest"]


def load_rgb(path):
    with Image.open(path) as im:
        im = ImageOps.exif_transpose(im)
        return np.asarray(im.convert("RGB"), dtype=np.uint8)


def save_rgb(array, path):
    Image.fromarray(array, "RGB").save(path, compress_level=1)


def shrink(rgb, pixels):
    h, w = rgb.shape[:2]
    if pixels <= 0 or h * w <= pixels:
        return rgb
    f = (pixels / (h * w)) ** 0.5
    im = Image.fromarray(rgb).resize((max(1, round(w * f)), max(1, round(h * f))),
                                     Image.LANCZOS)
    return np.asarray(im, dtype=np.uint8)


def to_linear(x):
    return np.where(x <= 0.04045, x / 12.92, ((x + 0.055) / 1.055) ** 2.4)


def to_srgb(y):
    y = np.clip(y, 0.0, 1.0)
    return np.where(y <= 0.0031308, y * 12.92, 1.055 * y ** (1 / 2.4) - 0.055)


def spoil(rgb, form, seed):
    kind, p, gain = ALL_FORMS[form]
    if kind == "none":
        return rgb
    x = to_linear(rgb.astype(np.float64) / 255.0)
    if kind == "under":
        y = x * 2.0 ** -p
    elif kind == "over":
        y = x * 2.0 ** p
    elif kind == "haze":
        y = p[0] * x + p[1]
    else:
        y = 0.5 * x * 0.5 + 0.02
    rng = np.random.default_rng(seed)
    y = y + rng.standard_normal(y.shape) * np.sqrt(np.maximum(y, 0.0) * 0.0008 * gain)
    y = y + rng.normal(0.0, 0.0015 * gain, y.shape)
    return np.clip(np.round(to_srgb(y) * 255.0), 0, 255).astype(np.uint8)


def monotone(values, weights):
    # Pool-adjacent-violators: the nearest non-decreasing sequence, weighted by pixel counts.
    blocks = []
    for v, w in zip(values, weights):
        blocks.append([v * w, w, 1])
        while len(blocks) > 1 and (blocks[-2][0] * blocks[-1][1] >
                                   blocks[-1][0] * blocks[-2][1]):
            s, w2, n = blocks.pop()
            blocks[-1][0] += s
            blocks[-1][1] += w2
            blocks[-1][2] += n
    out = []
    for s, w, n in blocks:
        out += [s / w if w > 0 else 0.0] * n
    return np.array(out)


def limit_per_channel(deg, orig):
    out = np.empty_like(deg)
    for c in range(3):
        d = deg[:, :, c].ravel()
        o = orig[:, :, c].ravel().astype(np.float64)
        count = np.bincount(d, minlength=256).astype(np.float64)
        total = np.bincount(d, weights=o, minlength=256)
        used = count > 0
        mean = np.where(used, total / np.maximum(count, 1), 0.0)
        lut = np.zeros(256)
        lut[used] = monotone(mean[used], count[used])
        # Unused levels take their nearest used neighbour below (none is ever read).
        lut = np.maximum.accumulate(np.where(used, lut, 0.0))
        out[:, :, c] = np.clip(np.round(lut[deg[:, :, c]]), 0, 255).astype(np.uint8)
    return out


def limit_brightest(deg, orig):
    m = deg.max(axis=2).ravel()
    d = deg.reshape(-1, 3).astype(np.float64)
    o = orig.reshape(-1, 3).astype(np.float64)
    num = np.bincount(m, weights=(d * o).sum(axis=1), minlength=256)
    den = np.bincount(m, weights=(d * d).sum(axis=1), minlength=256)
    scale = np.where(den > 0, num / np.maximum(den, 1e-12), 1.0)
    out = d * scale[m][:, None]
    return np.clip(np.round(out), 0, 255).astype(np.uint8).reshape(deg.shape)


def clahe(rgb):
    import cv2
    lab = cv2.cvtColor(cv2.cvtColor(rgb, cv2.COLOR_RGB2BGR), cv2.COLOR_BGR2LAB)
    lab[:, :, 0] = cv2.createCLAHE(clipLimit=2.0, tileGridSize=(8, 8)).apply(lab[:, :, 0])
    return cv2.cvtColor(cv2.cvtColor(lab, cv2.COLOR_LAB2BGR), cv2.COLOR_BGR2RGB)


def luminance(rgb):
    x = rgb.astype(np.float64)
    return 0.2126 * x[:, :, 0] + 0.7152 * x[:, :, 1] + 0.0722 * x[:, :, 2]


def measure(orig_path, out_path):
    from skimage.color import deltaE_ciede2000, rgb2lab
    from skimage.metrics import structural_similarity
    a, b = load_rgb(orig_path), load_rgb(out_path)
    if a.shape != b.shape:
        return None
    de = deltaE_ciede2000(rgb2lab(a), rgb2lab(b)).mean()
    mse = ((a.astype(np.float64) - b) ** 2).mean()
    psnr = 10 * np.log10(255.0 ** 2 / mse) if mse > 0 else 99.0
    ssim = structural_similarity(luminance(a), luminance(b), data_range=255.0)
    return de, psnr, ssim


def prepare(args):
    src, dst, pixels, forms = args
    rgb = shrink(load_rgb(src), pixels)
    base = os.path.splitext(os.path.basename(src))[0]
    names = {}
    os.makedirs(os.path.join(dst, "orig"), exist_ok=True)
    orig = os.path.join(dst, "orig", base + ".png")
    save_rgb(rgb, orig)
    for form in forms:
        seed = zlib.crc32(f"{base}/{form}".encode())
        path = os.path.join(dst, "in", f"{base}@{form}.png")
        save_rgb(spoil(rgb, form, seed), path)
        names[form] = path
    return base, orig, names


def made_in_process(args):
    label, inp, orig, out = args
    deg = load_rgb(inp)
    if label == "limit per-channel":
        save_rgb(limit_per_channel(deg, load_rgb(orig)), out)
    elif label == "limit brightest":
        save_rgb(limit_brightest(deg, load_rgb(orig)), out)
    else:
        save_rgb(clahe(deg), out)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--corpus", default=os.environ.get("CORPUS", "/tmp/lumora-corpus"))
    ap.add_argument("--batch", default=os.path.join(repo, "build/bin/lumora-batch"))
    ap.add_argument("--out", default=os.path.join(repo, "build/quality"))
    ap.add_argument("--pixels", type=int, default=1_000_000)
    ap.add_argument("--photos", default="")
    ap.add_argument("--forms", default=",".join(FORMS))
    ap.add_argument("--settings", default="", help="only these lumora-batch rows (comma list)")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--extra", nargs="*", default=[], help="folders of photos not tuned on")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep", default="", help="keep the images in this folder")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    forms = args.forms.split(",")
    sources = []
    if args.extra:
        for folder in args.extra:
            sources += sorted(os.path.join(folder, f) for f in os.listdir(folder)
                              if f.lower().endswith((".jpg", ".jpeg", ".png")))
    else:
        for photo in (args.photos.split(",") if args.photos else PHOTOS):
            src = os.path.join(args.corpus, photo)
            if not os.path.exists(src):
                sys.exit(f"restore: {src} is missing; build the corpus with make-corpus.sh")
            sources.append(src)
    settings = [s for s in SETTINGS if not args.settings or s[0] in args.settings.split(",")]

    work = args.keep or tempfile.mkdtemp(prefix="lumora-restore-")
    os.makedirs(os.path.join(work, "in"), exist_ok=True)
    try:
        with ProcessPoolExecutor(args.jobs) as pool:
            prepared = list(pool.map(prepare, [(s, work, args.pixels, forms) for s in sources]))
        origs = {base: orig for base, orig, _ in prepared}
        inputs = [(base, form, path) for base, _, names in prepared for form, path in
                  names.items()]

        results = {}  # (base, form, row) -> path
        for base, form, path in inputs:
            results[(base, form, "input")] = path
        for setting, extra in settings:
            outdir = os.path.join(work, "out-" + setting.replace(" ", "_").replace("%", "pc"))
            subprocess.run([args.batch, "--from", os.path.join(work, "in"), "--to", outdir,
                            "--format", "png", "--quiet", "--jobs", str(args.jobs)] + extra,
                           check=True)
            for base, form, path in inputs:
                results[(base, form, setting)] = os.path.join(outdir, os.path.basename(path))

        jobs_cmd, jobs_py = [], []
        peers_dir = os.path.join(work, "peers")
        os.makedirs(peers_dir, exist_ok=True)
        rows_py = LIMITS + ([] if args.no_peers else ["OpenCV CLAHE 2"])
        for base, form, path in inputs:
            stem = os.path.join(peers_dir, f"{base}@{form}")
            if not args.no_peers:
                for label, op in IM_PEERS:
                    out = f"{stem}.{op[1:]}.png"
                    jobs_cmd.append(["/usr/bin/convert", path, op, out])
                    results[(base, form, label)] = out
                if shutil.which("vips"):
                    out = f"{stem}.vhe.png"
                    jobs_cmd.append(["vips", "hist_equal", path, out])
                    results[(base, form, "vips hist_equal")] = out
            for label in rows_py:
                out = f"{stem}.{label.replace(' ', '_')}.png"
                jobs_py.append((label, path, origs[base], out))
                results[(base, form, label)] = out
        with ThreadPoolExecutor(args.jobs) as pool:
            list(pool.map(lambda c: subprocess.run(c, check=True, stderr=subprocess.DEVNULL),
                          jobs_cmd))
        with ProcessPoolExecutor(args.jobs) as pool:
            list(pool.map(made_in_process, jobs_py))

        rows = ["input"] + LIMITS + [s for s, _ in settings] + \
            ([] if args.no_peers else PEERS)
        keys = [(b, f, r) for (b, f, r) in results if r in rows]
        with ProcessPoolExecutor(args.jobs) as pool:
            scores = dict(zip(keys, pool.map(measure, [origs[b] for b, _, _ in keys],
                                             [results[k] for k in keys], chunksize=4)))

        spoilt = [f for f in forms if f != "none"]
        lines = [f"{len(sources)} photos, {args.pixels or 'full size'} pixels each; mean "
                 "CIEDE2000 per form (lower is better), the mean over the spoilt forms, "
                 "PSNR and SSIM of the luminance over them\n"]
        lines.append("| row | " + " | ".join(forms) + " | mean dE | PSNR | SSIM |")
        lines.append("|---" * (len(forms) + 4) + "|")
        bases = [b for b, _, _ in prepared]
        for row in rows:
            cells, de_all, psnr_all, ssim_all = [], [], [], []
            for form in forms:
                got = [scores.get((b, form, row)) for b in bases]
                got = [g for g in got if g is not None]
                if not got:
                    cells.append("")
                    continue
                cells.append(f"{np.mean([g[0] for g in got]):.2f}")
                if form != "none":
                    de_all += [g[0] for g in got]
                    psnr_all += [g[1] for g in got]
                    ssim_all += [g[2] for g in got]
            tail = [f"{np.mean(de_all):.2f}", f"{np.mean(psnr_all):.2f}",
                    f"{np.mean(ssim_all):.3f}"] if de_all else ["", "", ""]
            lines.append(f"| {row} | " + " | ".join(cells + tail) + " |")
        lines.append("\nper photo, mean CIEDE2000 over the spoilt forms:\n")
        show = [r for r in rows if r in ("input", "auto", "IM -auto-level", "limit brightest",
                                         "limit per-channel")]
        lines.append("| photo | " + " | ".join(show) + " |")
        lines.append("|---" * (len(show) + 1) + "|")
        for b in bases:
            cells = []
            for row in show:
                got = [scores.get((b, f, row)) for f in spoilt]
                got = [g[0] for g in got if g is not None]
                cells.append(f"{np.mean(got):.2f}" if got else "")
            lines.append(f"| {b} | " + " | ".join(cells) + " |")
        table = "\n".join(lines)
        print(table)
        with open(os.path.join(args.out, "restore.md"), "w") as f:
            f.write(table + "\n")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
