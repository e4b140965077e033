"""The game's icons: the creature's head with its open mouth, drawn at a
high resolution and reduced to each size of the desktop's icon theme.

Usage: python3 icons.py ICONDIR GAMEDIR
Writes ICONDIR/hicolor/NxN/apps/gazumo.png for every size, and GAMEDIR/icon.png
(64 x 64) into the game's GAZUMO folder, where the window takes its icon from.
"""
import pathlib
import sys

import numpy as np
from PIL import Image

import sprites
from canvas import Canvas

SIZES = (16, 24, 32, 48, 64, 128, 256)
WINDOW_ICON = 64
# The square the icon shows, in cell pixels: the head with a margin, a little of the body.
CROP = (-3, -8, 93, 88)
SCALE = 16


def master():
    """The cropped creature as an RGBA picture of SCALE x its cell pixels."""
    c = Canvas(sprites.CELL_W, sprites.CELL_H, scale=SCALE)
    sprites._body(c, 0.0)
    sprites._head(c)
    sprites._open_mouth(c, drool=True)
    x0, y0, x1, y1 = CROP
    return c.img.crop((x0 * SCALE, y0 * SCALE, x1 * SCALE, y1 * SCALE))


def reduce(img, size):
    """Area-averaged reduction in premultiplied alpha, so edges keep no dark fringe."""
    a = np.asarray(img, np.float64) / 255.0
    prem = np.concatenate([a[..., :3] * a[..., 3:4], a[..., 3:4]], axis=2)
    h, w = prem.shape[:2]
    out = np.zeros((size, size, 4))
    ys = np.linspace(0, h, size + 1).astype(int)
    xs = np.linspace(0, w, size + 1).astype(int)
    for j in range(size):
        band = prem[ys[j]:ys[j + 1]]
        for i in range(size):
            out[j, i] = band[:, xs[i]:xs[i + 1]].mean(axis=(0, 1))
    alpha = out[..., 3:4]
    rgb = np.where(alpha > 0, out[..., :3] / np.maximum(alpha, 1e-9), 0.0)
    pixels = np.concatenate([rgb, alpha], axis=2)
    return Image.fromarray(np.clip(np.rint(pixels * 255.0), 0, 255).astype(np.uint8), "RGBA")


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    out, game = pathlib.Path(argv[0]), pathlib.Path(argv[1])
    big = master()
    for size in SIZES:
        folder = out / "hicolor" / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        reduce(big, size).save(folder / "gazumo.png", "PNG", optimize=True)
        print(f"  hicolor/{size}x{size}/apps/gazumo.png")
    game.mkdir(parents=True, exist_ok=True)
    reduce(big, WINDOW_ICON).save(game / "icon.png", "PNG", optimize=True)
    print("  icon.png")


if __name__ == "__main__":
    main(sys.argv[1:])
