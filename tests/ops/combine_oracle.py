#!/usr/bin/python3
"""numpy versions of the frame combinations, for the ops tests.

combine MODE STACK N R C DTYPE BZERO BSCALE LOW HIGH OUT
    MODE median or mean over STACK (N x R x C doubles, physical values);
    the result stored as the current frame would store it (value range
    LOW..HIGH in stored units, DTYPE int16 or float32), written back as
    physical doubles.
groupflat STACK M R C FRACTION DTYPE BZERO BSCALE LOW HIGH OUT
    the lowest n = max(1, min(M, trunc(FRACTION*M + 0.5))) of each pixel's
    M values (float32), averaged, then stored as above.
"""
import sys

import numpy as np


def store(values, dtype, bzero, bscale, low, high):
    stored = (values - bzero) / bscale
    stored = np.maximum(np.minimum(stored, high), low)
    if dtype == "int16":
        stored = np.trunc(stored).astype(np.int16).astype(np.float64)
    else:
        stored = stored.astype(np.float32).astype(np.float64)
    return bzero + bscale * stored


def main(argv):
    mode = argv[1]
    if mode == "combine":
        kind, path, n, r, c = argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6])
        dtype, bzero, bscale, low, high, out = argv[7], *map(float, argv[8:12]), argv[12]
        stack = np.fromfile(path, dtype=np.float64).reshape(n, r, c)
        if kind == "median":
            value = np.sort(stack, 0)[n - 1 - n // 2]
        else:
            value = np.zeros((r, c))
            for k in range(n):
                value = value + stack[k]
            value = value / n
    else:
        path, m, r, c, fraction = argv[2], int(argv[3]), int(argv[4]), int(argv[5]), float(argv[6])
        dtype, bzero, bscale, low, high, out = argv[7], *map(float, argv[8:12]), argv[12]
        stack = np.sort(np.fromfile(path, dtype=np.float64).reshape(m, r, c).astype(np.float32), 0)
        n = max(1, min(m, int(fraction * m + 0.5)))
        value = np.zeros((r, c))
        for k in range(n):
            value = value + stack[k].astype(np.float64)
        value = value / n
    store(value, dtype, bzero, bscale, low, high).astype(np.float64).tofile(out)


if __name__ == "__main__":
    main(sys.argv)
