# The radial distortion fitted by scipy's least_squares to the rows given:
# one line "x y dsx dsy" per star; prints xc yc e f c0 c1.
import sys

import numpy as np
from scipy.optimize import least_squares

rows = np.loadtxt(sys.argv[1], ndmin=2)
start = [float(v) for v in sys.argv[2:8]]
x, y, dsx, dsy = rows.T


def residuals(p):
    xc, yc, e, f, c0, c1 = p
    dx, dy = x - xc, y - yc
    r = np.sqrt(dx * dx + e * dy * dy + f * dx * dy)
    D = c0 * r + c1 * r * r
    d = np.hypot(dx, dy)
    return np.concatenate([D * dx / d - dsx, D * dy / d - dsy])


fit = least_squares(residuals, start, x_scale=[1, 1, 0.01, 0.01, 1e-4, 1e-7], xtol=1e-14, ftol=1e-14, gtol=1e-14)
print(" ".join("%.12g" % v for v in fit.x))
