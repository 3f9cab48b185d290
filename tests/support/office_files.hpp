// Word and Excel documents made in a test, as the smallest packages their readers take: a Word document of a
// heading over a bordered table, and a workbook of one sheet of rows.
#pragma once

#include <string>
#include <vector>

namespace test_support {

using Rows = std::vector<std::vector<std::string>>;

// A .docx package: the heading in large bold type, then the rows as a table with borders, and, when
// `linked_picture` names an address, a picture shown from that address rather than held in the package.
std::string docx_of(const std::string& heading, const Rows& rows, const std::string& linked_picture = "");
// A .xlsx package of one sheet "Sheet1" holding the rows as text cells from A1.
std::string xlsx_of(const Rows& rows);

}  // namespace test_support
