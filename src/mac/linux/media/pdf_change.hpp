// A PDF changed through qpdf (mac/pdf_documents.hpp, `PdfChange`), and a form's widget described as the
// Mac's PDF documents describe it, which the read of a form shares.
#pragma once

#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>

#include <filesystem>
#include <memory>

#include "mac/pdf_documents.hpp"

namespace mac::media {

// The document at `file` opened to be changed; nothing when it does not open as a PDF.
std::unique_ptr<PdfChange> qpdf_change(const std::filesystem::path& file);

// The widget as the Mac's PDF documents describe it; qpdf may throw for a damaged form.
PdfWidget widget_of(QPDFAcroFormDocumentHelper& form, QPDFAnnotationObjectHelper& annotation);

}  // namespace mac::media
