#include "desk/decode/csv_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace care::desk {
namespace {

namespace fs = std::filesystem;

TEST(CsvWriter, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* cell;
        const char* field;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"\n", "\"\n\""},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.cell), c.field) << c.cell;
    EXPECT_EQ(CsvQuoted("x"), "\"x\"");
}

TEST(CsvWriter, RowsEndInCrLfAndLongCellsStayWhole) {
    CsvDocument doc;
    const std::string longCell(5000, 'x');
    doc.AddRow({"a", "b,c", longCell});
    doc.AddQuotedRow({"d", ""});
    doc.AddRawLine("Model Number,X,");
    EXPECT_EQ(doc.Bytes(), "a,\"b,c\"," + longCell + "\r\n\"d\",\"\"\r\nModel Number,X,\r\n");
}

TEST(CsvWriter, CommitReplacesWholeOrLeavesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("csv_writer_test." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    CsvDocument doc;
    doc.AddRow({"x", "y"});
    ASSERT_EQ(doc.Commit(dir / "out.csv"), 0);
    std::ifstream in(dir / "out.csv", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "x,y\r\n");

    // A folder that is missing: an error, and nothing made.
    EXPECT_NE(doc.Commit(dir / "missing" / "out.csv"), 0);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // A target that is a folder is never replaced.
    fs::create_directories(dir / "folder" / "inner");
    EXPECT_NE(doc.Commit(dir / "folder"), 0);
    EXPECT_TRUE(fs::is_directory(dir / "folder" / "inner"));
    // No temporary file stays beside the targets.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string().starts_with(".");
    EXPECT_EQ(entries, 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace care::desk
