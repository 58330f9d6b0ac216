/* Prints the number of channels in the file named by argv[1], read with the reader calls,
 * after checking that kq3_describe reports the same count. */
#include <kq3/kq3.h>
#include <kq3/kq3_reader.h>
#include <stdio.h>

int main(int argc, char** argv) {
    static FileHeader header;
    static unsigned char scratch[KQ3_READER_SCRATCH_SIZE];
    kq3_file_info* info = NULL;
    kq3_defect defect;
    int described;
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.kq3\n", argv[0]);
        return 2;
    }
    if (kq3_describe(argv[1], &info, &defect) != KQ3_OK) {
        fprintf(stderr, "%s: %s\n", kq3_strerror(defect.code), defect.message);
        return 1;
    }
    described = info->channel_count;
    kq3_free_file_info(info);
    if (_rdheader(&header, argv[1], scratch) != 0) return 1;
    if (described != header.channel_count) return 1;
    printf("%d\n", (int)header.channel_count);
    return 0;
}
