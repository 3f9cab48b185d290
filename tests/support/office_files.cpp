#include "support/office_files.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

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

// The namespaces of the 2009 apps' packages: the shared one, its attributes', and each app's own.
constexpr std::string_view kIworkNames =
    R"(xmlns:sf="http://developer.apple.com/namespaces/sf" xmlns:sfa="http://developer.apple.com/namespaces/sfa")";

// Text as XML character data.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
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

std::string pages_of(const std::vector<std::string>& paragraphs) {
    std::string body;
    for (const auto& paragraph : paragraphs)
        body += "<sf:p>" + escaped(paragraph) + "</sf:p>";
    return package(
        {{"index.xml", std::string{kXml} +
                           R"(<sl:document xmlns:sl="http://developer.apple.com/namespaces/sl" )" +
                           std::string{kIworkNames} + R"( sl:version="92008102400">)" +
                           R"(<sf:text-storage sf:kind="body"><sf:text-body><sf:section><sf:layout>)" + body +
                           "</sf:layout></sf:section></sf:text-body></sf:text-storage></sl:document>"}});
}

std::string numbers_of(const Rows& rows) {
    std::size_t columns = 1;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    std::string grid = R"(<sf:grid sf:numrows=")" + std::to_string(rows.size()) + R"(" sf:numcols=")" +
                       std::to_string(columns) + R"("><sf:columns sf:count=")" + std::to_string(columns) +
                       R"(">)";
    for (std::size_t c = 0; c < columns; ++c)
        grid += R"(<sf:grid-column sf:width="98"/>)";
    grid += R"(</sf:columns><sf:rows sf:count=")" + std::to_string(rows.size()) + R"(">)";
    for (std::size_t r = 0; r < rows.size(); ++r)
        grid += R"(<sf:grid-row sf:height="18"/>)";
    // The cells one after another, row by row; the first carries sf:ct="0", as the app writes it, without
    // which the reader sets every cell one place on.
    grid += "</sf:rows><sf:datasource>";
    bool first = true;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string cell = c < row.size() ? row[c] : "";
            const std::string at = std::exchange(first, false) ? R"( sf:ct="0")" : "";
            const bool number =
                !cell.empty() && std::ranges::all_of(cell, [](char d) { return d >= '0' && d <= '9'; });
            grid += number ? "<sf:n" + at + R"( sf:v=")" + cell + R"("/>)"
                           : "<sf:t" + at + R"(><sf:ct sfa:s=")" + escaped(cell) + R"("/></sf:t>)";
        }
    }
    grid += "</sf:datasource></sf:grid>";
    return package(
        {{"index.xml",
          std::string{kXml} + R"(<ls:document xmlns:ls="http://developer.apple.com/namespaces/ls" )" +
              std::string{kIworkNames} + R"( ls:version="92008102400"><ls:workspace-array>)" +
              R"(<ls:workspace ls:workspace-name="Sheet 1"><ls:page-info><sf:layers><sf:layer><sf:drawables>)" +
              R"(<sf:tabular-info><sf:tabular-model sf:name="Table 1">)" + grid +
              "</sf:tabular-model></sf:tabular-info></sf:drawables></sf:layer></sf:layers></ls:page-info>"
              "</ls:workspace></ls:workspace-array></ls:document>"}});
}

std::string key_of(const std::vector<std::string>& slides) {
    std::string list;
    for (const auto& text : slides)
        list += R"(<key:slide><key:page><sf:layers><sf:layer><sf:drawables><sf:shape><sf:geometry>)"
                R"(<sf:naturalSize sfa:w="600" sfa:h="100"/><sf:size sfa:w="600" sfa:h="100"/>)"
                R"(<sf:position sfa:x="100" sfa:y="100"/></sf:geometry><sf:path>)"
                R"(<sf:point-path sf:type="rectangle"><sf:point sfa:x="600" sfa:y="0"/>)"
                R"(<sf:size sfa:w="600" sfa:h="100"/></sf:point-path></sf:path>)"
                R"(<sf:text><sf:text-storage sf:kind="textbox"><sf:text-body><sf:p>)" +
                escaped(text) +
                "</sf:p></sf:text-body></sf:text-storage></sf:text></sf:shape></sf:drawables></sf:layer>"
                "</sf:layers></key:page></key:slide>";
    return package({{"index.apxl",
                     std::string{kXml} +
                         R"(<key:presentation xmlns:key="http://developer.apple.com/namespaces/keynote2" )" +
                         std::string{kIworkNames} + R"( key:version="92008102400">)" +
                         R"(<key:size sfa:w="800" sfa:h="600"/><key:slide-list>)" + list +
                         "</key:slide-list></key:presentation>"}});
}

}  // namespace test_support
