/* The file handle from a plain C99 host: kq3/kq3.h compiles as C, and a C caller opens the
 * example file by path, from memory and through its own read-at callback, and reads the same
 * values from all three. Exit status 0 when everything agrees. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kq3/kq3.h"

/* Loads the whole file named by argv[1] into one buffer, then opens three handles: files[0] on the
   path, files[1] on the buffer and files[2] on read_memory, which serves the same buffer through
   this struct. Each channel is read in full through all three and the results are compared. The
   callback reads the buffer through the struct, so both must stay valid while files[2] is open;
   main closes the handles before it frees the bytes. */
struct memory {
    const unsigned char* bytes;
    uint64_t size;
};

static int64_t KQ3_CALL read_memory(void* context, uint64_t offset, void* buffer, size_t size) {
    const struct memory* memory = (const struct memory*)context;
    uint64_t n;
    /* Returning 0 at or past the end also keeps the unsigned subtraction below from wrapping. */
    if (offset >= memory->size) return 0;
    n = memory->size - offset;
    if (n > size) n = size;
    /* A request for 250 bytes gets at most 100, so the library has to put a longer range together
       from several calls. */
    if (n > 100) n = 100; /* a few bytes a call */
    memcpy(buffer, memory->bytes + offset, (size_t)n);
    return (int64_t)n;
}

/* Returns 1, so a caller can report and set the exit status in one statement. */
static int fail(const char* what, const kq3_defect* defect) {
    fprintf(stderr, "%s: %s (%s)\n", what, defect != NULL ? defect->message : "",
            kq3_strerror(defect != NULL ? defect->code : KQ3_ERR_INTERNAL));
    return 1;
}

int main(int argc, char** argv) {
    FILE* in;
    unsigned char* bytes;
    long size;
    kq3_file* files[3] = {NULL, NULL, NULL};
    struct memory memory;
    kq3_defect defect;
    const kq3_file_info* info;
    double* values[3];
    int32_t c;
    int i, status = 0;
    /* Status 2 means the test could not be set up; 1 means a library call failed or gave a wrong
       result. */
    if (argc != 2) return 2;
    in = fopen(argv[1], "rb");
    if (in == NULL || fseek(in, 0, SEEK_END) != 0 || (size = ftell(in)) < 0) return 2;
    rewind(in);
    bytes = (unsigned char*)malloc((size_t)size);
    if (bytes == NULL || fread(bytes, 1, (size_t)size, in) != (size_t)size) return 2;
    fclose(in);
    memory.bytes = bytes;
    memory.size = (uint64_t)size;

    if (kq3_open(argv[1], 0, &files[0], &defect) != KQ3_OK) return fail("kq3_open", &defect);
    if (kq3_open_memory(bytes, (size_t)size, 0, &files[1], &defect) != KQ3_OK) {
        return fail("kq3_open_memory", &defect);
    }
    if (kq3_open_source(read_memory, &memory, memory.size, KQ3_OPEN_VERIFY_DATA, &files[2],
                        &defect) != KQ3_OK) {
        return fail("kq3_open_source", &defect);
    }
    info = kq3_file_description(files[0]);
    for (c = 0; c < info->channel_count && status == 0; ++c) {
        const int64_t points = info->channels[c].points;
        for (i = 0; i < 3; ++i) {
            /* The extra element keeps the size above zero for a channel without points, where
               malloc(0) may return NULL and look like a failure. */
            values[i] = (double*)malloc(sizeof(double) * (size_t)(points + 1));
            if (values[i] == NULL) return 2;
            if (kq3_read_values(files[i], c, 0, points, values[i], &defect) != KQ3_OK) {
                status = fail("kq3_read_values", &defect);
            }
        }
        /* Compares bit patterns: identical NaNs pass, and 0.0 differs from -0.0. */
        if (status == 0 && (memcmp(values[0], values[1], sizeof(double) * (size_t)points) != 0 ||
                            memcmp(values[0], values[2], sizeof(double) * (size_t)points) != 0)) {
            fprintf(stderr, "channel %d: the sources disagree\n", (int)c);
            status = 1;
        }
        /* One past the end is refused and names the range. */
        if (status == 0 &&
            kq3_read_values(files[1], c, points, 1, values[1], &defect) != KQ3_ERR_ARGUMENT) {
            fprintf(stderr, "channel %d: a range past the end was not refused\n", (int)c);
            status = 1;
        }
        /* The loop above goes on after a failed read, so all three buffers are allocated here. */
        for (i = 0; i < 3; ++i) free(values[i]);
    }
    if (status == 0)
        printf("%d channels read alike from path, memory and callback\n", (int)info->channel_count);
    for (i = 0; i < 3; ++i) kq3_close(files[i]);
    free(bytes);
    return status;
}
