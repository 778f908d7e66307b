#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace vl {

class TSignalLevelTestQuickReport;

// A text as RTF: backslash and braces escaped, tab and line ends as control words, every
// character outside ASCII as \uN (signed 16-bit, surrogate pairs beyond 16 bits) followed by a
// one-character fallback for readers without Unicode, which the document's \uc1 tells the others
// to skip.
std::string RtfText(const QString& text);

// Writes the report as a Rich Text document on A4 portrait pages into `write`, piece by piece as
// it goes: each item of a band is a paragraph in a frame of its own at its position on its page
// (twips from the paper's corner), in its font (sizes in half-points). False as soon as `write`
// failed.
bool WriteRtfDocument(const TSignalLevelTestQuickReport& report,
                      const std::function<bool(std::string_view)>& write);

}  // namespace vl
