"""The library's Gaussian smoothing and derivative kernels, applied to channels."""

import ctypes
import math

import numpy as np
import numpy.typing as npt

from . import _native
from ._errors import KqError

_c_double_p = ctypes.POINTER(ctypes.c_double)

# Kernel numbers of kq_get_kernel and kq_apply_kernel, by derivative order.
_KERNELS = {0: 0, 1: 1, 2: 2}
WIDTH = 2.0  # the Gaussian's width (sigma), in samples


def _kernel_number(order: int) -> int:
    if isinstance(order, bool) or order not in _KERNELS:
        raise ValueError(f"derivative order must be 0 (smoothing), 1 or 2, not {order!r}")
    return _KERNELS[order]


def kernel(order: int = 0) -> npt.NDArray[np.float64]:
    """The library's 13 taps for a Gaussian of width 2 samples: order 0 smooths (the taps sum
    to 1), 1 and 2 give the first and second derivative per sample. Tap j weighs the sample
    at offset j - 6 as in numpy.convolve(x, taps, "same")."""
    taps = np.empty(_native.KQ_KERNEL_TAPS)
    code = _native.loader().kq_get_kernel(_kernel_number(order), taps.ctypes.data_as(_c_double_p),
                                          taps.size)
    if code != _native.KQ_OK:
        raise KqError(f"kq_get_kernel: {_native.decode(_native.loader().kq_strerror(code))}")
    return taps


def _apply(number: int, values: npt.ArrayLike, dt: float) -> npt.NDArray[np.float64]:
    samples = np.ascontiguousarray(values, dtype=np.float64)
    if samples.ndim != 1:
        raise ValueError("samples must be one-dimensional")
    out = np.empty_like(samples)
    code = _native.loader().kq_apply_kernel(number, samples.ctypes.data_as(_c_double_p),
                                            out.ctypes.data_as(_c_double_p), samples.size, dt)
    if code != _native.KQ_OK:
        raise ValueError(f"kq_apply_kernel: {_native.decode(_native.loader().kq_strerror(code))}")
    return out


def smooth(values: npt.ArrayLike) -> npt.NDArray[np.float64]:
    """values smoothed by the library's Gaussian (width 2 samples, 13 taps), as a new array.
    Beyond each end the end sample is taken to repeat, so a constant stays constant up to
    the ends; a ramp comes through unchanged away from them."""
    return _apply(_KERNELS[0], values, 1.0)


def derivative(values: npt.ArrayLike, dt: float = 1.0, order: int = 1
               ) -> npt.NDArray[np.float64]:
    """The first (order 1) or second (order 2) derivative of values sampled every dt
    seconds, per second (per second squared), through the library's Gaussian derivative
    kernels, which smooth as they differentiate. dt must be finite and > 0; dt 1 gives
    values per sample. At the ends the end sample is taken to repeat: a ramp's slope falls
    to half at the end sample, as does a parabola's second derivative."""
    if order not in (1, 2) or isinstance(order, bool):
        raise ValueError(f"derivative order must be 1 or 2, not {order!r}")
    dt = float(dt)
    if not (math.isfinite(dt) and dt > 0):
        raise ValueError(f"dt must be finite and > 0, not {dt!r}")
    return _apply(_KERNELS[order], values, dt)


def check_choice(smoothing: bool, order: int) -> None:
    """Checks load()'s smooth and derivative arguments."""
    if order not in (0, 1, 2) or isinstance(order, bool):
        raise ValueError(f"derivative must be 0, 1 or 2, not {order!r}")
    if smoothing and order:
        raise ValueError("smooth and derivative exclude each other: the derivative kernels "
                         "smooth as they differentiate")


def filtered(name: str, values: npt.NDArray[np.float64], dt: float, smoothing: bool,
             order: int) -> npt.NDArray[np.float64]:
    """What load(smooth=..., derivative=...) makes of one channel."""
    if order:
        if not (math.isfinite(dt) and dt > 0):
            raise ValueError(f"channel {name!r} has dt {dt!r}: no derivative over time")
        return derivative(values, dt, order)
    if smoothing:
        return smooth(values)
    return values
