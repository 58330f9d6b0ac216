/* Every installed header, for parsing as MSVC's C and C++ (clang with an MSVC target). */
#include "kq3/kq3.h"
#include "kq3/kq3_api.h"
#include "kq3/kq3_reader.h"
#include "kq3/kq3_writer_c.h"
#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "loadkq/version.h"
