#define POINTERHOLDER_TRANSITION 4

#include "support/media_files.hpp"

#include <zlib.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include "base/proc.hpp"

namespace test_support {
namespace {

void big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void chunk(std::string& out, std::string_view type, std::string_view data) {
    big_endian(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    big_endian(out, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                       static_cast<uInt>(body.size()))));
}

std::string deflated(const std::string& raw) {
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (::compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                   static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    out.resize(size);
    return out;
}

std::string png(std::uint32_t width, std::uint32_t height, std::uint8_t colour, const std::string& raw) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    big_endian(header, width);
    big_endian(header, height);
    header += static_cast<char>(8);
    header += static_cast<char>(colour);
    header += std::string(3, '\0');
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", deflated(raw));
    chunk(out, "IEND", "");
    return out;
}

// A PDF literal string.
std::string literal(std::string_view text) {
    std::string out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

}  // namespace

mac::Bitmap text_bitmap(const std::vector<std::string>& lines, std::uint32_t size, std::uint32_t width) {
    const std::uint32_t margin = size;
    const std::uint32_t step = size * 2;
    mac::Sheet sheet{.width = width,
                     .height = margin * 2 + step * static_cast<std::uint32_t>(lines.size()),
                     .ground = 255};
    for (std::size_t i = 0; i < lines.size(); ++i)
        sheet.labels.push_back({.text = lines[i],
                                .x = margin,
                                .y = margin + step * static_cast<std::uint32_t>(i),
                                .size = size,
                                .ink = 0});
    auto drawn = mac::pictures().draw(sheet);
    if (!drawn) throw std::runtime_error("the text could not be drawn: " + drawn.error());
    return std::move(*drawn);
}

std::string png_of(const mac::Bitmap& bitmap) {
    std::string raw;
    const std::size_t row = std::size_t{bitmap.width} * bitmap.bands;
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(bitmap.pixels.data()) + y * row, row);
    }
    return png(bitmap.width, bitmap.height, bitmap.bands == 1 ? 0 : 2, raw);
}

std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    return png(width, height, 2, std::string(64, '\0'));
}

std::string jpeg_of(const mac::Bitmap& bitmap) {
    auto bytes = mac::pictures().encode(bitmap, 90);
    if (!bytes) throw std::runtime_error("the bitmap could not be encoded: " + bytes.error());
    return std::move(*bytes);
}

namespace {

enum class Form { none, simple, full };

std::string made_pdf(const std::vector<MadePage>& pages, Form form) {
    std::vector<std::string> objects;  // object n + 1 is objects[n]
    const auto add = [&](std::string body) {
        objects.push_back(std::move(body));
        return objects.size();
    };
    add("");  // 1: the catalog, written last
    add("");  // 2: the pages
    const std::size_t font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    std::string fields;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const MadePage& page = pages[i];
        std::string content;
        std::string resources = fmt::format("<< /Font << /F1 {} 0 R >>", font);
        if (!page.jpeg.empty()) {
            const std::size_t image = add(
                fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /DCTDecode /Length {} >>\nstream\n{}\nendstream",
                            page.jpeg_width, page.jpeg_height, page.jpeg.size(), page.jpeg));
            resources += fmt::format(" /XObject << /Im1 {} 0 R >>", image);
            // As wide as the page, in its own proportions, at the page's top.
            const double height = 612.0 * page.jpeg_height / std::max(page.jpeg_width, 1u);
            content = fmt::format("q 612 0 0 {:.2f} 0 {:.2f} cm /Im1 Do Q", height, 792.0 - height);
        } else {
            content = "BT /F1 14 Tf 72 720 Td 18 TL";
            for (const auto& line : page.lines)
                content += " " + literal(line) + " Tj T*";
            content += " ET";
        }
        resources += " >>";
        const std::size_t stream =
            add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
        std::string annots;
        if (form == Form::full && i == 0) {
            const std::size_t on = add("<< /Length 0 >>\nstream\n\nendstream");
            const std::size_t name =
                add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ann) /DA (/Helv 12 Tf 0 g) "
                    "/Rect [72 600 300 620] >>");
            const std::size_t agree = add(fmt::format(
                "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /V /Off /AS /Off /Rect [72 560 90 578] "
                "/AP << /N << /Yes {0} 0 R /Off {0} 0 R >> >> >>",
                on));
            const std::size_t size =
                add("<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (Size) /V (M) /Opt [(S) (M) (L)] "
                    "/DA (/Helv 12 Tf 0 g) /Rect [72 520 200 540] >>");
            const std::size_t code = add(
                "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 1 /T (Code) /V (A-17) /DA (/Helv 12 Tf 0 g) "
                "/Rect [72 480 200 500] >>");
            const std::size_t colour = objects.size() + 1;
            const std::size_t red = colour + 1;
            const std::size_t blue = colour + 2;
            add(fmt::format("<< /FT /Btn /Ff 49152 /T (Colour) /V /Red /Kids [{} 0 R {} 0 R] >>", red, blue));
            add(
                fmt::format("<< /Type /Annot /Subtype /Widget /Parent {0} 0 R /AS /Red /Rect [72 440 90 458] "
                            "/AP << /N << /Red {1} 0 R /Off {1} 0 R >> >> >>",
                            colour, on));
            add(fmt::format(
                "<< /Type /Annot /Subtype /Widget /Parent {0} 0 R /AS /Off /Rect [100 440 118 458] "
                "/AP << /N << /Blue {1} 0 R /Off {1} 0 R >> >> >>",
                colour, on));
            annots = fmt::format(" /Annots [{} 0 R {} 0 R {} 0 R {} 0 R {} 0 R {} 0 R]", name, agree, size,
                                 code, red, blue);
            fields = fmt::format(
                " /AcroForm << /Fields [{} 0 R {} 0 R {} 0 R {} 0 R {} 0 R] /DA (/Helv 12 Tf 0 g) /DR << "
                "/Font "
                "<< /Helv {} 0 R >> >> >>",
                name, agree, size, code, colour, font);
        }
        if (form == Form::simple && i == 0) {
            const std::size_t on = add("<< /Length 0 >>\nstream\n\nendstream");
            const std::size_t name =
                add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Ann) /Rect [72 600 300 620] >>");
            const std::size_t agree = add(fmt::format(
                "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Agree) /V /Yes /AS /Yes /Rect [72 560 90 578] "
                "/AP << /N << /Yes {0} 0 R /Off {0} 0 R >> >> >>",
                on));
            annots = fmt::format(" /Annots [{0} 0 R {1} 0 R]", name, agree);
            fields = fmt::format(" /AcroForm << /Fields [{} 0 R {} 0 R] >>", name, agree);
        }
        const std::size_t made = add(fmt::format(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources {} /Contents {} 0 R{} >>",
            resources, stream, annots));
        kids += fmt::format("{} 0 R ", made);
    }
    objects[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R{} >>", fields);
    objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());
    return pdf_of_objects(objects);
}

}  // namespace

