#include "support/office_files.hpp"

#include <filesystem>

#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace test_support {
namespace {

constexpr std::string_view kXml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string types(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string xml =
        std::string{kXml} +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)";
    for (const auto& [part, type] : parts)
        xml += R"(<Override PartName=")" + part + R"(" ContentType=")" + type + R"("/>)";
    return xml + "</Types>";
}

std::string relationships(const std::vector<std::pair<std::string, std::string>>& targets) {
    std::string xml =
        std::string{kXml} +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    int id = 1;
    for (const auto& [type, target] : targets)
        xml += R"(<Relationship Id="rId)" + std::to_string(id++) +
               R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" + type +
               R"(" Target=")" + target + R"("/>)";
    return xml + "</Relationships>";
}

// The bytes of a package of these parts, compressed.
std::string package(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<RawEntry> entries;
    for (const auto& [name, data] : parts)
        entries.push_back({.name = name, .data = data, .method = 8});
    const TempDir folder;
    return read_file(write_raw_zip(folder.path() / "package.zip", entries));
}

}  // namespace

std::string docx_of(const std::string& heading, const Rows& rows, const std::string& linked_picture) {
    std::string body = R"(<w:p><w:r><w:rPr><w:b/><w:sz w:val="56"/></w:rPr><w:t>)" + heading +
                       R"(</w:t></w:r></w:p><w:tbl><w:tblPr><w:tblBorders>)";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        body += std::string{"<w:"} + side + R"( w:val="single" w:sz="8"/>)";
    body += "</w:tblBorders></w:tblPr>";
    for (const auto& row : rows) {
        body += "<w:tr>";
        for (const auto& cell : row)
            body += "<w:tc><w:p><w:r><w:t>" + cell + "</w:t></w:r></w:p></w:tc>";
        body += "</w:tr>";
    }
    body += "</w:tbl><w:p/>";
    if (!linked_picture.empty())
        body +=
            R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="952500" cy="952500"/><wp:docPr id="1" name="Linked"/>)"
            R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
            R"(<pic:nvPicPr><pic:cNvPr id="1" name="linked.png"/><pic:cNvPicPr/></pic:nvPicPr>)"
            R"(<pic:blipFill><a:blip r:link="rId1"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
            R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm>)"
            R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>)"
            R"(</wp:inline></w:drawing></w:r></w:p>)";
    const std::string document =
        std::string{kXml} +
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">)" +
        "<w:body>" + body + "</w:body></w:document>";
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         types({{"/word/document.xml",
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"}})},
        {"_rels/.rels", relationships({{"officeDocument", "word/document.xml"}})},
        {"word/document.xml", document}};
    if (!linked_picture.empty())
        parts.emplace_back(
            "word/_rels/document.xml.rels",
            std::string{kXml} +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" )"
                R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target=")" +
                linked_picture + R"(" TargetMode="External"/></Relationships>)");
    return package(parts);
}

std::string xlsx_of(const Rows& rows) {
    std::string data;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        data += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (std::size_t c = 0; c < rows[r].size() && c < 26; ++c)
            data += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1) +
                    R"(" t="inlineStr"><is><t>)" + rows[r][c] + "</t></is></c>";
        data += "</row>";
    }
    const std::string sheet =
        std::string{kXml} +
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + "<sheetData>" +
        data + "</sheetData></worksheet>";
    const std::string workbook =
        std::string{kXml} +
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    return package({{"[Content_Types].xml",
                     types({{"/xl/workbook.xml",
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
                            {"/xl/worksheets/sheet1.xml",
                             "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"}})},
                    {"_rels/.rels", relationships({{"officeDocument", "xl/workbook.xml"}})},
                    {"xl/workbook.xml", workbook},
                    {"xl/_rels/workbook.xml.rels", relationships({{"worksheet", "worksheets/sheet1.xml"}})},
                    {"xl/worksheets/sheet1.xml", sheet}});
}

}  // namespace test_support
