"""A host written the ordinary way of cffi: the declarations of loadkq_ext.h, preprocessed
with the export markers emptied, handed to ffi.cdef; the constants it uses declared by hand,
since #define numbers do not survive preprocessing. Loads the example file and compares with
what the file holds. Exit 77 (skipped) where cffi or a C compiler is missing."""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import cffi
except ImportError:
    print("python3-cffi is not installed: the cffi host is not tried")
    sys.exit(77)

INCLUDE, LIBRARY, EXAMPLE = sys.argv[1:4]
compiler = shutil.which(os.environ.get("CC", "cc")) or shutil.which("gcc")
if compiler is None:
    print("no C compiler to preprocess the header: the cffi host is not tried")
    sys.exit(77)

# The recipe of docs/reliability.md: cffi knows int32_t and size_t itself, so the system's
# stddef.h and stdint.h (full of compiler extensions) are replaced by empty ones.
with tempfile.TemporaryDirectory() as empty:
    for name in ("stddef.h", "stdint.h"):
        open(os.path.join(empty, name), "w").close()
    header = subprocess.run(
        [compiler, "-E", "-P", "-nostdinc", "-I", empty, "-DLOADKQ_API=", "-DLOADKQ_CALL=",
         "-I", INCLUDE, "-"],
        input='#include "loadkq/loadkq_ext.h"\n', capture_output=True, text=True,
        check=True).stdout
ffi = cffi.FFI()
ffi.cdef(header)
lib = ffi.dlopen(LIBRARY)
KQ_OK, KQ_E_CANNOT_READ, KQ_WITH_TIME = 0, 3, 1

failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


expect(ffi.string(lib.kq_version()).decode().count(".") == 2, "kq_version")

# The handler is kept alive by this name for as long as it is installed.
boxes = []


@ffi.callback("void(int, const char *, const char *, void *)")
def handler(kind, title, text, context):
    boxes.append(ffi.string(text).decode())


lib.kq_set_message_handler(handler, ffi.NULL)
lib.kq_set_log_file(ffi.NULL)

path = EXAMPLE.encode()
info = ffi.new("kq_file_info *")
error = ffi.new("kq_error *")
expect(lib.kq_get_file_info(info, ffi.NULL, 0, ffi.NULL, 0, path, error) == KQ_OK,
       "kq_get_file_info: " + ffi.string(error.message).decode())
count = info.channel_count
load = ffi.new("kq_load *")
data = ffi.new("double[]", info.total_points + info.max_points)
points = ffi.new("int32_t[]", max(count, 1))
names = ffi.new("char[]", info.names_needed)
load.data, load.data_capacity = data, info.total_points + info.max_points
load.points, load.points_capacity = points, count
load.names, load.names_capacity = names, info.names_needed
expect(lib.kq_load_all(load, KQ_WITH_TIME, path, error) == KQ_OK,
       "kq_load_all: " + ffi.string(error.message).decode())
expect(load.channel_count == count + 1, "channel_count")
expect(sum(points[i] for i in range(count)) == info.total_points, "points")
expect(len(ffi.string(names).decode().split(",")) == count, "names")
# The time channel: value i is (i + 1 - trigger point) * dt.
time = [data[info.total_points + i] for i in range(info.max_points)]
expect(time == [(i + 1 - info.trigger_point) * load.dt for i in range(info.max_points)],
       "time channel")

# A failure goes to the program through kq_error, and to the handler only without one.
missing = b"/nonexistent/folder/missing.kq3"
expect(lib.kq_load_all(load, 0, missing, error) == KQ_E_CANNOT_READ, "missing file code")
expect(boxes == [], "no box with a kq_error")
lib.kq_load_all(load, 0, missing, ffi.NULL)
expect(len(boxes) == 1 and "missing.kq3" in boxes[0], "the box through the cffi callback")
lib.kq_set_message_handler(ffi.NULL, ffi.NULL)

if failures:
    print("cffi host: " + "; ".join(failures))
    sys.exit(1)
print(f"cffi host: {count} channels, {info.total_points} samples, as the file holds")
