/* The yardstick for the program's start: a plain C program that writes the
 * bytes of a file (the title page as the program sent it) to its terminal
 * in one call, then waits to be ended.  The terminal is put in raw mode
 * first, as the program puts it, for the bytes' bare line feeds.  make bench times both from exec to
 * the title page complete, in the same pseudo-terminal harness. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

static char bytes[1 << 16];

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    struct termios t;
    if (tcgetattr(1, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(1, TCSANOW, &t);
    }
    int fd = open(argv[1], O_RDONLY);
    ssize_t n = fd < 0 ? -1 : read(fd, bytes, sizeof bytes);
    if (n <= 0 || write(1, bytes, (size_t)n) != n) return 1;
    char key;
    return read(0, &key, 1) < 0;
}
