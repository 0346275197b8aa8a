// A DOS program for the DOSBox tests: a chain of waits with drawing between.

#include "dos/chained_waits.h"

int main() {
    ahn::test::draw_chained_waits();
    return 0;
}
