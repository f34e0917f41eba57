#!/usr/bin/python3
"""ecc-corpus.py LIST: tracks every clip of a corpus (as trackbench --corpus reads it) with OpenCV's
ECC (a homography, the first frame's card region as the template, each frame started from the
frame before's answer, a 3-level pyramid) for a comparison with trackbench. A line per clip:
frames kept, mean (root mean square of the corners' errors, per frame), max corner error, the
first frame over 1 px, where ECC failed, fps; then a summary line of name=value pairs.
Needs python3-opencv and python3-numpy; runs outside the project's build."""
import os, sys, time
import numpy as np, cv2

def folders(lst):
    if os.path.isdir(lst):
        return sorted(os.path.join(lst, d) for d in os.listdir(lst) if os.path.exists(os.path.join(lst, d, "corners.csv")))
    base = os.path.dirname(os.path.abspath(lst))
    return [os.path.join(base, l.strip()) for l in open(lst) if l.strip() and not l.startswith("#")]

def truth(folder):
    rows = [l.strip().split(",") for l in open(os.path.join(folder, "corners.csv")).readlines()[1:] if l.strip()]
    return {int(r[0]): np.array([float(v) for v in r[1:9]]).reshape(4, 2) for r in rows}

def track(folder):
    t = truth(folder)
    n = max(t)
    frames = [cv2.imread(os.path.join(folder, f"card_{i:04d}.png"), cv2.IMREAD_GRAYSCALE).astype(np.float32) for i in range(1, n + 1)]
    ref = frames[0]
    mask = np.zeros(ref.shape, np.uint8)
    cv2.fillPoly(mask, [np.round(t[1] * 16).astype(np.int32)], 255, shift=4)
    levels = int(os.environ.get("ECC_LEVELS", "3"))
    tpl = [ref]; msk = [mask]
    for _ in range(levels - 1):
        tpl.append(cv2.pyrDown(tpl[-1])); msk.append(cv2.resize(msk[-1], (tpl[-1].shape[1], tpl[-1].shape[0]), interpolation=cv2.INTER_NEAREST))
    warp = np.eye(3, dtype=np.float32)
    prev = warp.copy()
    errs, mx, first_over, failed, kept = [], 0.0, 0, 0, 0
    start = time.perf_counter()
    crit = (cv2.TERM_CRITERIA_EPS | cv2.TERM_CRITERIA_COUNT, 100, 1e-6)
    for i in range(2, n + 1):
        img = [frames[i - 1]]
        for _ in range(levels - 1):
            img.append(cv2.pyrDown(img[-1]))
        guess = warp @ np.linalg.inv(prev) @ warp  # constant velocity
        w = guess.copy()
        try:
            for l in range(levels - 1, -1, -1):
                s = np.diag([2.0 ** -l, 2.0 ** -l, 1.0]).astype(np.float32)
                wl = (s @ w @ np.linalg.inv(s)).astype(np.float32)
                _, wl = cv2.findTransformECC(tpl[l], img[l], wl, cv2.MOTION_HOMOGRAPHY, crit, msk[l], int(os.environ.get("ECC_FILTER", "1")))
                w = np.linalg.inv(s) @ wl @ s
        except cv2.error:
            failed = i
            break
        prev, warp = warp, w
        p = np.c_[t[1], np.ones(4)] @ warp.T
        q = p[:, :2] / p[:, 2:]
        d = np.hypot(*(q - t[i]).T)
        errs.append(np.sqrt(np.mean(d ** 2)))
        if os.environ.get("ECC_DEBUG"): print(i, d.max())
        mx = max(mx, d.max())
        if d.max() > 1.0 and not first_over:
            first_over = i
        kept += 1
    secs = time.perf_counter() - start
    return n, kept, (np.mean(errs) if errs else float("nan")), mx, first_over, failed, (kept / secs if secs > 0 else 0)

def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    cv2.setNumThreads(2)
    print(f"{'clip':28s} frames     mean      max  over1   stop     fps")
    means, worst, steps, secs, over = [], 0.0, 0, 0.0, 0
    for f in folders(sys.argv[1]):
        n, kept, mean, mx, first, failed, fps = track(f)
        print(f"{os.path.basename(f):28s} {kept + 1:3d}/{n:<3d} {mean:8.4f} {mx:8.4f} {first or '-':>6} {failed or '-':>6} {fps:7.1f}", flush=True)
        if kept:
            means.append(mean); steps += kept; secs += kept / fps if fps else 0
        worst = max(worst, mx); over += 1 if first else 0
    print(f"clips={len(folders(sys.argv[1]))} over1px={over} mean={np.mean(means):.4f} max={worst:.4f} fps={steps / secs if secs else 0:.1f}")

main()
