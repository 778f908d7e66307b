#pragma once

#include <QString>
#include <string>

namespace vl {

class TSignalLevelTestQuickReport;

// A text as RTF: backslash and braces escaped, tab and line ends as control words, every
// character outside ASCII as \uN (signed 16-bit, surrogate pairs beyond 16 bits) followed by a
// one-character fallback for readers without Unicode, which the document's \uc1 tells the others
// to skip.
std::string RtfText(const QString& text);

// The report as a Rich Text document on A4 portrait pages: each item of a band is a paragraph in a
// frame of its own at its position on its page (twips from the paper's corner), in its font
// (sizes in half-points).
std::string RtfDocument(const TSignalLevelTestQuickReport& report);

}  // namespace vl
