// The rows the presenter's plans share: a row met again in a state that
// looks the same takes the update found before, and only then.

#include "console/presenter/rows.h"

#include <gtest/gtest.h>

#include <string_view>

namespace ahn::console::presenting {
namespace {

// Row 5 with a word on it and blanks around, the cursor at its start.
RowMark row_with_word() {
    RowMark m;
    m.y = 5;
    m.cursor_x = 1;
    m.cursor_y = 5;
    m.attribute_known = true;
    m.attribute = make_attribute(7, 1);
    m.region_top = 1;
    m.region_bottom = kRows;
    m.region_known = true;
    for (Cell& c : m.cells) c = Cell{' ', make_attribute(7, 1)};
    for (int x = 10; x < 14; ++x) m.cells[static_cast<std::size_t>(x)] = Cell{'w', make_attribute(14, 1)};
    return m;
}

TEST(RowMemo, ARowIsTakenFromAnotherPlanOnlyWhereItLooksTheSame) {
    struct Case {
        const char* what;
        void (*change)(RowMark&);
        bool found;
    };
    const Case cases[] = {
        {"the same row", [](RowMark&) {}, true},
        {"a blank's foreground differs", [](RowMark& m) { m.cells[40].attribute = make_attribute(3, 1); }, true},
        {"a blank's background differs", [](RowMark& m) { m.cells[40].attribute = make_attribute(7, 2); }, false},
        {"a glyph's foreground differs", [](RowMark& m) { m.cells[11].attribute = make_attribute(3, 1); }, false},
        {"a glyph where a blank was", [](RowMark& m) { m.cells[40].glyph = 'x'; }, false},
        {"a cell unknown", [](RowMark& m) { m.cells[40].glyph = 0; }, false},
        {"the cursor elsewhere", [](RowMark& m) { m.cursor_x = 2; }, false},
        {"other colours in use", [](RowMark& m) { m.attribute = make_attribute(7, 0); }, false},
    };
    for (const Case& c : cases) {
        RowMemo memo;
        RowMark end = row_with_word();
        end.cursor_x = 14;
        memo.keep(row_with_word(), false, end, "ROW");
        RowMark start = row_with_word();
        c.change(start);
        std::string_view bytes;
        const auto found = memo.find(start, bytes);
        EXPECT_EQ(found.has_value(), c.found) << c.what;
        if (found) {
            EXPECT_EQ(bytes, "ROW") << c.what;
            EXPECT_EQ(found->cursor_x, 14) << c.what;
        }
    }
}

}  // namespace
}  // namespace ahn::console::presenting
