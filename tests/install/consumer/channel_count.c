/* Prints the number of channels in the file named by argv[1], and the library's version on a
 * second line. */
#include <loadkq/loadkq.h>
#include <loadkq/loadkq_ext.h>
#include <stdio.h>

static int32_t points[32768];

int main(int argc, char** argv) {
    FileInfo info = {0};
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.kq3\n", argv[0]);
        return 2;
    }
    info.points = points;
    if (!get_kq_info(&info, argv[1])) return 1;
    printf("%d\n%s\n", (int)info.channel_count, kq_version());
    return 0;
}