std::string pdf_of_objects(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", n + 1, objects[n]);
    }
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (const auto offset : offsets)
        out += fmt::format("{:010} 00000 n \n", offset);
    out +=
        fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return out;
}

std::string pdf_of(const std::vector<MadePage>& pages, bool form) {
    return made_pdf(pages, form ? Form::simple : Form::none);
}

std::string pdf_with_form(const std::vector<MadePage>& pages) {
    return made_pdf(pages, Form::full);
}

std::string encrypted(const std::string& pdf, const std::string& user, const std::string& owner) {
    QPDF document;
    document.processMemoryFile("made.pdf", pdf.data(), pdf.size());
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, false, false, false, false,
                                     qpdf_r3p_full, true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string pdf_named_again_and_again(std::string_view words) {
    constexpr int kTimes = 500'000;
    std::string kids;
    for (int i = 0; i < kTimes; ++i)
        kids += "3 0 R ";
    const std::string content = "BT /F1 24 Tf 72 700 Td (" + std::string(words) + ") Tj ET";
    return pdf_of_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + kids + "] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
         "/Contents 4 0 R >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

namespace {

// A WAV file of 16-bit mono samples at `rate`.
std::string wav_of(const std::string& samples, std::uint32_t rate) {
    std::string out = "RIFF";
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(static_cast<std::uint32_t>(36 + samples.size()), 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(static_cast<std::uint32_t>(samples.size()), 4);
    return out + samples;
}

}  // namespace

std::string spoken(const std::vector<std::pair<double, std::string>>& phrases, double seconds,
                   std::string_view voice) {
    std::string samples;
    std::uint32_t rate = 0;
    for (const auto& [at, phrase] : phrases) {
        const auto said =
            base::proc::run({.program = "/usr/bin/espeak-ng",
                             .args = {"-v", std::string(voice), "-s", "175", "-g", "5", "--stdout", phrase},
                             .limit = std::chrono::seconds(60)});
        const auto data = said.out.find("data");
        if (!said.ok() || said.out.size() < 44 || data == std::string::npos) return {};
        rate = static_cast<unsigned char>(said.out[24]) | static_cast<unsigned char>(said.out[25]) << 8 |
               static_cast<unsigned char>(said.out[26]) << 16;
        if (samples.empty()) samples.assign(static_cast<std::size_t>(seconds * rate) * 2, '\0');
        const std::string sound = said.out.substr(data + 8);
        samples.replace(static_cast<std::size_t>(at * rate) * 2, sound.size(), sound);
    }
    samples.resize(static_cast<std::size_t>(seconds * rate) * 2);
    return wav_of(samples, rate);
}

std::string samples_of(const std::string& wav) {
    const auto heard =
        base::proc::run({.program = "/usr/bin/ffmpeg",
                         .args = {"-v", "error", "-f", "wav", "-i", "pipe:0", "-ac", "1", "-ar", "16000",
                                  "-c:a", "pcm_s16le", "-f", "s16le", "pipe:1"},
                         .limit = std::chrono::seconds(60),
                         .input = wav});
    return heard.ok() ? heard.out : std::string{};
}

}  // namespace test_support
