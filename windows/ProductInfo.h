#pragma once

#include <QString>

// The product's build-time settings: what the version information of the original program file
// held (file version, legal notice) and the maker's web addresses. One place, so the about box,
// the start-up texts and the message box caption agree.
namespace vl {

// The application title: main window caption, message box caption.
inline constexpr const char kApplicationTitle[] = "Vantrel Install";
// The legal notice shown in the splash and the about box.
inline constexpr const char kLegalNotice[] = "Copyright (C) 2026 Vantrel";
// The product's web site: the about box's first link and the address of the start-up
// "Unknown OS type and version, visit ..." text.
inline constexpr const char kProductWebAddress[] = "https://www.vantrel.example/";
inline constexpr const char kProductWebText[] = "Web site";
// The maker's support site: the about box's second link. The captions stay short: the first link
// has 126 px before the second one starts; the addresses show as tooltips.
inline constexpr const char kSupportWebAddress[] = "https://support.vantrel.example/";
inline constexpr const char kSupportWebText[] = "Support";

// The project's version from the build (CMake PROJECT_VERSION), for example "0.1.0"; empty when
// the build gave none.
QString ProductVersion();

}  // namespace vl
