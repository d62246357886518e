#!/usr/bin/python3
# Independent re-computations of frame-analysis results with numpy.
#   median IN OUT ROWS COLS N B      IN: physical values; OUT: levelled frame
#   resample IN OUT ROWS COLS FILL a b c d e f   IN/OUT: stored values
#   lstsq IN OUT M N     IN: M rows of N coefficients and the right-hand side; OUT: N unknowns
import sys
import numpy as np


def median(args):
    src, dst, rows, cols, n, b = args[0], args[1], int(args[2]), int(args[3]), int(args[4]), float(args[5])
    img = np.fromfile(src, dtype='<f8').reshape(rows, cols)
    out = np.full((rows, cols), b)
    k = 2 * n - 1
    if k * k > 3 and rows >= k and cols >= k:
        win = np.lib.stride_tricks.sliding_window_view(img, (k, k)).reshape(rows - k + 1, cols - k + 1, k * k)
        # element count/2 of the descending order
        med = -np.sort(-win, axis=2)[:, :, (k * k) // 2]
        lo, hi_r, hi_c = n - 1, rows - n - 1, cols - n - 1
        if hi_r >= lo and hi_c >= lo:
            out[lo:hi_r + 1, lo:hi_c + 1] = img[lo:hi_r + 1, lo:hi_c + 1] - med[0:hi_r - lo + 1, 0:hi_c - lo + 1] + b
    out.astype('<f8').tofile(dst)


def resample(args):
    src, dst, rows, cols, fill = args[0], args[1], int(args[2]), int(args[3]), float(args[4])
    a, b, c, d, e, f = (float(x) for x in args[5:11])
    img = np.fromfile(src, dtype='<f8').reshape(rows, cols)
    i, j = np.mgrid[0:rows, 0:cols].astype(np.float64)
    sc = np.trunc(c + a * j + b * i)
    sr = np.trunc(f + d * j + e * i)
    inside = (sc > 0) & (sc < cols) & (sr > 0) & (sr < rows)
    out = np.full((rows, cols), fill)
    out[inside] = img[sr[inside].astype(int), sc[inside].astype(int)]
    out.astype('<f8').tofile(dst)


def lstsq(args):
    src, dst, m, n = args[0], args[1], int(args[2]), int(args[3])
    rows = np.fromfile(src, dtype='<f8').reshape(m, n + 1)
    solution = np.linalg.lstsq(rows[:, :n], rows[:, n], rcond=None)[0]
    solution.astype('<f8').tofile(dst)


{'median': median, 'resample': resample, 'lstsq': lstsq}[sys.argv[1]](sys.argv[2:])
