// A DOS program for the DOSBox tests: a line feed on row 25.

#include "dos/line_feed.h"

int main() {
    ahn::test::draw_line_feed_on_row_25();
    return 0;
}
