#pragma once

#include <string_view>

#include "version.h"

namespace vz::config {

inline constexpr std::string_view kProductName = "Velora-Zedi";
inline constexpr std::string_view kExecutableName = "velora-lite";
inline constexpr std::string_view kVersion = kVersionText;
inline constexpr std::string_view kAppIdentifier = "app.velorazedi.lite";
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Velora Zedi";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;

// The page's own origin; the command channel is a script message handler on it, so the origin
// stands for the channel in the policy as well.
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kStartPage = "app://localhost/index.html";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src * 'unsafe-eval' 'unsafe-inline' data: blob: ascdesktop: app: app://localhost; "
    "script-src * 'unsafe-eval' 'unsafe-inline' app: blob:; "
    "style-src * 'unsafe-inline' app:";

} // namespace vz::config
