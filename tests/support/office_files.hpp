// Word and Excel documents made in a test, as the smallest packages their readers take: a Word document of a
// heading over a bordered table, and a workbook of one sheet of rows; and Pages, Numbers and Keynote
// documents in the XML packages of their 2009 apps, which LibreOffice reads.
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

// A .pages package of the paragraphs.
std::string pages_of(const std::vector<std::string>& paragraphs);
// A .numbers package of one sheet "Sheet 1" holding one table "Table 1" of the rows: a cell of digits alone
// is a number, any other a text.
std::string numbers_of(const Rows& rows);
// A .key package of one slide for each text, the text in a box on it.
std::string key_of(const std::vector<std::string>& slides);

}  // namespace test_support
