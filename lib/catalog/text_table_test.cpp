#include "lib/catalog/text_table.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/catalog/string_input.h"
#include "lib/common/user_error.h"

// A row beyond the limit is refused with its line, never cut short or taken
// for the end of the table (rows after it were once dropped without a word).
TEST(TextTable, RowsBeyondTheLimitAreRefused) {
    const size_t limit = 3 << 20;  // a few of the reader's buffers
    struct {
        size_t row_bytes;
        bool fits;
    } cases[] = {{limit / 2, true}, {limit - 10, true}, {2 * limit, false}, {5 * limit, false}};
    for (auto& c : cases) {
        StringInput in("a,b\n1,2\n" + std::string(c.row_bytes, 'x') + ",3\n4,5\n");
        TextTable t(in, "big.csv", ',', limit);
        int rows = 0;
        try {
            while (t.next_row()) ++rows;
            EXPECT_TRUE(c.fits) << c.row_bytes;
            EXPECT_EQ(rows, 4);
        } catch (const UserError& e) {
            EXPECT_FALSE(c.fits) << c.row_bytes;
            EXPECT_EQ(std::string(e.text().c_str()),
                      "big.csv:3: row longer than " + std::to_string(limit) + " bytes");
            EXPECT_EQ(rows, 2);
        }
    }
}
