#!/usr/bin/env bash
# Oracle tables of the profile fit, made once:
#   profile/scipy-fits.txt  synthetic stars rendered from the fit's model
#                           (both forms, 1 to 4 stars) with seeded Gaussian
#                           noise, fitted by scipy's least_squares with the
#                           same model and a finite-difference Jacobian;
#   profile/moffat.txt      astropy's Moffat2D: model values on a grid, and
#                           round stars with noise fitted by astropy's
#                           Levenberg-Marquardt fitter (Moffat2D + Const2D).
# Layout: blocks of "key values..." lines, pixels as "X Y V" lines after
# "pixels N", each block ended by "end".
set -euo pipefail
out=${1:?}/profile
mkdir -p "$out"
[ -s "$out/scipy-fits.txt" ] && [ -s "$out/moffat.txt" ] && exit 0
"${PYTHON:-/usr/bin/python3}" - "$out" <<'PY'
import math, os, sys
import numpy as np
from scipy.optimize import least_squares
from astropy.modeling import models, fitting

out = sys.argv[1]

def model(p, n, X, Y, power, s=1.0):
    a, e, A = p[0:n], p[n:2 * n], p[2 * n:3 * n]
    bg, k, x0, y0 = p[3 * n:3 * n + 4]
    rho, theta = p[3 * n + 4:4 * n + 3], p[4 * n + 3:5 * n + 2]
    b = p[5 * n + 2]
    total = np.full_like(X, bg, dtype=float)
    for i in range(n):
        dx, dy = X - x0, Y - y0
        if i > 0:
            dx = dx - rho[i - 1] * math.sin(theta[i - 1])
            dy = dy - rho[i - 1] * math.cos(theta[i - 1]) * s
        r2 = dx * dx + e[i] ** 2 * dy * dy + k * dx * dy
        if power:
            total += A[i] ** 2 * (a[i] ** 2 * r2 + 1.0) ** (-b)
        else:
            total += A[i] ** 2 / (a[i] ** 2 * r2 ** b + 1.0)
    return total

def disc(cx, cy, radius):
    xs, ys = [], []
    for i in range(int(cx - radius) - 1, int(cx + radius) + 2):
        for k in range(int(cy - radius) - 1, int(cy + radius) + 2):
            if (i - cx) ** 2 + (k - cy) ** 2 <= radius * radius:
                xs.append(float(i)); ys.append(float(k))
    return np.array(xs), np.array(ys)

def fmt(values):
    return " ".join(repr(float(v)) for v in values)

# name, power form, variable exponent, starting exponent, noise sigma, seed,
# region radius, a[], e[], A[], bg, k, x0, y0, rho[1:], theta[1:], b
cases = [
    ("power-1-fixed", True, False, 2.5, 6.0, 11, 13, [0.30], [1.08], [95.0], 1000.0, 0.04, 30.37, 29.62, [], [], 2.5),
    ("power-1-variable", True, True, 1.8, 6.0, 12, 13, [0.32], [0.93], [90.0], 800.0, -0.05, 30.71, 30.24, [], [], 2.2),
    ("rational-1-fixed", False, False, 1.6, 5.0, 13, 12, [0.12], [1.06], [85.0], 500.0, 0.03, 29.58, 30.43, [], [], 1.6),
    # Starts on a whole pixel with b = 0.8: the centre pixel has r2 = 0 on
    # the first pass, where the rational form needs its limits.
    ("rational-1-variable-below-1", False, True, 0.8, 4.0, 14, 12, [0.45], [1.04], [80.0], 300.0, 0.02, 30.29, 29.81, [], [], 0.9),
    ("power-2-fixed", True, False, 2.0, 5.0, 15, 15, [0.35, 0.38], [1.02, 0.97], [95.0, 60.0], 400.0, 0.03, 27.43, 28.36,
     [7.2], [2.0], 2.0),
    ("rational-4-variable", False, True, 1.6, 4.0, 16, 17, [0.15, 0.16, 0.14, 0.17], [1.03, 0.98, 1.01, 1.05],
     [90.0, 60.0, 50.0, 45.0], 350.0, -0.02, 30.34, 30.62, [8.1, 9.3, 7.6], [0.6, 2.6, 4.4], 1.7),
]

