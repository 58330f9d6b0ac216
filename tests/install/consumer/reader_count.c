/* Prints the number of channels in the file named by argv[1], read with the reader calls. */
#include <kq3/kq3_reader.h>
#include <stdio.h>

int main(int argc, char** argv) {
    static FileHeader header;
    static unsigned char scratch[KQ3_READER_SCRATCH_SIZE];
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.kq3\n", argv[0]);
        return 2;
    }
    if (_rdheader(&header, argv[1], scratch) != 0) return 1;
    printf("%d\n", (int)header.channel_count);
    return 0;
}
