// The README's tables of terminals against the code's: each BBS TERM's
// sequences, and what each terminal type a caller's client reports gives.
// The tables lie between HTML comments that name them.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/environment.h"

namespace ahn::console {
namespace {

std::string readme() {
    std::ifstream in(AHN_README);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The data rows of the table between <!-- name --> and <!-- /name -->, each
// as its cells, trimmed.
std::vector<std::vector<std::string>> table(const std::string& name) {
    const std::string text = readme();
    const std::size_t from = text.find("<!-- " + name + " -->");
    const std::size_t to = text.find("<!-- /" + name + " -->");
    EXPECT_NE(from, std::string::npos) << name;
    EXPECT_NE(to, std::string::npos) << name;
    std::vector<std::vector<std::string>> rows;
    if (from == std::string::npos || to == std::string::npos) return rows;
    std::istringstream lines(text.substr(from, to - from));
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '|') continue;
        if (seen++ < 2) continue;  // the header and its rule
        std::vector<std::string> cells;
        std::size_t at = 1;
        for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
            std::string cell = line.substr(at, bar - at);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The names in backquotes in a cell; a trailing "…" (any name that starts
// so) is tried as the name itself and with something after it.
std::vector<std::string> names(const std::string& cell) {
    std::vector<std::string> out;
    for (std::size_t at = 0; (at = cell.find('`', at)) != std::string::npos;) {
        const std::size_t end = cell.find('`', at + 1);
        std::string name = cell.substr(at + 1, end - at - 1);
        at = end + 1;
        const std::string ellipsis = "\xE2\x80\xA6";
        if (name.size() >= ellipsis.size() &&
            name.compare(name.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
            name.resize(name.size() - ellipsis.size());
            out.push_back(name + "-x");
        }
        out.push_back(name);
    }
    return out;
}

bool yes(const std::string& cell) { return cell.rfind("yes", 0) == 0; }

TEST(Readme, BbsTerminalsTableIsTheCodes) {
    const auto rows = table("bbs-terminals");
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 6u) << row[0];
        for (const std::string& term : names(row[0])) {
            SCOPED_TRACE(term);
            const OutputProfile p = choose_profile(Environment{.term = term.c_str()});
            EXPECT_TRUE(p.ansi_sys_cursor);
            EXPECT_EQ(yes(row[1]), p.line_edit);
            EXPECT_EQ(yes(row[2]), p.scroll_region);
            EXPECT_EQ(yes(row[3]), p.char_edit);
            EXPECT_EQ(yes(row[4]), p.lone_cr_lf);
            EXPECT_EQ(yes(row[5]), p.cursor_visibility);
        }
    }
}

// What the "Gives" column says for a profile's character set and colours.
std::string gives(const OutputProfile& p) {
    if (p.charset == Charset::Cp437 && p.colors == ColorMode::AnsiBbs && p.ansi_sys_cursor)
        return "code page 437 bytes with the ANSI-BBS rules: bright colours as bold, the ANSI.SYS cursor";
    if (p.charset != Charset::Utf8) return "(no row says)";
    switch (p.colors) {
        case ColorMode::Ansi16: return "UTF-8 and 16 colours";
        case ColorMode::Palette256: return "UTF-8 and the 256-colour palette";
        case ColorMode::Linux: return "UTF-8, the Linux console's colours";
        default: return "(no row says)";
    }
}

OutputProfile for_caller(const std::string& type) { return choose_profile(Environment{.term = term_for_caller(type)}); }

TEST(Readme, CallerTypesTableIsTheCodes) {
    const auto rows = table("caller-types");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 2u) << row[0];
        for (const std::string& type : names(row[0])) EXPECT_EQ(gives(for_caller(type)), row[1]) << type;
    }
    // "any name not below, or none at all"
    for (const std::string type : {"", "WYSE50", "DUMB"}) EXPECT_EQ(gives(for_caller(type)), rows[0][1]) << type;
}

}  // namespace
}  // namespace ahn::console
