#!/usr/bin/python3
"""Quality benchmark of Lumora's methods and settings beside the peers of the field.

Run by hand, not by the tests:

    /usr/bin/python3 bench/quality/quality.py [--corpus DIR] [--batch PATH] [--out DIR]

Inputs: the photos of the corpus (make-corpus.sh from the shared tools folder, default
/tmp/lumora-corpus) named in PHOTOS, and a smooth 16-bit colour gradient saved as 8 bits.
Each is enhanced by lumora-batch (PNG out, so that nothing is lost) with every setting of
SETTINGS, and by the peers: ImageMagick -equalize, libvips hist_equal and hist_local, and
OpenCV CLAHE on L*. Prints a Markdown table of the metrics, writes it to OUT/quality.md and a
contact sheet to OUT/contact-sheet.png (OUT defaults to build/quality).

Metrics, all on the brightest channel (Lumora's intensity) unless said otherwise:
  noise   flat-region noise growth: over the 8x8 blocks whose input deviation is under 3 and
          mean under 60, the median output deviation over the median input deviation
  lift    mean output intensity minus mean input intensity
  clip0   % of pixels whose three channels are all 0 in the output (and were not before)
  clip255 % of pixels with a channel at 255 in the output (and not before)
  colour  Hasler-Suesstrunk colourfulness, output over input
  gap     largest gap between used output levels (the gradient only)
  hue     mean hue shift in degrees over coloured pixels that no channel clipped
  sky     mean output intensity of the pixels whose input intensity is at most 20
  seam    mean step between neighbours across the 8x8 tile borders over the mean step at the
          other columns that are multiples of 8 (so that JPEG's own 8x8 blocks weigh alike on
          both), output over input: 1.00 = the enhancement adds no seam
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageOps

PHOTOS = [
    "m06_path_dark.jpg",
    "s04_hubble_dark.jpg",
    "m07_wood_bright_lowcontrast.jpg",
    "m04_eveningglow.jpg",
    "s03_rocket_adobergb.jpg",
    "m01_flower.png",
]
GRADIENT = "g01_gradient16.png"

# name -> lumora-batch arguments
SETTINGS = [
    ("auto", ["--method", "auto"]),
    ("lumora", ["--method", "lumora"]),
    ("lumora L1.5", ["--method", "lumora", "--contrast-limit", "1.5"]),
    ("lumora L2", ["--method", "lumora", "--contrast-limit", "2"]),
    ("lumora L2.5", ["--method", "lumora", "--contrast-limit", "2.5"]),
    ("lumora L3", ["--method", "lumora", "--contrast-limit", "3"]),
    ("lumora 50%", ["--method", "lumora", "--strength", "50"]),
    ("gamma", ["--method", "gamma"]),
    ("gamma 50%", ["--method", "gamma", "--strength", "50"]),
    ("mixed", ["--method", "mixed"]),
    ("mixed L2", ["--method", "mixed", "--contrast-limit", "2"]),
    ("local", ["--method", "local"]),
    ("local L3", ["--method", "local", "--contrast-limit", "3"]),
    ("local 4x4", ["--method", "local", "--tiles", "4x4"]),
    ("local 70%", ["--method", "local", "--strength", "70"]),
]
PEERS = ["IM -equalize", "vips hist_equal", "vips hist_local", "OpenCV CLAHE 2"]
# What the contact sheet shows, beside the input.
SHEET = ["auto", "lumora", "lumora L2", "mixed L2", "local", "IM -equalize", "vips hist_local",
         "OpenCV CLAHE 2"]


def load_rgb(path):
    with Image.open(path) as im:
        im = ImageOps.exif_transpose(im)
        return np.asarray(im.convert("RGB"), dtype=np.uint8)


def save_rgb(array, path):
    Image.fromarray(array, "RGB").save(path)


def make_gradient(path):
    # A smooth ramp computed in 16 bits over a dark span, then cut to 8 bits: the steps of the
    # 8-bit file are what an equalisation can tear apart.
    w, h = 1024, 256
    t = np.linspace(0.0, 1.0, w)[None, :].repeat(h, axis=0)
    grey16 = (t * 0.35 + 0.05) * 65535.0
    rgb16 = np.stack([grey16, grey16 * 0.8, grey16 * 0.55], axis=-1)
    rgb8 = np.clip(np.round(rgb16 / 257.0), 0, 255).astype(np.uint8)
    save_rgb(rgb8, path)


def run_peers(inp, outdir, base):
    outs = {}
    im = f"{outdir}/{base}.im.png"
    subprocess.run(["/usr/bin/convert", inp, "-equalize", im], check=True)
    outs["IM -equalize"] = im
    if shutil.which("vips"):
        he = f"{outdir}/{base}.vhe.png"
        subprocess.run(["vips", "hist_equal", inp, he], check=True, stderr=subprocess.DEVNULL)
        outs["vips hist_equal"] = he
        rgb = load_rgb(inp)
        h, w = rgb.shape[:2]
        hl = f"{outdir}/{base}.vhl.png"
        # One window an eighth of the picture, the limit of Lumora's recommendation.
        # From vips' own format: its PNG reader cannot serve the windows' random access.
        png = f"{outdir}/{base}.srgb.png"
        src = f"{outdir}/{base}.srgb.v"
        save_rgb(rgb, png)
        subprocess.run(["vips", "copy", png, src], check=True)
        subprocess.run(["vips", "hist_local", src, hl, str(max(w // 8, 3)), str(max(h // 8, 3)),
                        "--max-slope", "3"], check=True)
        outs["vips hist_local"] = hl
    try:
        import cv2
        bgr = cv2.cvtColor(load_rgb(inp), cv2.COLOR_RGB2BGR)
        lab = cv2.cvtColor(bgr, cv2.COLOR_BGR2LAB)
        clahe = cv2.createCLAHE(clipLimit=2.0, tileGridSize=(8, 8))
        lab[:, :, 0] = clahe.apply(lab[:, :, 0])
        out = cv2.cvtColor(cv2.cvtColor(lab, cv2.COLOR_LAB2BGR), cv2.COLOR_BGR2RGB)
        path = f"{outdir}/{base}.clahe.png"
        save_rgb(out, path)
        outs["OpenCV CLAHE 2"] = path
    except ImportError:
        pass
    return outs


def intensity(rgb):
    return rgb.max(axis=2).astype(np.float64)


def block_std(v, n=8):
    h, w = v.shape
    v = v[: h - h % n, : w - w % n]
    blocks = v.reshape(h // n, n, w // n, n).swapaxes(1, 2).reshape(h // n, w // n, n * n)
    return blocks.std(axis=2), blocks.mean(axis=2)


def colourfulness(rgb):
    r, g, b = (rgb[:, :, k].astype(np.float64) for k in range(3))
    rg = r - g
    yb = 0.5 * (r + g) - b
    return np.hypot(rg.std(), yb.std()) + 0.3 * np.hypot(rg.mean(), yb.mean())


def hue(rgb):
    x = rgb.astype(np.float64)
    r, g, b = x[:, :, 0], x[:, :, 1], x[:, :, 2]
    return np.degrees(np.arctan2(np.sqrt(3.0) * (g - b), 2.0 * r - g - b))


def metrics(inp, out, gradient):
    vi, vo = intensity(inp), intensity(out)
    m = {}
    si, mi = block_std(vi)
    so, _ = block_std(vo)
    flat = (si < 3) & (mi < 60)
    if flat.sum() >= 16 and np.median(si[flat]) > 0:
        m["noise"] = np.median(so[flat]) / np.median(si[flat])
    m["lift"] = vo.mean() - vi.mean()
    m["clip0"] = 100.0 * ((vo == 0) & (vi > 0)).mean()
    m["clip255"] = 100.0 * ((out.max(axis=2) == 255) & (inp.max(axis=2) < 255)).mean()
    ci = colourfulness(inp)
    if ci > 0:
        m["colour"] = colourfulness(out) / ci
    if gradient:
        used = np.unique(vo.astype(np.int64))
        m["gap"] = int(np.diff(used).max()) if used.size > 1 else 0
    span_i = inp.max(axis=2).astype(np.int64) - inp.min(axis=2)
    span_o = out.max(axis=2).astype(np.int64) - out.min(axis=2)
    coloured = (span_i > 12) & (span_o > 12) & (out.max(axis=2) < 255) & (vi > 10)
    if coloured.sum() > 100:
        d = np.abs(hue(out)[coloured] - hue(inp)[coloured])
        m["hue"] = np.minimum(d, 360.0 - d).mean()
    dark = vi <= 20
    if dark.mean() > 0.05:
        m["sky"] = vo[dark].mean()
    m["seam"] = seam(vi, vo)
    return m


def seam_ratio(v, tiles=8):
    step = np.abs(np.diff(v, axis=1))
    w = v.shape[1]
    borders = sorted({int(w * k / tiles) for k in range(1, tiles)})
    others = [x for x in range(8, w - 1, 8) if x not in borders]
    inside = step[:, [x - 1 for x in others]].mean()
    across = step[:, [x - 1 for x in borders]].mean()
    return across / inside if inside > 0 else None


def seam(vi, vo):
    before, after = seam_ratio(vi), seam_ratio(vo)
    return after / before if before and after is not None else None


def fmt(v, key):
    if v is None:
        return ""
    if key == "gap":
        return str(v)
    if key in ("lift", "sky", "hue"):
        return f"{v:.1f}"
    if key in ("clip0", "clip255"):
        return f"{v:.2f}"
    return f"{v:.2f}"


def contact_sheet(rows, path, thumb=220):
    labels = ["input"] + SHEET
    pad, title = 4, 14
    sheet = Image.new("RGB", (len(labels) * (thumb + pad) + pad,
                              len(rows) * (thumb + title + pad) + pad), "white")
    draw = ImageDraw.Draw(sheet)
    for r, (name, images) in enumerate(rows):
        for c, label in enumerate(labels):
            if label not in images:
                continue
            with Image.open(images[label]) as im:
                im = ImageOps.exif_transpose(im).convert("RGB")
                im.thumbnail((thumb, thumb))
                x = pad + c * (thumb + pad)
                y = pad + r * (thumb + title + pad)
                sheet.paste(im, (x, y + title))
                draw.text((x, y), f"{label}" if c else f"{name[:28]}", fill="black")
    sheet.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--corpus", default=os.environ.get("CORPUS", "/tmp/lumora-corpus"))
    ap.add_argument("--batch", default=os.path.join(repo, "build/bin/lumora-batch"))
    ap.add_argument("--out", default=os.path.join(repo, "build/quality"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    work = tempfile.mkdtemp(prefix="lumora-quality-")
    try:
        inputs = os.path.join(work, "in")
        os.makedirs(inputs)
        for photo in PHOTOS:
            src = os.path.join(args.corpus, photo)
            if not os.path.exists(src):
                sys.exit(f"quality: {src} is missing; build the corpus with make-corpus.sh")
            shutil.copy(src, inputs)
        make_gradient(os.path.join(inputs, GRADIENT))
        names = PHOTOS + [GRADIENT]

        results = {}  # (image, setting) -> path
        for setting, extra in SETTINGS:
            outdir = os.path.join(work, "out-" + setting.replace(" ", "_").replace("%", "pc"))
            subprocess.run([args.batch, "--from", inputs, "--to", outdir, "--format", "png",
                            "--quiet"] + extra, check=True)
            for name in names:
                results[(name, setting)] = os.path.join(outdir,
                                                        os.path.splitext(name)[0] + ".png")
        peers = os.path.join(work, "peers")
        os.makedirs(peers)
        for name in names:
            for label, path in run_peers(os.path.join(inputs, name), peers,
                                         os.path.splitext(name)[0]).items():
                results[(name, label)] = path

        keys = ["noise", "lift", "clip0", "clip255", "colour", "gap", "hue", "sky", "seam"]
        lines = []
        rows = []
        for name in names:
            inp = load_rgb(os.path.join(inputs, name))
            lines.append(f"\n**{name}** ({inp.shape[1]}x{inp.shape[0]}, mean intensity "
                         f"{intensity(inp).mean():.1f})\n")
            lines.append("| setting | " + " | ".join(keys) + " |")
            lines.append("|---" * (len(keys) + 1) + "|")
            images = {"input": os.path.join(inputs, name)}
            for setting in [s for s, _ in SETTINGS] + PEERS:
                path = results.get((name, setting))
                if path is None:
                    continue
                images[setting] = path
                m = metrics(inp, load_rgb(path), name == GRADIENT)
                lines.append(f"| {setting} | " +
                             " | ".join(fmt(m.get(k), k) for k in keys) + " |")
            rows.append((name, images))
        table = "\n".join(lines)
        print(table)
        with open(os.path.join(args.out, "quality.md"), "w") as f:
            f.write(table + "\n")
        contact_sheet(rows, os.path.join(args.out, "contact-sheet.png"))
        print(f"\nquality: table in {args.out}/quality.md, contact sheet in "
              f"{args.out}/contact-sheet.png", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
