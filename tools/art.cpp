// make art: writes the title page as an ANSI art file with its SAUCE record
// (docs/ahn-title.ans).  The date is today's, or SOURCE_DATE_EPOCH's for a
// reproducible build.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "art_file.h"

namespace {

std::string sauce_date() {
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
        now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[9];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return date;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ahn_art FILE.ans\n";
        return 2;
    }
    const std::string file = ahn::tools::title_page_file(sauce_date());
    std::ofstream out(argv[1], std::ios::binary);
    out << file;
    out.close();
    if (!out) {
        std::cerr << "ahn_art: cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << argv[1] << ": " << file.size() << " bytes\n";
    return 0;
}