with open(out + "/scipy-fits.txt.tmp", "w") as f:
    for (name, power, variable, start_b, sigma, seed, radius, a, e, A, bg, k, x0, y0, rho, theta, b) in cases:
        n = len(a)
        truth = np.array(a + e + A + [bg, k, x0, y0] + rho + theta + [b], dtype=float)
        X, Y = disc(x0, y0, radius)
        rng = np.random.default_rng(seed)
        V = model(truth, n, X, Y, power) + rng.normal(0.0, sigma, X.size)
        free = np.ones(truth.size, dtype=bool)
        free[-1] = variable
        def residuals(q):
            p = truth.copy(); p[free] = q
            return model(p, n, X, Y, power) - V
        fit = least_squares(residuals, truth[free], jac="3-point", method="trf", x_scale="jac",
                            ftol=1e-15, xtol=1e-15, gtol=1e-15, max_nfev=20000)
        best = truth.copy(); best[free] = fit.x
        sx = [x0] + [x0 + rho[i] * math.sin(theta[i]) for i in range(n - 1)]
        sy = [y0] + [y0 + rho[i] * math.cos(theta[i]) for i in range(n - 1)]
        f.write("case %s\n" % name)
        f.write("setup %d %d %d %r\n" % (1 if power else 0, n, 1 if variable else 0, start_b))
        f.write("start %s\n" % fmt([math.floor(v) for v in sx]))
        f.write("start %s\n" % fmt([math.floor(v) for v in sy]))
        f.write("truth %s\n" % fmt(truth))
        f.write("scipy %s\n" % fmt(best))
        f.write("cost %r\n" % float(2.0 * fit.cost))
        f.write("pixels %d\n" % X.size)
        for xv, yv, vv in zip(X, Y, V):
            f.write("%s\n" % fmt((xv, yv, vv)))
        f.write("end\n")

with open(out + "/moffat.txt.tmp", "w") as f:
    # Model values: amplitude, x_0, y_0, gamma, alpha on a grid.
    for amp, mx, my, gamma, alpha in [(1000.0, 10.3, 9.7, 3.0, 2.5), (52.5, 4.9, 6.2, 1.7, 1.1),
                                       (7.0e4, 12.0, 12.0, 6.5, 4.75)]:
        xs, ys = np.meshgrid(np.arange(0.0, 20.0), np.arange(0.0, 20.0))
        xs, ys = xs.ravel(), ys.ravel()
        vs = models.Moffat2D.evaluate(xs, ys, amp, mx, my, gamma, alpha)
        f.write("eval %s\n" % fmt((amp, mx, my, gamma, alpha)))
        f.write("pixels %d\n" % xs.size)
        for xv, yv, vv in zip(xs, ys, vs):
            f.write("%s\n" % fmt((xv, yv, vv)))
        f.write("end\n")
    # Round stars with noise, fitted with Moffat2D + Const2D.
    for seed, (amp, mx, my, gamma, alpha, level, sigma, radius) in enumerate(
            [(9000.0, 25.37, 24.71, 3.2, 2.4, 600.0, 6.0, 12), (4000.0, 24.62, 25.28, 2.1, 1.6, 150.0, 4.0, 11)]):
        X, Y = disc(mx, my, radius)
        rng = np.random.default_rng(100 + seed)
        V = models.Moffat2D.evaluate(X, Y, amp, mx, my, gamma, alpha) + level + rng.normal(0.0, sigma, X.size)
        start = models.Moffat2D(amp * 0.9, mx + 0.2, my - 0.2, gamma * 1.1, alpha * 0.9) + models.Const2D(level + 5)
        fitter = fitting.LevMarLSQFitter()
        fit = fitter(start, X, Y, V, maxiter=2000, acc=1e-14)
        f.write("fit %s\n" % fmt((amp, mx, my, gamma, alpha, level)))
        f.write("astropy %s\n" % fmt((fit.amplitude_0.value, fit.x_0_0.value, fit.y_0_0.value,
                                       fit.gamma_0.value, fit.alpha_0.value, fit.amplitude_1.value)))
        f.write("pixels %d\n" % X.size)
        for xv, yv, vv in zip(X, Y, V):
            f.write("%s\n" % fmt((xv, yv, vv)))
        f.write("end\n")

os.replace(out + "/scipy-fits.txt.tmp", out + "/scipy-fits.txt")
os.replace(out + "/moffat.txt.tmp", out + "/moffat.txt")
PY
