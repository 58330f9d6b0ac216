"""Fresh float64 arrays for the samples the library writes.

A load writes every byte of its array once, so for large arrays the time goes into the
kernel's faulting in of fresh pages. Asking for transparent huge pages (MADV_HUGEPAGE) lets
the kernel fault them in 2 MiB at a time, several times faster. Small arrays, and systems
without the advice, get numpy's own allocation.
"""

import mmap

import numpy as np
import numpy.typing as npt

# Below this the pages are few and numpy's allocator is as fast.
_HUGE_FROM = 4 << 20


def empty_float64(count: int) -> npt.NDArray[np.float64]:
    """An uninitialised, writable, C-contiguous float64 array of count values."""
    nbytes = count * 8
    advice = getattr(mmap, "MADV_HUGEPAGE", None)
    if nbytes < _HUGE_FROM or advice is None:
        return np.empty(count, dtype=np.float64)
    try:
        block = mmap.mmap(-1, nbytes, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
        block.madvise(advice)
    except (OSError, ValueError, AttributeError):
        return np.empty(count, dtype=np.float64)
    # The array keeps the mapping alive; it is unmapped when the last view goes.
    return np.frombuffer(block, dtype=np.float64, count=count)
